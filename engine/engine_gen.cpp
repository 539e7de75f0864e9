// The gen build of the engine: its state object, its callback for the prime
// generator (a plain function, so the hot loop calls it directly) and its
// sieve entry.
#include "engine/engine_impl.h"

engine_state<gen_arith> gen_engine;

static void gen_search_prime(uint64_t p) { search_prime(gen_engine, p); }

void sieve_gen() { run_sieve(gen_engine, gen_search_prime); }
void free_sieve_gen() { release_engine(gen_engine); }

template void run_sieve<gen_arith>(engine_state<gen_arith> &, prime_callback);
template void search_prime<gen_arith>(engine_state<gen_arith> &, uint64_t);
