// The two AVX-512 builds of the engine: their state objects and sieve
// entries. Their arithmetic needs AVX512F, DQ, VL and IFMA; avx512 takes
// every p below AVX512_MODULUS_LIMIT, avx512w every p below 2^62. The
// engine itself is compiled for every processor: only the arithmetic it
// calls is compiled for AVX-512.
#include "engine/engine_impl.h"

engine_state<avx512_arith> avx512_engine;
engine_state<avx512w_arith> avx512w_engine;

void sieve_avx512(const sieve_hooks &hooks) { run_sieve(avx512_engine, hooks); }
void sieve_avx512w(const sieve_hooks &hooks) { run_sieve(avx512w_engine, hooks); }
void free_sieve_avx512() { release_engine(avx512_engine); }
void free_sieve_avx512w() { release_engine(avx512w_engine); }
