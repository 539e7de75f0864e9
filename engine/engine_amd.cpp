// The x87 build of the engine that selects with conditional moves.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(amd_arith);
