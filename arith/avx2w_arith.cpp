// The wide AVX2 build of the context and of the general products, and its
// model twin (the same methods on the lane model, for the tests). mod_init
// and mul_init fill the Montgomery and Shoup constants and every form of
// the SSE2 build, so the SSE2 and generic methods and the scalar mulmod work
// inside the same context.
#include <cassert>

#include "arith/avx2w.h"
#include "arith/mulmod_methods.h"

uint16_t avx2w_arith::mod_init(uint64_t p)
{
  assert((p & 1) == 1 && p < AVX2W_MODULUS_LIMIT);
  mont64_modulus m = mont64_of(p);
  arith_ctx.mont_p_inv = m.p_inv;
  arith_ctx.mont_r2 = m.r2;
  return sse2_arith::mod_init(p);
}

void avx2w_arith::mul_init(uint64_t b)
{
  assert(b < arith_ctx.mod[0]);
  arith_ctx.shoup_w = shoup_ratio(b, arith_ctx.mod[0]);
  sse2_arith::mul_init(b);
}

uint64_t avx2w_arith::powmod(uint64_t a, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0] && a < p);
  return mont64_powmod(a, e, mont64_of_context());
}

void avx2w_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  mont64_vec_powmod(X, n, e, mont64_of_context());
}

void avx2w_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  mont64_vec_mulmod(X, Y, n, mont64_of_context());
}

const mulmod_method *avx2w_arith::methods() { return avx2w_mulmod_methods; }
uint32_t avx2w_arith::method_count() { return avx2w_mulmod_method_count; }
// The two-wide start of every recurrence: the SSE2 one, exact for any p.
mulmod_fn avx2w_arith::fill2() { return sse2_mulmod_2; }
const uint64_t *avx2w_arith::timing_table() { return timing_moduli; }

// The model twin differs in its method table alone: the general products
// are scalar and the same in both.
uint16_t avx2w_model_arith::mod_init(uint64_t p) { return avx2w_arith::mod_init(p); }
void avx2w_model_arith::mul_init(uint64_t b) { avx2w_arith::mul_init(b); }
uint64_t avx2w_model_arith::powmod(uint64_t a, uint64_t e, uint64_t p) { return avx2w_arith::powmod(a, e, p); }
void avx2w_model_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  avx2w_arith::vec_powmod(X, n, e, p);
}
void avx2w_model_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  avx2w_arith::vec_mulmod(X, Y, n, p);
}
const mulmod_method *avx2w_model_arith::methods() { return avx2w_model_mulmod_methods; }
uint32_t avx2w_model_arith::method_count() { return avx2w_mulmod_method_count; }
mulmod_fn avx2w_model_arith::fill2() { return sse2_mulmod_2; }
const uint64_t *avx2w_model_arith::timing_table() { return timing_moduli; }
