// The avx2 build of the engine: its state object and its sieve entry. Its
// arithmetic needs AVX2 and FMA, and every p below AVX2_MODULUS_LIMIT.
#include "engine/engine_impl.h"

engine_state<avx2_arith> avx2_engine;

sieve_result sieve_avx2(const sieve_job &job, const sieve_hooks &hooks) { return run_sieve(avx2_engine, job, hooks); }
void free_sieve_avx2() { release_engine(avx2_engine); }
