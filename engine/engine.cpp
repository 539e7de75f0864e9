// PLACEHOLDER: sieve entry.
#include "engine/engine.h"

void sieve() {}
void free_sieve() {}
