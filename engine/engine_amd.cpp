// The amd build of the engine: its state object and its sieve entry.
#include "engine/engine_impl.h"

engine_state<amd_arith> amd_engine;

sieve_result sieve_amd(const sieve_job &job, const sieve_hooks &hooks) { return run_sieve(amd_engine, job, hooks); }
void free_sieve_amd() { release_engine(amd_engine); }
