// Building blocks of the x87 arithmetic, shared by the files of arith/:
// the control-word access and the power routines of the generic and AMD
// builds, written once over a template flag that allows branch-free
// selection (the AMD build) or keeps compare and branch (the generic one).
#pragma once
#include <cassert>
#include <cstdint>

#include "arith/arith.h"
#include "arith/vec_powmod.h"

// Precision control 3 (64-bit mantissa) and rounding control 3 (toward zero).
constexpr uint16_t FPU_MODE_BITS = 0x0F00;

inline uint16_t read_fpu_cw()
{
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline void load_fpu_cw(uint16_t cw) { __asm__ volatile("fldcw %0" ::"m"(cw) : "memory"); }

// mul_init's push: b*inv_p, inv_p being the top of the stack.
inline void push_b_over_p(uint64_t b)
{
  assert(arith_ctx.depth > 0 && arith_ctx.depth < ARITH_STACK_MAX);
  long double b_over_p = (long double)(int64_t)b * arith_top();
  arith_ctx.stack[arith_ctx.depth++] = b_over_p;
}

// Final step of a multiply-mod: r = a*b - q*p lies in [0, 2p) because the
// quotient estimate falls short by at most one; subtract p once if it fits.
template <bool cmov>
inline uint64_t reduce_once(uint64_t r, uint64_t p)
{
  int64_t t = (int64_t)(r - p);
  if constexpr (cmov) {
    return (uint64_t)t + (p & (uint64_t)(t >> 63));
  } else {
    // The estimate is exact far more often than not, so the branch is well
    // predicted. The empty asm keeps the compiler from turning it into a
    // conditional move.
    if (__builtin_expect(t >= 0, 0)) {
      __asm__("" : "+r"(t));
      return (uint64_t)t;
    }
    return r;
  }
}

// Right-to-left square-and-multiply; needs inv_p of p on top of the stack.
// The multiply takes its estimate as result*(a*inv_p), the square as
// (a*inv_p)*a, so one product a*inv_p serves both.
template <bool cmov>
inline uint64_t x87_powmod(uint64_t a, uint64_t e, uint64_t p)
{
  const long double inv_p = arith_top();
  uint64_t result = 1;
  while (e != 0) {
    long double a_inv = (long double)(int64_t)a * inv_p;
    if (e & 1) {
      long double x = (long double)(int64_t)result * a_inv;
      result = reduce_once<cmov>(result * a - (uint64_t)x87_to_int(x) * p, p);
    }
    long double x = a_inv * (long double)(int64_t)a;
    a = reduce_once<cmov>(a * a - (uint64_t)x87_to_int(x) * p, p);
    e >>= 1;
  }
  return result;
}

// vec_powmod kernel of the generic and AMD builds: the block is raised in
// place, two elements per step; x has room for, and readable values in,
// count rounded up to even.
template <bool cmov>
struct x87_powmod_kernel {
  long double inv_p;
  uint64_t p;
  uint64_t *x = nullptr;
  uint32_t m = 0;  // elements of the block, rounded up to even
  uint64_t Y[VEC_POWMOD_BLOCK];

  x87_powmod_kernel(long double inv, uint64_t modulus) : inv_p(inv), p(modulus) {}

  void load(uint64_t *block, uint32_t count)
  {
    x = block;
    m = (count + 1) & ~1u;
    for (uint32_t i = 0; i < m; i++)
      Y[i] = x[i];
  }
  void square()
  {
    for (uint32_t i = 0; i < m; i += 2) {
      uint64_t a0 = x[i], a1 = x[i + 1];
      long double x0 = (long double)(int64_t)a0 * (long double)(int64_t)a0 * inv_p;
      long double x1 = (long double)(int64_t)a1 * (long double)(int64_t)a1 * inv_p;
      x[i] = reduce_once<cmov>(a0 * a0 - (uint64_t)x87_to_int(x0) * p, p);
      x[i + 1] = reduce_once<cmov>(a1 * a1 - (uint64_t)x87_to_int(x1) * p, p);
    }
  }
  void multiply()
  {
    for (uint32_t i = 0; i < m; i += 2) {
      uint64_t a0 = x[i], a1 = x[i + 1], y0 = Y[i], y1 = Y[i + 1];
      long double x0 = (long double)(int64_t)a0 * (long double)(int64_t)y0 * inv_p;
      long double x1 = (long double)(int64_t)a1 * (long double)(int64_t)y1 * inv_p;
      x[i] = reduce_once<cmov>(a0 * y0 - (uint64_t)x87_to_int(x0) * p, p);
      x[i + 1] = reduce_once<cmov>(a1 * y1 - (uint64_t)x87_to_int(x1) * p, p);
    }
  }
  void store() {}
};

// X[i] = X[i]^e mod p for i < n; needs inv_p of p on top of the stack.
template <bool cmov>
inline void x87_vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  x87_powmod_kernel<cmov> k(arith_top(), p);
  vec_powmod_blocks(k, X, n, e);
}
