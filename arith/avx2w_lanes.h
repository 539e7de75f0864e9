// The integer lane operations the wide AVX2 kernels are written over, in
// two forms with the same names: avx2i_lanes, the AVX2 instructions on four
// 64-bit lanes (compiled for AVX2 by the pragma region of avx2_lanes.h,
// never for the whole program), and avx2i_model_lanes, plain C++ that gives
// each instruction's result lane for lane, bit for bit: 64-bit wrap-around
// sums, the 32x32->64-bit product of the low halves (vpmuludq), logical
// shifts, and the selection by a lane's sign bit (vblendvpd on the integer
// bits). The kernels (avx2w_kernels.h) use nothing else.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "arith/avx2_lanes.h"

struct avx2i_model_lanes {
  struct vec {
    uint64_t lane[4];
  };

  AVX2_LANE_OP vec set1(uint64_t x) { return {{x, x, x, x}}; }
  // Lane 0 first.
  AVX2_LANE_OP vec lanes(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) { return {{a0, a1, a2, a3}}; }
  AVX2_LANE_OP vec load(const uint64_t *s) { return {{s[0], s[1], s[2], s[3]}}; }
  AVX2_LANE_OP void store(uint64_t *d, vec v)
  {
    for (int i = 0; i < 4; i++)
      d[i] = v.lane[i];
  }
  AVX2_LANE_OP uint64_t first(vec v) { return v.lane[0]; }
  // vpaddq, vpsubq: modulo 2^64.
  AVX2_LANE_OP vec add(vec a, vec b)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] += b.lane[i];
    return a;
  }
  AVX2_LANE_OP vec sub(vec a, vec b)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] -= b.lane[i];
    return a;
  }
  // vpmuludq: the low 32 bits of each lane of a times those of b, the whole
  // 64-bit product; the upper halves of the operands are ignored.
  AVX2_LANE_OP vec mul32(vec a, vec b)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = (a.lane[i] & 0xFFFFFFFFu) * (b.lane[i] & 0xFFFFFFFFu);
    return a;
  }
  // vpsrlq, vpsllq by a constant below 64.
  template <int N>
  AVX2_LANE_OP vec shr(vec a)
  {
    static_assert(N > 0 && N < 64);
    for (int i = 0; i < 4; i++)
      a.lane[i] >>= N;
    return a;
  }
  template <int N>
  AVX2_LANE_OP vec shl(vec a)
  {
    static_assert(N > 0 && N < 64);
    for (int i = 0; i < 4; i++)
      a.lane[i] <<= N;
    return a;
  }
  // vblendvpd: b where the top bit of the mask lane is set, else a.
  AVX2_LANE_OP vec blend_by_sign(vec a, vec b, vec mask)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = (mask.lane[i] >> 63) ? b.lane[i] : a.lane[i];
    return a;
  }
};

AVX2_BEGIN

struct avx2i_lanes {
  using vec = __m256i;

  AVX2_LANE_OP vec set1(uint64_t x) { return _mm256_set1_epi64x((int64_t)x); }
  AVX2_LANE_OP vec lanes(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3)
  {
    return _mm256_set_epi64x((int64_t)a3, (int64_t)a2, (int64_t)a1, (int64_t)a0);
  }
  AVX2_LANE_OP vec load(const uint64_t *s) { return _mm256_loadu_si256((const __m256i *)s); }
  AVX2_LANE_OP void store(uint64_t *d, vec v) { _mm256_storeu_si256((__m256i *)d, v); }
  AVX2_LANE_OP uint64_t first(vec v) { return (uint64_t)_mm_cvtsi128_si64(_mm256_castsi256_si128(v)); }
  AVX2_LANE_OP vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
  AVX2_LANE_OP vec sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
  AVX2_LANE_OP vec mul32(vec a, vec b) { return _mm256_mul_epu32(a, b); }
  template <int N>
  AVX2_LANE_OP vec shr(vec a)
  {
    return _mm256_srli_epi64(a, N);
  }
  template <int N>
  AVX2_LANE_OP vec shl(vec a)
  {
    return _mm256_slli_epi64(a, N);
  }
  AVX2_LANE_OP vec blend_by_sign(vec a, vec b, vec mask)
  {
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(mask)));
  }
};

AVX2_END
