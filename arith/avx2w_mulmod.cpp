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

// The wide AVX2 build, on the instructions and on the model.
const mulmod_method avx2w_mulmod_methods[] = {{avx2w_mulmod_4, "avx2w/4", 4}, {avx2w_mulmod_8, "avx2w/8", 8},
                                              {avx2w_mulmod_16, "avx2w/16", 16}, {avx2w_mulmod_32, "avx2w/32", 32},
                                              SSE2_METHODS, GEN_METHODS};
const uint32_t avx2w_mulmod_method_count = sizeof avx2w_mulmod_methods / sizeof avx2w_mulmod_methods[0];
const mulmod_method avx2w_model_mulmod_methods[] = {
    {avx2w_model::mulmod_method<1>, "avx2w/4", 4}, {avx2w_model::mulmod_method<2>, "avx2w/8", 8},
    {avx2w_model::mulmod_method<4>, "avx2w/16", 16}, {avx2w_model::mulmod_method<8>, "avx2w/32", 32},
    SSE2_METHODS, GEN_METHODS};
static_assert(sizeof avx2w_model_mulmod_methods == sizeof avx2w_mulmod_methods);
