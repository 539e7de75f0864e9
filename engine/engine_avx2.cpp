// The two AVX2 builds of the engine. avx2 needs AVX2 and FMA and takes every
// p below AVX2_MODULUS_LIMIT; avx2w, the ranges that reach it, every odd p
// below 2^62. The engine itself is compiled for every processor: only the
// arithmetic it calls is compiled for AVX2.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(avx2_arith);
TERVIN_ENGINE_INSTANCE(avx2w_arith);
