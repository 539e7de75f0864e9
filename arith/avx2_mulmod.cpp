// The AVX2 vector multiply-mod methods ("avx2/2" to "avx2/32"), exact for
// p < AVX2_MODULUS_LIMIT (see avx2_kernels.h), on the instructions, and the
// same methods on the lane model; their tables and timing moduli. Loads and
// stores are unaligned, which costs nothing on aligned arrays.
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

#define AVX2_METHODS                                                                                   \
  {avx2_mulmod_2, "avx2/2", 2}, {avx2_mulmod_4, "avx2/4", 4}, {avx2_mulmod_8, "avx2/8", 8},            \
      {avx2_mulmod_16, "avx2/16", 16}, {avx2_mulmod_32, "avx2/32", 32}

const mulmod_method avx2_mulmod_methods[] = {AVX2_METHODS, SSE2_METHODS, GEN_METHODS};
const uint32_t avx2_mulmod_method_count = sizeof avx2_mulmod_methods / sizeof avx2_mulmod_methods[0];
const mulmod_method avx2_model_mulmod_methods[] = {
    {avx2_model_mulmod_2, "avx2/2", 2}, {avx2_model::mulmod_method<1>, "avx2/4", 4},
    {avx2_model::mulmod_method<2>, "avx2/8", 8}, {avx2_model::mulmod_method<4>, "avx2/16", 16},
    {avx2_model::mulmod_method<8>, "avx2/32", 32}, SSE2_METHODS, GEN_METHODS};
static_assert(sizeof avx2_model_mulmod_methods == sizeof avx2_mulmod_methods);

// Below 2^50 for the AVX2 build: the first seven primes above 10^15, then
// the next three odd composites with no prime factor below 100 (their
// smallest are 28819423, 281 and 5387).
const uint64_t avx2_timing_moduli[TIMING_MODULUS_COUNT] = {
    1000000000000037ULL, 1000000000000091ULL, 1000000000000159ULL, 1000000000000187ULL,
    1000000000000223ULL, 1000000000000241ULL, 1000000000000249ULL, 1000000000000283ULL,
    1000000000000291ULL, 1000000000000301ULL,
};
static_assert(1000000000000301ULL < AVX2_MODULUS_LIMIT);
