// The portable build of the engine, in every program: the exact integer
// arithmetic of arith/portable.h, for every range below 2^62.
#include "engine/engine_impl.h"

TERVIN_ENGINE_INSTANCE(port_arith);
