// The AVX2 vector multiply-mod methods ("avx2/2" to "avx2/32"), exact for
// p < AVX2_MODULUS_LIMIT (see avx2_kernels.h), on the instructions, and the
// same methods on the lane model. Loads and stores are unaligned, which costs
// nothing on aligned arrays.
#include "arith/avx2.h"
#include "arith/mulmod_methods.h"

AVX2_BEGIN

void avx2_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_fma::mulmod_2(src, dst, count); }
void avx2_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_fma::mulmod_method<1>(src, dst, count); }
void avx2_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_fma::mulmod_method<2>(src, dst, count); }
void avx2_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_fma::mulmod_method<4>(src, dst, count); }
void avx2_mulmod_32(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_fma::mulmod_method<8>(src, dst, count); }

AVX2_END

void avx2_model_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count) { avx2_model::mulmod_2(src, dst, count); }
