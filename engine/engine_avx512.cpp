// The two AVX-512 builds of the engine: their sieve entries and releases. Their arithmetic needs AVX512F, DQ, VL and IFMA; avx512 takes
// every p below AVX512_MODULUS_LIMIT, avx512w every p below 2^62. The
// engine itself is compiled for every processor: only the arithmetic it
// calls is compiled for AVX-512.
#include "engine/engine_impl.h"

sieve_result sieve_avx512(engine_state<avx512_arith> &e, const sieve_job &job, const sieve_hooks &hooks,
                        bool &sieve_reported)
{
  return run_sieve(e, job, hooks, sieve_reported);
}
sieve_result sieve_avx512w(engine_state<avx512w_arith> &e, const sieve_job &job, const sieve_hooks &hooks,
                        bool &sieve_reported)
{
  return run_sieve(e, job, hooks, sieve_reported);
}
void release_avx512(engine_state<avx512_arith> &e) { release_engine(e); }
void release_avx512w(engine_state<avx512w_arith> &e) { release_engine(e); }
