// The SSE2 build of the context and of the power routines. The modulus and
// multiplier are recorded in two-lane form with their high halves, for the
// 32x32->64 products; lane 0 doubles as the one-value form, so the x87
// routines run unchanged in this build. Quotients still come from the x87.
#include <cassert>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "arith/sse2.h"
#include "arith/vec_powmod.h"
#include "arith/x87.h"

uint16_t sse2_arith::mod_init(uint64_t p)
{
  arith_ctx.mod[0] = arith_ctx.mod[1] = p;
  arith_ctx.mod_hi[0] = arith_ctx.mod_hi[1] = p >> 32;
  return mod_init_scalar(p);
}

void sse2_arith::mul_init(uint64_t b)
{
  arith_ctx.mul[0] = arith_ctx.mul[1] = b;
  arith_ctx.mul_hi[0] = arith_ctx.mul_hi[1] = b >> 32;
  push_b_over_p(b);
}

// Square-and-multiply on the pair (result, base): every iteration forms both
// result*base and base^2, and a mask keeps the new result only where the bit
// of e is set. Runs at least once, which leaves result = 1 for e = 0.
uint64_t sse2_arith::powmod(uint64_t a, uint64_t e, uint64_t p)
{
  const long double inv_p = arith_top();
  const __m128i vp = _mm_set1_epi64x((int64_t)p), vp_hi = _mm_set1_epi64x((int64_t)(p >> 32));
  alignas(16) uint64_t v[2] = {1, a};
  alignas(16) int64_t q[2];
  do {
    long double base = (long double)(int64_t)v[1];
    q[0] = x87_to_int(base * inv_p * (long double)(int64_t)v[0]);
    q[1] = x87_to_int(base * base * inv_p);
    __m128i x = _mm_load_si128((const __m128i *)v);
    __m128i y = _mm_unpackhi_epi64(x, x);
    __m128i ab = mul_lo64(x, _mm_srli_epi64(x, 32), y, _mm_srli_epi64(y, 32));
    __m128i r = sse2_finish(ab, load_quotients(q), vp, vp_hi);
    __m128i take = _mm_set_epi64x(-1, -(int64_t)(e & 1));
    x = _mm_or_si128(_mm_and_si128(take, r), _mm_andnot_si128(take, x));
    _mm_store_si128((__m128i *)v, x);
    e >>= 1;
  } while (e != 0);
  return v[0];
}

namespace {

// vec_powmod kernel: the block is raised in place, four elements per step;
// x has room for, and readable values in, count rounded up to a multiple of
// 4. Quotients come from the x87, products and corrections from SSE2.
struct sse2_powmod_kernel {
  long double inv_p;
  __m128i vp, vp_hi;
  uint64_t *x = nullptr;
  uint32_t m = 0;
  alignas(16) uint64_t Y[VEC_POWMOD_BLOCK];
  alignas(16) int64_t q[4];

  sse2_powmod_kernel(long double inv, uint64_t p)
      : inv_p(inv), vp(_mm_set1_epi64x((int64_t)p)), vp_hi(_mm_set1_epi64x((int64_t)(p >> 32)))
  {
  }

  void load(uint64_t *block, uint32_t count)
  {
    x = block;
    m = (count + 3) & ~3u;
    for (uint32_t i = 0; i < m; i++)
      Y[i] = x[i];
  }
  void square()
  {
    for (uint32_t i = 0; i < m; i += 4) {
      for (int j = 0; j < 4; j++) {
        long double a = (long double)(int64_t)x[i + j];
        q[j] = x87_to_int(a * a * inv_p);
      }
      __m128i a0 = _mm_loadu_si128((const __m128i *)(x + i));
      __m128i a1 = _mm_loadu_si128((const __m128i *)(x + i + 2));
      __m128i r0 = sse2_finish(sqr_lo64(a0), load_quotients(q), vp, vp_hi);
      __m128i r1 = sse2_finish(sqr_lo64(a1), load_quotients(q + 2), vp, vp_hi);
      _mm_storeu_si128((__m128i *)(x + i), r0);
      _mm_storeu_si128((__m128i *)(x + i + 2), r1);
    }
  }
  void multiply()
  {
    for (uint32_t i = 0; i < m; i += 4) {
      for (int j = 0; j < 4; j++) {
        long double a = (long double)(int64_t)x[i + j];
        q[j] = x87_to_int(a * (long double)(int64_t)Y[i + j] * inv_p);
      }
      __m128i a0 = _mm_loadu_si128((const __m128i *)(x + i));
      __m128i a1 = _mm_loadu_si128((const __m128i *)(x + i + 2));
      __m128i y0 = _mm_load_si128((const __m128i *)(Y + i));
      __m128i y1 = _mm_load_si128((const __m128i *)(Y + i + 2));
      __m128i ab0 = mul_lo64(a0, _mm_srli_epi64(a0, 32), y0, _mm_srli_epi64(y0, 32));
      __m128i ab1 = mul_lo64(a1, _mm_srli_epi64(a1, 32), y1, _mm_srli_epi64(y1, 32));
      __m128i r0 = sse2_finish(ab0, load_quotients(q), vp, vp_hi);
      __m128i r1 = sse2_finish(ab1, load_quotients(q + 2), vp, vp_hi);
      _mm_storeu_si128((__m128i *)(x + i), r0);
      _mm_storeu_si128((__m128i *)(x + i + 2), r1);
    }
  }
  void store() {}
};

}  // namespace

void sse2_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  sse2_powmod_kernel k(arith_top(), p);
  vec_powmod_blocks(k, X, n, e);
}

const mulmod_method *sse2_arith::methods() { return sse2_mulmod_methods; }
uint32_t sse2_arith::method_count() { return sse2_mulmod_method_count; }
mulmod_fn sse2_arith::fill2() { return sse2_mulmod_2; }
const uint64_t *sse2_arith::timing_table() { return timing_moduli; }
