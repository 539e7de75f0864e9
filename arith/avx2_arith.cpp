// The AVX2 build of the context and of the power routines, for p below
// AVX2_MODULUS_LIMIT, and its model twin (the same kernels on the lane
// model, for the tests). mod_init and mul_init fill every form of the
// context: the doubles of the AVX2 methods, the two-lane forms of the SSE2
// methods and the x87 stack of the generic ones, so the whole method table
// and the scalar mulmod work inside one context.
#include <cassert>

#include "arith/arith.h"
#include "arith/avx2.h"
#include "arith/mulmod_methods.h"

uint16_t avx2_arith::mod_init(uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  arith_ctx.dbl_p = (double)(int64_t)p;
  arith_ctx.dbl_inv_p = 1.0 / arith_ctx.dbl_p;  // SSE division: rounded to nearest
  return sse2_arith::mod_init(p);
}

// The methods' multiplier balanced, b or b - p (avx2_kernels.h, case A).
void avx2_arith::mul_init(uint64_t b)
{
  arith_ctx.dbl_b = balanced_residue(b, arith_ctx.mod[0]);
  arith_ctx.dbl_b_over_p = arith_ctx.dbl_b / arith_ctx.dbl_p;
  sse2_arith::mul_init(b);
}

AVX2_BEGIN

// The general products balance their operands from AVX2_NARROW_LIMIT on
// (avx2_kernels.h, cases B and C).
uint64_t avx2_arith::powmod(uint64_t a, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT && a < p);
  return p < AVX2_NARROW_LIMIT ? avx2_fma::powmod<false>(a, e, p) : avx2_fma::powmod<true>(a, e, p);
}

void avx2_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  if (p < AVX2_NARROW_LIMIT)
    avx2_fma::vec_powmod<false>(X, n, e, p);
  else
    avx2_fma::vec_powmod<true>(X, n, e, p);
}

void avx2_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  if (p < AVX2_NARROW_LIMIT)
    avx2_fma::vec_mulmod<false>(X, Y, n, p);
  else
    avx2_fma::vec_mulmod<true>(X, Y, n, p);
}

AVX2_END

const mulmod_method *avx2_arith::methods() { return avx2_mulmod_methods; }
uint32_t avx2_arith::method_count() { return avx2_mulmod_method_count; }
mulmod_fn avx2_arith::fill2() { return avx2_mulmod_2; }
const uint64_t *avx2_arith::timing_table() { return avx2_timing_moduli; }

uint16_t avx2_model_arith::mod_init(uint64_t p) { return avx2_arith::mod_init(p); }
void avx2_model_arith::mul_init(uint64_t b) { avx2_arith::mul_init(b); }

uint64_t avx2_model_arith::powmod(uint64_t a, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT && a < p);
  return p < AVX2_NARROW_LIMIT ? avx2_model::powmod<false>(a, e, p) : avx2_model::powmod<true>(a, e, p);
}

void avx2_model_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  if (p < AVX2_NARROW_LIMIT)
    avx2_model::vec_powmod<false>(X, n, e, p);
  else
    avx2_model::vec_powmod<true>(X, n, e, p);
}

void avx2_model_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  if (p < AVX2_NARROW_LIMIT)
    avx2_model::vec_mulmod<false>(X, Y, n, p);
  else
    avx2_model::vec_mulmod<true>(X, Y, n, p);
}

const mulmod_method *avx2_model_arith::methods() { return avx2_model_mulmod_methods; }
uint32_t avx2_model_arith::method_count() { return avx2_mulmod_method_count; }
mulmod_fn avx2_model_arith::fill2() { return avx2_model_mulmod_2; }
const uint64_t *avx2_model_arith::timing_table() { return avx2_timing_moduli; }
