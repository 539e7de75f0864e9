// The lane operations the AVX2 kernels are written over, in two forms with
// the same names: avx2_lanes, the AVX2 and FMA instructions (compiled for
// them by a pragma region, never for the whole program), and
// avx2_model_lanes, plain C++ that gives each instruction's result on its
// four double lanes bit for bit: IEEE double arithmetic rounded to nearest
// (the SSE default, which nothing here changes), fused multiply-adds with
// one rounding (std::fma), rounding to the nearest integer with ties to even
// (std::nearbyint under that mode), and the bitwise and integer operations
// on the lanes' bit patterns. The kernels (avx2_kernels.h) use nothing else.
#pragma once
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__clang__)
#define AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define AVX2_END _Pragma("clang attribute pop")
#else
#define AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define AVX2_END _Pragma("GCC pop_options")
#endif

#define AVX2_LANE_OP static inline __attribute__((always_inline))

struct avx2_model_lanes {
  struct vec {
    double lane[4];
  };

  AVX2_LANE_OP uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
  AVX2_LANE_OP double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

  AVX2_LANE_OP vec set1(double x) { return {{x, x, x, x}}; }
  AVX2_LANE_OP vec set1_bits(uint64_t b) { return set1(from_bits(b)); }
  // Lane 0 first (the reverse of _mm256_set_pd's argument order).
  AVX2_LANE_OP vec lanes(double a0, double a1, double a2, double a3) { return {{a0, a1, a2, a3}}; }
  AVX2_LANE_OP vec lanes_bits(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3)
  {
    return {{from_bits(a0), from_bits(a1), from_bits(a2), from_bits(a3)}};
  }
  AVX2_LANE_OP vec load(const double *s) { return {{s[0], s[1], s[2], s[3]}}; }
  AVX2_LANE_OP void store(double *d, vec v)
  {
    for (int i = 0; i < 4; i++)
      d[i] = v.lane[i];
  }
  // The bits of 64-bit integers as lanes, and back (two lanes: the low pair,
  // loaded into both halves).
  AVX2_LANE_OP vec load_bits(const uint64_t *s)
  {
    vec r;
    std::memcpy(r.lane, s, sizeof r.lane);
    return r;
  }
  AVX2_LANE_OP vec load_pair_bits(const uint64_t *s)
  {
    vec r;
    std::memcpy(r.lane, s, 16);
    std::memcpy(r.lane + 2, s, 16);
    return r;
  }
  AVX2_LANE_OP void store_bits(uint64_t *d, vec v) { std::memcpy(d, v.lane, sizeof v.lane); }
  AVX2_LANE_OP void store_pair_bits(uint64_t *d, vec v) { std::memcpy(d, v.lane, 16); }
  AVX2_LANE_OP double first(vec v) { return v.lane[0]; }

#define AVX2_MODEL_LANEWISE(name, expr) \
  AVX2_LANE_OP vec name(vec a, vec b)   \
  {                                     \
    vec r;                              \
    for (int i = 0; i < 4; i++) {       \
      double x = a.lane[i], y = b.lane[i]; \
      r.lane[i] = expr;                 \
    }                                   \
    return r;                           \
  }
  AVX2_MODEL_LANEWISE(add, x + y)
  AVX2_MODEL_LANEWISE(sub, x - y)
  AVX2_MODEL_LANEWISE(mul, x * y)
  AVX2_MODEL_LANEWISE(bit_or, from_bits(bits(x) | bits(y)))
  AVX2_MODEL_LANEWISE(bit_xor, from_bits(bits(x) ^ bits(y)))
#undef AVX2_MODEL_LANEWISE

