// The amd build of the engine: its state object and its sieve entry.
#include "engine/engine_impl.h"

engine_state<amd_arith> amd_engine;

void sieve_amd(const sieve_hooks &hooks) { run_sieve(amd_engine, hooks); }
void free_sieve_amd() { release_engine(amd_engine); }
