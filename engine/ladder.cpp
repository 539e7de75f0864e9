// PLACEHOLDER: ladder of powers.
#include "engine/ladder.h"

uint32_t *make_ladder(double) { return nullptr; }
uint64_t ladder_add1(uint64_t *, uint64_t, uint64_t, const uint32_t *) { return 0; }
