// The generic x87 build of the engine.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(gen_arith);
