// The sse2 build of the engine: its state object and its sieve entry.
#include "engine/engine_impl.h"

engine_state<sse2_arith> sse2_engine;

sieve_result sieve_sse2(const sieve_job &job, const sieve_hooks &hooks) { return run_sieve(sse2_engine, job, hooks); }
void free_sieve_sse2() { release_engine(sse2_engine); }
