// The gen build of the engine: its state object and its sieve entry.
#include "engine/engine_impl.h"

engine_state<gen_arith> gen_engine;

void sieve_gen(const sieve_hooks &hooks) { run_sieve(gen_engine, hooks); }
void free_sieve_gen() { release_engine(gen_engine); }