  // vfmsub: a*b - c, vfnmadd: c - a*b, each rounded once.
  AVX2_LANE_OP vec fmsub(vec a, vec b, vec c)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = std::fma(a.lane[i], b.lane[i], -c.lane[i]);
    return a;
  }
  AVX2_LANE_OP vec fnmadd(vec a, vec b, vec c)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = std::fma(-a.lane[i], b.lane[i], c.lane[i]);
    return a;
  }
  AVX2_LANE_OP vec round_nearest(vec a)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = std::nearbyint(a.lane[i]);
    return a;
  }
  // vblendvpd: b where the sign bit of the mask lane is set, else a.
  AVX2_LANE_OP vec blend_by_sign(vec a, vec b, vec mask)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = (bits(mask.lane[i]) >> 63) ? b.lane[i] : a.lane[i];
    return a;
  }
  // vpermilpd with 0xF: the odd lane of each pair in both of its lanes.
  AVX2_LANE_OP vec odd_lanes(vec a) { return {{a.lane[1], a.lane[1], a.lane[3], a.lane[3]}}; }
  // vpsllq 63 and vpsrlq 1 on the lanes' bits.
  AVX2_LANE_OP vec shl63(vec a)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = from_bits(bits(a.lane[i]) << 63);
    return a;
  }
  AVX2_LANE_OP vec shr1(vec a)
  {
    for (int i = 0; i < 4; i++)
      a.lane[i] = from_bits(bits(a.lane[i]) >> 1);
    return a;
  }
};

AVX2_BEGIN

struct avx2_lanes {
  using vec = __m256d;

  AVX2_LANE_OP vec set1(double x) { return _mm256_set1_pd(x); }
  AVX2_LANE_OP vec set1_bits(uint64_t b) { return _mm256_castsi256_pd(_mm256_set1_epi64x((int64_t)b)); }
  AVX2_LANE_OP vec lanes(double a0, double a1, double a2, double a3) { return _mm256_set_pd(a3, a2, a1, a0); }
  AVX2_LANE_OP vec lanes_bits(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3)
  {
    return _mm256_castsi256_pd(_mm256_set_epi64x((int64_t)a3, (int64_t)a2, (int64_t)a1, (int64_t)a0));
  }
  AVX2_LANE_OP vec load(const double *s) { return _mm256_loadu_pd(s); }
  AVX2_LANE_OP void store(double *d, vec v) { _mm256_storeu_pd(d, v); }
  AVX2_LANE_OP vec load_bits(const uint64_t *s) { return _mm256_loadu_pd((const double *)s); }
  AVX2_LANE_OP vec load_pair_bits(const uint64_t *s) { return _mm256_broadcast_pd((const __m128d *)s); }
  AVX2_LANE_OP void store_bits(uint64_t *d, vec v) { _mm256_storeu_pd((double *)d, v); }
  AVX2_LANE_OP void store_pair_bits(uint64_t *d, vec v) { _mm_storeu_pd((double *)d, _mm256_castpd256_pd128(v)); }
  AVX2_LANE_OP double first(vec v) { return _mm256_cvtsd_f64(v); }
  AVX2_LANE_OP vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  AVX2_LANE_OP vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  AVX2_LANE_OP vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  AVX2_LANE_OP vec bit_or(vec a, vec b) { return _mm256_or_pd(a, b); }
  AVX2_LANE_OP vec bit_xor(vec a, vec b) { return _mm256_xor_pd(a, b); }
  AVX2_LANE_OP vec fmsub(vec a, vec b, vec c) { return _mm256_fmsub_pd(a, b, c); }
  AVX2_LANE_OP vec fnmadd(vec a, vec b, vec c) { return _mm256_fnmadd_pd(a, b, c); }
  AVX2_LANE_OP vec round_nearest(vec a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
  AVX2_LANE_OP vec blend_by_sign(vec a, vec b, vec mask) { return _mm256_blendv_pd(a, b, mask); }
  AVX2_LANE_OP vec odd_lanes(vec a) { return _mm256_permute_pd(a, 0xF); }
  AVX2_LANE_OP vec shl63(vec a) { return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(a), 63)); }
  AVX2_LANE_OP vec shr1(vec a) { return _mm256_castsi256_pd(_mm256_srli_epi64(_mm256_castpd_si256(a), 1)); }
};

AVX2_END
