// The SSE2 build of the engine.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(sse2_arith);
