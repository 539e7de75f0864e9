// The amd build of the engine: its state object, its callback for the prime
// generator (a plain function, so the hot loop calls it directly) and its
// sieve entry.
#include "engine/engine_impl.h"

engine_state<amd_arith> amd_engine;

static void amd_search_prime(uint64_t p) { search_prime(amd_engine, p); }

void sieve_amd() { run_sieve(amd_engine, amd_search_prime); }
void free_sieve_amd() { release_engine(amd_engine); }

template void run_sieve<amd_arith>(engine_state<amd_arith> &, prime_callback);
template void search_prime<amd_arith>(engine_state<amd_arith> &, uint64_t);
