// The AVX-512 IFMA builds: 52-bit multiply-add on eight 64-bit lanes. The
// kernels of avx512_kernels.h (where every bound is proved) are compiled
// twice from the one body: in avx512_ifma on the instructions, compiled for
// AVX512F, DQ, VL and IFMA by attribute and run only on a processor that has
// them (and an OS that saves their state), and in avx512_model on the plain
// C++ model of the instructions, which runs anywhere and gives the same
// results bit for bit.
//   avx512_arith:  odd p < 2^52, Montgomery products with R = 2^52; the
//                  multiplier is recorded as b*2^52 mod p, so the methods
//                  take and give plain residues.
//   avx512w_arith: odd p < 2^62, the methods in Shoup form with a 104-bit
//                  ratio, the class test and keys by two-digit Montgomery
//                  products (R = 2^104).
// Both fill the SSE2 and x87 forms of the context too, so their tables end
// with the SSE2 and generic methods, and the scalar mulmod works inside.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "arith/avx512_lanes.h"
#include "arith/vec_powmod.h"
#include "common/tuning.h"

AVX512_BEGIN
namespace avx512_ifma {
using L = ifma_lanes;
#include "arith/avx512_kernels.h"
}  // namespace avx512_ifma
AVX512_END

namespace avx512_model {
using L = model_lanes;
#include "arith/avx512_kernels.h"
}  // namespace avx512_model

// The scalar set-up both forms share (avx512_context.cpp): x^-1 mod 2^52
// for odd x, and the context's AVX-512 fields for modulus p and
// multiplier b. A radix of 2^52 (avx512) or 2^104 (avx512w) sets ifma_r2.
uint64_t inverse_mod_2_52(uint64_t x);
void ifma_set_modulus(uint64_t p, int radix_digits);
void ifma_set_multiplier(uint64_t b, uint64_t p);
