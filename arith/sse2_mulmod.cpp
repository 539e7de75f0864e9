// The SSE2 vector multiply-mod methods: x87 quotient estimates, one per
// element, then two-lane 32x32->64 products for the low 64 bits of a*b and
// q*p, and the correction by a sign mask, so no branch depends on the data.
// Chunks ascend and read all their source elements before writing.
#include "arith/mulmod_methods.h"
#include "arith/sse2.h"

#define ALWAYS_INLINE inline __attribute__((always_inline))

namespace {

struct sse2_operands {
  __m128i b, b_hi, p, p_hi;
  long double b_over_p;
};

ALWAYS_INLINE sse2_operands load_sse2_operands()
{
  return {_mm_load_si128((const __m128i *)arith_ctx.mul), _mm_load_si128((const __m128i *)arith_ctx.mul_hi),
          _mm_load_si128((const __m128i *)arith_ctx.mod), _mm_load_si128((const __m128i *)arith_ctx.mod_hi),
          arith_top()};
}

template <bool aligned>
ALWAYS_INLINE __m128i load2(const uint64_t *s)
{
  return aligned ? _mm_load_si128((const __m128i *)s) : _mm_loadu_si128((const __m128i *)s);
}

template <bool aligned>
ALWAYS_INLINE void store2(uint64_t *d, __m128i v)
{
  if (aligned)
    _mm_store_si128((__m128i *)d, v);
  else
    _mm_storeu_si128((__m128i *)d, v);
}

// C elements (C even); quotient estimates src[i]*b_over_p.
template <int C, bool aligned_src, bool aligned_dst>
ALWAYS_INLINE void sse2_chunk(const uint64_t *src, uint64_t *dst, const sse2_operands &o)
{
  alignas(16) int64_t q[C];
  __m128i a[C / 2];
  for (int j = 0; j < C / 2; j++)
    a[j] = load2<aligned_src>(src + 2 * j);
  for (int i = 0; i < C; i++)
    q[i] = x87_to_int((long double)(int64_t)src[i] * o.b_over_p);
  for (int j = 0; j < C / 2; j++) {
    __m128i ab = mul_lo64(a[j], _mm_srli_epi64(a[j], 32), o.b, o.b_hi);
    store2<aligned_dst>(dst + 2 * j, sse2_finish(ab, load_quotients(q + 2 * j), o.p, o.p_hi));
  }
}

ALWAYS_INLINE void sse2_run2(const uint64_t *src, uint64_t *dst, int32_t count, const sse2_operands &o)
{
  int32_t i = 0;
  do {
    sse2_chunk<2, false, false>(src + i, dst + i, o);
    i += 2;
  } while (i < count);
}

// src 16-byte aligned; dst too when aligned_dst.
template <bool aligned_dst>
ALWAYS_INLINE void sse2_run4(const uint64_t *src, uint64_t *dst, int32_t count, const sse2_operands &o)
{
  int32_t i = 0;
  do {
    sse2_chunk<4, true, aligned_dst>(src + i, dst + i, o);
    i += 4;
  } while (i < count);
}

// Chunks of 8 while more than 4 remain, then the rest by fours.
ALWAYS_INLINE void sse2_run8(const uint64_t *src, uint64_t *dst, int32_t count, const sse2_operands &o)
{
  if (count <= 4)
    return sse2_run4<true>(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 4; i += 8)
    sse2_chunk<8, true, true>(src + i, dst + i, o);
  if (i < count)
    sse2_run4<true>(src + i, dst + i, count - i, o);
}

// Chunks of 16 while more than 12 remain, then the rest as sse2_run8.
ALWAYS_INLINE void sse2_run16(const uint64_t *src, uint64_t *dst, int32_t count, const sse2_operands &o)
{
  if (count <= 12)
    return sse2_run8(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 12; i += 16)
    sse2_chunk<16, true, true>(src + i, dst + i, o);
  if (i < count)
    sse2_run8(src + i, dst + i, count - i, o);
}

}  // namespace

void sse2_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count)
{
  sse2_run2(src, dst, count, load_sse2_operands());
}

void sse2_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count)
{
  sse2_run4<false>(src, dst, count, load_sse2_operands());
}

void sse2_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count)
{
  sse2_run8(src, dst, count, load_sse2_operands());
}

void sse2_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count)
{
  sse2_run16(src, dst, count, load_sse2_operands());
}

const mulmod_method sse2_mulmod_methods[] = {SSE2_METHODS, GEN_METHODS};
const uint32_t sse2_mulmod_method_count = sizeof sse2_mulmod_methods / sizeof sse2_mulmod_methods[0];
