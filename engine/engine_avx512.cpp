// The two AVX-512 builds of the engine. Their arithmetic needs AVX512F, DQ,
// VL and IFMA; avx512 takes every p below AVX512_MODULUS_LIMIT, avx512w
// every p below 2^62. The engine itself is compiled for every processor:
// only the arithmetic it calls is compiled for AVX-512.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(avx512_arith);
TERVIN_ENGINE_INSTANCE(avx512w_arith);
