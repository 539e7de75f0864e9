// Double-precision multiply-mod for p < AVX2_MODULUS_LIMIT (2^50), four
// lanes per register: FMA splits each product exactly into a high and a low
// part, the quotient is rounded from a product with a precomputed 1/p or
// b/p, and the remainder is formed exactly in doubles. Everything here is
// compiled for AVX2 and FMA by attribute, never for the whole program, and
// may only run on a processor that has both (and an OS that saves the state).
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "arith/arith.h"

#define AVX2_TARGET __attribute__((target("avx2,fma")))
#define AVX2_INLINE inline __attribute__((always_inline, target("avx2,fma")))

// Why every result is exact. Let |a|, |b| < p < 2^50 (residues, or the
// signed remainders of step 5 that the power routines keep between steps),
// T = a*b, so |T| < p^2 < 2^100, and u = 2^-53, the unit roundoff.
//  1. a, b and p are exact doubles (integers below 2^53).
//  2. h = RN(a*b) and l = RN(a*b - h) by FMA: the error of a rounded product
//     is representable, so T = h + l exactly. h is an integer (T itself
//     below 2^53, and every double from 2^53 up is one), hence so is l, and
//     |l| <= ulp(h)/2 <= 2^46.
//  3. The estimate y of T/p is T/p carried through at most three roundings,
//     each a factor (1 + d) with |d| <= u: y = RN(a * RN(b/p)) for a fixed
//     multiplier, y = RN(a * RN(b * RN(1/p))) for per-lane bases, y =
//     RN(h * RN(1/p)) for squares and general products (h = T(1 + d)). So
//     |y - T/p| <= ((1 + u)^3 - 1) |T|/p < 3.0001 u p < 3.0001 * 2^-3 < 0.38.
//  4. q = y rounded to the nearest integer: |q - T/p| < 1/2 + 0.38 < 1, so
//     T - q*p lies strictly between -p and p, and |q| <= p < 2^50.
//  5. r = RN(h - q*p) by FMA is exact, h - q*p = (T - q*p) - l being an
//     integer below p + 2^46 < 2^53 in magnitude; RN(r + l) = T - q*p is
//     exact for the same reason. This signed remainder in (-p, p) is a valid
//     operand of the next step.
//  6. One correction, p added where the remainder is negative, gives [0, p).
//     The remainder is never -0: l is +0 whenever it is zero (a difference
//     of equal values), and under rounding to nearest a sum with a +0
//     operand, or of two opposite values, is +0. So its sign bit alone says
//     whether to add p.
// The bound needs 3u*p < 1/2, that is p below about 1.5e15; 2^50 keeps a
// margin and is what AVX2_MODULUS_LIMIT states.

// Residues below 2^52 as doubles and back: x < 2^52 is the mantissa of the
// double 2^52 + x, so an OR and a subtraction convert x, and adding 2^52 to
// a value in [0, 2^52) leaves its integer in the mantissa (AVX2 has no
// conversion between 64-bit integers and doubles).
constexpr double TWO_52 = 4503599627370496.0;
constexpr uint64_t TWO_52_BITS = 0x4330000000000000ULL;

// The constants of one modulus, broadcast.
struct avx2_modulus {
  __m256d p, inv_p;
  __m256d two_52, two_52_p;  // 2^52 and 2^52 + p: the two corrections
  __m256d magic;             // the bits of 2^52
};

AVX2_INLINE avx2_modulus avx2_modulus_from(double p, double inv_p)
{
  __m256d vp = _mm256_set1_pd(p), two_52 = _mm256_set1_pd(TWO_52);
  return {vp, _mm256_set1_pd(inv_p), two_52, _mm256_add_pd(two_52, vp),
          _mm256_castsi256_pd(_mm256_set1_epi64x((int64_t)TWO_52_BITS))};
}

// The recorded modulus of the context (avx2_arith::mod_init).
AVX2_INLINE avx2_modulus avx2_load_modulus() { return avx2_modulus_from(arith_ctx.dbl_p, arith_ctx.dbl_inv_p); }

// Any p below the limit, with 1/p rounded to nearest (SSE division).
AVX2_INLINE avx2_modulus avx2_modulus_of(uint64_t p)
{
  double d = (double)(int64_t)p;
  return avx2_modulus_from(d, 1.0 / d);
}

// Four residues below 2^52 from memory (any alignment).
AVX2_INLINE __m256d avx2_load_residues(const uint64_t *s, const avx2_modulus &m)
{
  __m256d bits = _mm256_loadu_pd((const double *)s);
  return _mm256_sub_pd(_mm256_or_pd(bits, m.magic), m.two_52);
}

// Two residues from memory, in both halves of the register.
AVX2_INLINE __m256d avx2_load_residue_pair(const uint64_t *s, const avx2_modulus &m)
{
  __m256d bits = _mm256_broadcast_pd((const __m128d *)s);
  return _mm256_sub_pd(_mm256_or_pd(bits, m.magic), m.two_52);
}

// Signed remainders in (-p, p) reduced to [0, p), as the bits of integers.
AVX2_INLINE __m256d avx2_residue_bits(__m256d r, const avx2_modulus &m)
{
  __m256d biased = _mm256_add_pd(r, _mm256_blendv_pd(m.two_52, m.two_52_p, r));
  return _mm256_xor_pd(biased, m.magic);
}

AVX2_INLINE void avx2_store_residues(uint64_t *d, __m256d r, const avx2_modulus &m)
{
  _mm256_storeu_pd((double *)d, avx2_residue_bits(r, m));
}

// The low two lanes only.
AVX2_INLINE void avx2_store_residue_pair(uint64_t *d, __m256d r, const avx2_modulus &m)
{
  _mm_storeu_pd((double *)d, _mm256_castpd256_pd128(avx2_residue_bits(r, m)));
}

// T - q*p in (-p, p) from the exact split T = h + l and the estimate y.
AVX2_INLINE __m256d avx2_remainder(__m256d h, __m256d l, __m256d y, __m256d p)
{
  __m256d q = _mm256_round_pd(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_add_pd(_mm256_fnmadd_pd(q, p, h), l);
}

// a*b mod p as a signed remainder, b_over_p being RN(b/p) or RN(b*RN(1/p)).
AVX2_INLINE __m256d avx2_mul_by(__m256d a, __m256d b, __m256d b_over_p, __m256d p)
{
  __m256d h = _mm256_mul_pd(a, b);
  return avx2_remainder(h, _mm256_fmsub_pd(a, b, h), _mm256_mul_pd(a, b_over_p), p);
}

// a*b mod p as a signed remainder with no precomputed ratio.
AVX2_INLINE __m256d avx2_mul_any(__m256d a, __m256d b, __m256d inv_p, __m256d p)
{
  __m256d h = _mm256_mul_pd(a, b);
  return avx2_remainder(h, _mm256_fmsub_pd(a, b, h), _mm256_mul_pd(h, inv_p), p);
}
