// Two-lane helpers of the SSE2 build: the low 64 bits of a product from
// 32x32->64 multiplies, and the final correction by a sign mask. SSE2 is
// part of every x86-64 processor, so no target attribute is needed.
#pragma once
#include <emmintrin.h>

#include <cstdint>

// Low 64 bits of a*b per lane; a_hi and b_hi hold a >> 32 and b >> 32.
inline __m128i mul_lo64(__m128i a, __m128i a_hi, __m128i b, __m128i b_hi)
{
  __m128i lo = _mm_mul_epu32(a, b);
  __m128i cross = _mm_add_epi64(_mm_mul_epu32(a_hi, b), _mm_mul_epu32(a, b_hi));
  return _mm_add_epi64(lo, _mm_slli_epi64(cross, 32));
}

// Low 64 bits of a*a per lane: the cross product counts twice.
inline __m128i sqr_lo64(__m128i a)
{
  __m128i cross = _mm_mul_epu32(_mm_srli_epi64(a, 32), a);
  return _mm_add_epi64(_mm_mul_epu32(a, a), _mm_slli_epi64(cross, 33));
}

// r in [0, 2p) per lane: r - p, with p added back where that is negative.
inline __m128i sse2_reduce(__m128i r, __m128i p)
{
  __m128i t = _mm_sub_epi64(r, p);
  __m128i sign = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_add_epi64(t, _mm_and_si128(p, sign));
}

// Two quotients stored one by one by fistp: loading them as two 8-byte
// halves lets each load take its value straight from the store, where one
// 16-byte load spanning both stores would stall.
inline __m128i load_quotients(const int64_t *q)
{
  return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)q), _mm_loadl_epi64((const __m128i *)(q + 1)));
}

// ab - q*p reduced, per lane, given the low products ab and the quotients.
inline __m128i sse2_finish(__m128i ab, __m128i q, __m128i p, __m128i p_hi)
{
  __m128i qp = mul_lo64(q, _mm_srli_epi64(q, 32), p, p_hi);
  return sse2_reduce(_mm_sub_epi64(ab, qp), p);
}
