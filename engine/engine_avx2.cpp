// The avx2 build of the engine: its sieve entry and release. Its
// arithmetic needs AVX2 and FMA, and every p below AVX2_MODULUS_LIMIT.
#include "engine/engine_impl.h"

sieve_result sieve_avx2(engine_state<avx2_arith> &e, const sieve_job &job, const sieve_hooks &hooks,
                        bool &sieve_reported)
{
  return run_sieve(e, job, hooks, sieve_reported);
}
void release_avx2(engine_state<avx2_arith> &e) { release_engine(e); }
