// The wide AVX2 methods ("avx2w/4" to "avx2w/32"), exact for odd
// p < AVX2W_MODULUS_LIMIT (see avx2w_kernels.h), on the instructions and on
// the lane model, and the method tables of the build and of its model twin.
#include "arith/avx2w.h"
#include "arith/mulmod_methods.h"

AVX2_BEGIN

void avx2w_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count) { avx2w_simd::mulmod_method<1>(src, dst, count); }
void avx2w_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count) { avx2w_simd::mulmod_method<2>(src, dst, count); }
void avx2w_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count) { avx2w_simd::mulmod_method<4>(src, dst, count); }
void avx2w_mulmod_32(const uint64_t *src, uint64_t *dst, int32_t count) { avx2w_simd::mulmod_method<8>(src, dst, count); }

AVX2_END
