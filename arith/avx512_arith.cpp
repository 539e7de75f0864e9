// The power routines, keys and tables of the two AVX-512 builds on the
// instructions (compiled for AVX-512 IFMA; see avx512.h). Every routine runs
// inside the context of p, whose constants mod_init recorded.
#include <cassert>

#include "arith/avx512.h"
#include "arith/mulmod_methods.h"

AVX512_BEGIN

uint64_t avx512_arith::powmod(uint64_t a, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0] && a < p);
  return avx512_ifma::field_powmod<avx512_ifma::mont1_field>(a, e);
}

void avx512_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  avx512_ifma::field_vec_powmod<avx512_ifma::mont1_field>(X, n, e);
}

void avx512_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  avx512_ifma::field_vec_mulmod<avx512_ifma::mont1_field>(X, Y, n);
}

uint64_t avx512w_arith::powmod(uint64_t a, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0] && a < p);
  return avx512_ifma::field_powmod<avx512_ifma::mont2_field>(a, e);
}

void avx512w_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  avx512_ifma::field_vec_powmod<avx512_ifma::mont2_field>(X, n, e);
}

void avx512w_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, [[maybe_unused]] uint64_t p)
{
  assert(p == arith_ctx.mod[0]);
  avx512_ifma::field_vec_mulmod<avx512_ifma::mont2_field>(X, Y, n);
}

AVX512_END

const mulmod_method *avx512_arith::methods() { return avx512_mulmod_methods; }
const mulmod_method *avx512w_arith::methods() { return avx512w_mulmod_methods; }
uint32_t avx512_arith::method_count() { return avx512_mulmod_method_count; }
uint32_t avx512w_arith::method_count() { return avx512_mulmod_method_count; }
// The two-wide start of every recurrence: the SSE2 one, exact for any p.
mulmod_fn avx512_arith::fill2() { return sse2_mulmod_2; }
mulmod_fn avx512w_arith::fill2() { return sse2_mulmod_2; }
const uint64_t *avx512_arith::timing_table() { return timing_moduli; }
const uint64_t *avx512w_arith::timing_table() { return timing_moduli; }
