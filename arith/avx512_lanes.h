// The lane operations the AVX-512 kernels are written over, in two forms
// with the same names: ifma_lanes, the instructions themselves (AVX512F,
// DQ and IFMA, compiled for them by attribute, never for the whole program),
// and model_lanes, plain C++ that reproduces each instruction's effect on
// its eight 64-bit lanes bit for bit, so that every kernel can be tested on
// any processor. The kernels (avx512_kernels.h) use nothing else.
// The SIMDe build (TERVIN_SIMDE) compiles ifma_lanes, unchanged, against
// SIMDe's portable forms of the same intrinsics (avx512_simde.h) instead:
// a test build that runs the kernels on every x86-64 processor.
#pragma once
#include <cstdint>

#ifdef TERVIN_SIMDE
#include "arith/avx512_simde.h"
// An intrinsic or type by its SIMDe name: _mm512_add_epi64 is
// simde_mm512_add_epi64, __m512i simde__m512i.
#define AVX512_INTRINSIC(name) simde##name
// Nothing is compiled for AVX-512.
#define AVX512_BEGIN
#define AVX512_END
#else
#include <immintrin.h>

#define AVX512_INTRINSIC(name) name

// The target of the AVX-512 code. Everything between AVX512_BEGIN and
// AVX512_END is compiled for it, templates included.
#if defined(__clang__)
#define AVX512_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512dq,avx512vl,avx512ifma\"))), apply_to = function)")
#define AVX512_END _Pragma("clang attribute pop")
#else
#define AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512dq,avx512vl,avx512ifma\")")
#define AVX512_END _Pragma("GCC pop_options")
#endif
#endif

#define LANE_OP static inline __attribute__((always_inline))

constexpr uint64_t MASK_52 = (1ULL << 52) - 1;

// The model: eight lanes of 64 bits, every operation lane by lane.
struct model_lanes {
  struct vec {
    uint64_t lane[8];
  };

  LANE_OP vec set1(uint64_t x)
  {
    vec r;
    for (int i = 0; i < 8; i++)
      r.lane[i] = x;
    return r;
  }
  LANE_OP vec load(const uint64_t *s)
  {
    vec r;
    for (int i = 0; i < 8; i++)
      r.lane[i] = s[i];
    return r;
  }
  LANE_OP void store(uint64_t *d, vec v)
  {
    for (int i = 0; i < 8; i++)
      d[i] = v.lane[i];
  }
  LANE_OP uint64_t first(vec v) { return v.lane[0]; }
  // vpaddq, vpsubq: wrap around modulo 2^64.
  LANE_OP vec add(vec a, vec b)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] += b.lane[i];
    return a;
  }
  LANE_OP vec sub(vec a, vec b)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] -= b.lane[i];
    return a;
  }
  // vpminuq: unsigned minimum.
  LANE_OP vec min(vec a, vec b)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] = b.lane[i] < a.lane[i] ? b.lane[i] : a.lane[i];
    return a;
  }
  LANE_OP vec low52(vec a)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] &= MASK_52;
    return a;
  }
  // vpsrlq / vpsllq by 52.
  LANE_OP vec shr52(vec a)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] >>= 52;
    return a;
  }
  LANE_OP vec shl52(vec a)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] <<= 52;
    return a;
  }
  // vpmadd52luq / vpmadd52huq: the low 52 bits of each multiplicand form a
  // 104-bit product; its low (high) 52 bits are added to the accumulator,
  // modulo 2^64. The upper 12 bits of the multiplicands are ignored.
  LANE_OP vec madd52lo(vec acc, vec a, vec b)
  {
    for (int i = 0; i < 8; i++) {
      unsigned __int128 t = (unsigned __int128)(a.lane[i] & MASK_52) * (b.lane[i] & MASK_52);
      acc.lane[i] += (uint64_t)t & MASK_52;
    }
    return acc;
  }
  LANE_OP vec madd52hi(vec acc, vec a, vec b)
  {
    for (int i = 0; i < 8; i++) {
      unsigned __int128 t = (unsigned __int128)(a.lane[i] & MASK_52) * (b.lane[i] & MASK_52);
      acc.lane[i] += (uint64_t)(t >> 52);
    }
    return acc;
  }
  // vpmullq: the low 64 bits of the 64x64-bit product.
  LANE_OP vec mullo(vec a, vec b)
  {
    for (int i = 0; i < 8; i++)
      a.lane[i] *= b.lane[i];
    return a;
  }
};

AVX512_BEGIN

// The zero-masked forms with every lane selected where the plain intrinsic
// would start from an undefined register, which GCC 12 warns of. X(name) is
// the intrinsic or type of that name, SIMDe's in the SIMDe build.
struct ifma_lanes {
#define X AVX512_INTRINSIC
  using vec = X(__m512i);
  static constexpr X(__mmask8) ALL = 0xFF;

  LANE_OP vec set1(uint64_t x) { return X(_mm512_set1_epi64)((long long)x); }
  LANE_OP vec load(const uint64_t *s) { return X(_mm512_loadu_si512)((const void *)s); }
  LANE_OP void store(uint64_t *d, vec v) { X(_mm512_storeu_si512)((void *)d, v); }
  LANE_OP uint64_t first(vec v)
  {
    alignas(64) uint64_t lanes[8];
    X(_mm512_store_si512)((void *)lanes, v);
    return lanes[0];
  }
  LANE_OP vec add(vec a, vec b) { return X(_mm512_add_epi64)(a, b); }
  LANE_OP vec sub(vec a, vec b) { return X(_mm512_sub_epi64)(a, b); }
  LANE_OP vec min(vec a, vec b) { return X(_mm512_maskz_min_epu64)(ALL, a, b); }
  LANE_OP vec low52(vec a) { return X(_mm512_and_si512)(a, X(_mm512_set1_epi64)((long long)MASK_52)); }
  LANE_OP vec shr52(vec a) { return X(_mm512_maskz_srli_epi64)(ALL, a, 52); }
  LANE_OP vec shl52(vec a) { return X(_mm512_maskz_slli_epi64)(ALL, a, 52); }
  LANE_OP vec madd52lo(vec acc, vec a, vec b) { return X(_mm512_madd52lo_epu64)(acc, a, b); }
  LANE_OP vec madd52hi(vec acc, vec a, vec b) { return X(_mm512_madd52hi_epu64)(acc, a, b); }
  LANE_OP vec mullo(vec a, vec b) { return X(_mm512_mullo_epi64)(a, b); }
#undef X
};

AVX512_END
