// The avx2 build of the engine: its state object and its sieve entry. Its
// arithmetic needs AVX2 and FMA, and every p below AVX2_MODULUS_LIMIT.
#include "engine/engine_impl.h"

engine_state<avx2_arith> avx2_engine;

void sieve_avx2(const sieve_hooks &hooks) { run_sieve(avx2_engine, hooks); }
void free_sieve_avx2() { release_engine(avx2_engine); }
