// The scalar part of the AVX-512 builds: the constants of a modulus and a
// multiplier, computed exactly in 128-bit integers when mod_init and
// mul_init record them, and the context functions of the four policies
// (the instruction forms and their models share them). Compiled for every
// x86-64 processor.
#include <cassert>

#include "arith/avx512.h"

// Newton's iteration x <- x*(2 - p*x) doubles the number of correct low
// bits; p*p = 1 (mod 8) for odd p gives three to start, five steps 96.
uint64_t inverse_mod_2_52(uint64_t p)
{
  uint64_t x = p;
  for (int i = 0; i < 5; i++)
    x *= 2 - p * x;
  return x & MASK_52;
}

// R^2 mod p for R = 2^(52 * radix_digits): (2^52 mod p) squared once or
// twice.
void ifma_set_modulus(uint64_t p, int radix_digits)
{
  assert((p & 1) == 1 && p < AVX512W_MODULUS_LIMIT);
  uint64_t inv = inverse_mod_2_52(p);
  arith_ctx.ifma_p_inv = inv;
  arith_ctx.ifma_p_neg_inv = (0 - inv) & MASK_52;
  uint64_t r = (uint64_t)(((unsigned __int128)1 << 52) % p);  // R mod p for one digit
  for (int i = 1; i < radix_digits; i++)
    r = (uint64_t)((unsigned __int128)r * r % p);  // 2^104 mod p
  arith_ctx.ifma_r2 = (uint64_t)((unsigned __int128)r * r % p);
}

// b*2^52 mod p, and floor(b*2^104/p) by long division in base 2^52: b < p
// makes both digits smaller than 2^52.
void ifma_set_multiplier(uint64_t b, uint64_t p)
{
  assert(b < p);
  unsigned __int128 t = (unsigned __int128)b << 52;
  arith_ctx.ifma_b_scaled = (uint64_t)(t % p);
  arith_ctx.ifma_w_hi = (uint64_t)(t / p);
  arith_ctx.ifma_w_lo = (uint64_t)(((unsigned __int128)arith_ctx.ifma_b_scaled << 52) / p);
}

uint16_t avx512_arith::mod_init(uint64_t p)
{
  assert(p < AVX512_MODULUS_LIMIT);
  ifma_set_modulus(p, 1);
  return sse2_arith::mod_init(p);
}

void avx512_arith::mul_init(uint64_t b)
{
  ifma_set_multiplier(b, arith_ctx.mod[0]);
  sse2_arith::mul_init(b);
}

uint16_t avx512w_arith::mod_init(uint64_t p)
{
  ifma_set_modulus(p, 2);
  return sse2_arith::mod_init(p);
}

void avx512w_arith::mul_init(uint64_t b) { avx512_arith::mul_init(b); }

uint16_t avx512_model_arith::mod_init(uint64_t p) { return avx512_arith::mod_init(p); }
void avx512_model_arith::mul_init(uint64_t b) { avx512_arith::mul_init(b); }
uint16_t avx512w_model_arith::mod_init(uint64_t p) { return avx512w_arith::mod_init(p); }
void avx512w_model_arith::mul_init(uint64_t b) { avx512_arith::mul_init(b); }
