// The sse2 build of the engine: its state object, its callback for the prime
// generator (a plain function, so the hot loop calls it directly) and its
// sieve entry.
#include "engine/engine_impl.h"

engine_state<sse2_arith> sse2_engine;

static void sse2_search_prime(uint64_t p) { search_prime(sse2_engine, p); }

void sieve_sse2() { run_sieve(sse2_engine, sse2_search_prime); }
void free_sieve_sse2() { release_engine(sse2_engine); }

template void run_sieve<sse2_arith>(engine_state<sse2_arith> &, prime_callback);
template void search_prime<sse2_arith>(engine_state<sse2_arith> &, uint64_t);
