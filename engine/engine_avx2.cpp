// The AVX2 build of the engine. Its arithmetic needs AVX2 and FMA, and
// every p below AVX2_MODULUS_LIMIT.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(avx2_arith);
