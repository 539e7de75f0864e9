// Scalar Montgomery products with R = 2^64 for odd p < 2^63, on 64x64->128
// bit multiplies (one instruction on x86-64): the general products of the
// wide AVX2 build (the class-test powers, the keys, the scalar powers),
// where no vector product is exact. Plain C++; the context's mont_p_inv and
// mont_r2 hold the constants of the modulus (mont64_set_modulus).
//
// Why the product is exact. For a, b < p, T = a*b < p^2, and
// m = (T mod R)*p' mod R with p' = p^-1 mod R, so that m*p = T (mod R): the
// low 64 bits of T and of m*p are equal, and T - m*p = (hi(T) - hi(m*p))*R
// exactly, hi(x) being floor(x/R). hi(T) <= (p-1)^2/R < p and
// hi(m*p) < R*p/R = p, so r = hi(T) - hi(m*p) lies in (-p, p) and is
// T*R^-1 (mod p): r, or r + p where hi(T) < hi(m*p), is the product in
// [0, p). Residues enter the form as mont_mul(x, R^2 mod p) = x*R mod p and
// leave it as mont_mul(x, 1).
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "arith/vec_powmod.h"
#include "common/tuning.h"

#define MONT64_INLINE inline __attribute__((always_inline))

struct mont64_modulus {
  uint64_t p, p_inv, r2;
};

// p^-1 mod 2^64 for odd p: Newton's step x <- x*(2 - p*x) doubles the
// correct low bits; p*p = 1 (mod 8) gives three to start, five steps 96.
constexpr uint64_t mont64_inverse(uint64_t p)
{
  uint64_t x = p;
  for (int i = 0; i < 5; i++)
    x *= 2 - p * x;
  return x;
}

inline mont64_modulus mont64_of(uint64_t p)
{
  uint64_t r = (uint64_t)(((unsigned __int128)1 << 64) % p);
  return {p, mont64_inverse(p), (uint64_t)((unsigned __int128)r * r % p)};
}

MONT64_INLINE uint64_t mont64_mul(uint64_t a, uint64_t b, const mont64_modulus &m)
{
  unsigned __int128 t = (unsigned __int128)a * b;
  uint64_t t_hi = (uint64_t)(t >> 64);
  uint64_t mp_hi = (uint64_t)(((unsigned __int128)((uint64_t)t * m.p_inv) * m.p) >> 64);
  uint64_t r = t_hi - mp_hi;
  return t_hi < mp_hi ? r + m.p : r;
}

// a^e mod p, right to left: the square of the base and the product into the
// result are independent, so the two chains overlap.
inline uint64_t mont64_powmod(uint64_t a, uint64_t e, const mont64_modulus &m)
{
  uint64_t base = mont64_mul(a, m.r2, m), acc = mont64_mul(1, m.r2, m);
  while (e != 0) {
    if (e & 1)
      acc = mont64_mul(acc, base, m);
    e >>= 1;
    base = mont64_mul(base, base, m);
  }
  return mont64_mul(acc, 1, m);
}

// X[i] = X[i]*Y[i] mod p: the product with Y[i] in Montgomery form,
// Y[i]*R mod p = mont64_mul(Y[i], R^2 mod p), whose factor R cancels the
// product's R^-1. The search's keys come in runs of one factor (the
// candidates of one sequence share -c*k), so the form is made once a run.
inline void mont64_vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, const mont64_modulus &m)
{
  uint64_t y = 0, y_form = 0;  // 0 is its own form
  for (uint32_t i = 0; i < n; i++) {
    if (Y[i] != y) {
      y = Y[i];
      y_form = mont64_mul(y, m.r2, m);
    }
    X[i] = mont64_mul(X[i], y_form, m);
  }
}

// vec_powmod kernel (vec_powmod.h): the block in Montgomery form in scratch,
// padded with zeros to a multiple of MONT64_INTERLEAVE, its bases beside
// it. Every element of a step is independent of the others: the loops take
// MONT64_INTERLEAVE at a time, so that as many products are in flight.
// Reads and writes only the block's own elements.
struct mont64_powmod_kernel {
  static_assert(VEC_POWMOD_BLOCK % MONT64_INTERLEAVE == 0);
  mont64_modulus m;
  uint64_t *x = nullptr;
  uint32_t count = 0, padded = 0;
  alignas(64) uint64_t X[VEC_POWMOD_BLOCK];
  alignas(64) uint64_t Y[VEC_POWMOD_BLOCK];

  explicit mont64_powmod_kernel(const mont64_modulus &modulus) : m(modulus) {}

  void load(uint64_t *block, uint32_t n)
  {
    x = block;
    count = n;
    padded = (n + MONT64_INTERLEAVE - 1) / MONT64_INTERLEAVE * MONT64_INTERLEAVE;
    for (uint32_t i = 0; i < padded; i++)
      X[i] = Y[i] = i < n ? mont64_mul(block[i], m.r2, m) : 0;
  }
  void square()
  {
    for (uint32_t i = 0; i < padded; i += MONT64_INTERLEAVE)
      for (uint32_t j = i; j < i + MONT64_INTERLEAVE; j++)
        X[j] = mont64_mul(X[j], X[j], m);
  }
  void multiply()
  {
    for (uint32_t i = 0; i < padded; i += MONT64_INTERLEAVE)
      for (uint32_t j = i; j < i + MONT64_INTERLEAVE; j++)
        X[j] = mont64_mul(X[j], Y[j], m);
  }
  void store()
  {
    for (uint32_t i = 0; i < count; i++)
      x[i] = mont64_mul(X[i], 1, m);
  }
};

inline void mont64_vec_powmod(uint64_t *X, uint32_t n, uint64_t e, const mont64_modulus &m)
{
  mont64_powmod_kernel k(m);
  vec_powmod_blocks(k, X, n, e);
}
