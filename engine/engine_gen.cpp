// The gen build of the engine: its state object and its sieve entry.
#include "engine/engine_impl.h"

engine_state<gen_arith> gen_engine;

sieve_result sieve_gen(const sieve_job &job, const sieve_hooks &hooks) { return run_sieve(gen_engine, job, hooks); }
void free_sieve_gen() { release_engine(gen_engine); }
