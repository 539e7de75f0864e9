// The AVX2 build: double-precision multiply-mod for p < AVX2_MODULUS_LIMIT
// (2^52) with FMA. The kernels of avx2_kernels.h (where exactness is proved)
// are compiled twice from the one body: in avx2_fma on the instructions,
// compiled for AVX2 and FMA by a pragma region, never for the whole
// program, and run only on a processor that has both (and an OS that saves
// the state); and in avx2_model on the plain C++ model of the instructions,
// which runs anywhere and gives the same results bit for bit.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "arith/avx2_lanes.h"
#include "arith/vec_powmod.h"
#include "common/tuning.h"

// Residues below 2^52 as doubles and back: x < 2^52 is the mantissa of the
// double 2^52 + x, so an OR and a subtraction convert x, and adding 2^52 to
// a value in [0, 2^52) leaves its integer in the mantissa (AVX2 has no
// conversion between 64-bit integers and doubles).
constexpr double TWO_52 = 4503599627370496.0;
constexpr uint64_t TWO_52_BITS = 0x4330000000000000ULL;

#define AVX2_KERNEL inline __attribute__((always_inline))

// A residue x < p < 2^52 balanced exactly: x or x - p, whichever lies
// within p/2, as a double.
inline double balanced_residue(uint64_t x, uint64_t p)
{
  return (double)(x > p / 2 ? (int64_t)x - (int64_t)p : (int64_t)x);
}

AVX2_BEGIN
namespace avx2_fma {
using L = avx2_lanes;
#include "arith/avx2_kernels.h"
}  // namespace avx2_fma
AVX2_END

namespace avx2_model {
using L = avx2_model_lanes;
#include "arith/avx2_kernels.h"
}  // namespace avx2_model
