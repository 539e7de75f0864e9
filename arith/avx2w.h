// The wide AVX2 build: exact four-lane multiply-mod for odd p below
// AVX2W_MODULUS_LIMIT (2^62) on processors with AVX2, for the ranges the
// double-precision AVX2 build cannot take. The methods multiply by the
// context's multiplier in Shoup's form on 32x32-bit lane products; the
// kernels of avx2w_kernels.h (where exactness is proved) are compiled twice
// from the one body: in avx2w_simd on the instructions, compiled for AVX2 by
// a pragma region, never for the whole program, and in avx2w_model on the
// plain C++ model of the instructions, which runs anywhere and gives the
// same lanes bit for bit. The general products (the class-test powers, the
// keys, the scalar powers) are scalar Montgomery products (mont64.h). The
// build fills the SSE2 and x87 forms of the context too, so its table ends
// with the SSE2 and generic methods and the scalar mulmod works inside.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "arith/avx2w_lanes.h"
#include "arith/mont64.h"

#define AVX2W_KERNEL inline __attribute__((always_inline))

AVX2_BEGIN
namespace avx2w_simd {
using L = avx2i_lanes;
#include "arith/avx2w_kernels.h"
}  // namespace avx2w_simd
AVX2_END

namespace avx2w_model {
using L = avx2i_model_lanes;
#include "arith/avx2w_kernels.h"
}  // namespace avx2w_model

// The modulus of the open context in Montgomery form.
inline mont64_modulus mont64_of_context() { return {arith_ctx.mod[0], arith_ctx.mont_p_inv, arith_ctx.mont_r2}; }

// floor(b*2^63/p) for b < p < 2^62: below 2^63.
inline uint64_t shoup_ratio(uint64_t b, uint64_t p) { return (uint64_t)(((unsigned __int128)b << 63) / p); }
