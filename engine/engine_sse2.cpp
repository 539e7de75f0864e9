// The sse2 build of the engine: its sieve entry and release.
#include "engine/engine_impl.h"

sieve_result sieve_sse2(engine_state<sse2_arith> &e, const sieve_job &job, const sieve_hooks &hooks,
                        bool &sieve_reported)
{
  return run_sieve(e, job, hooks, sieve_reported);
}
void release_sse2(engine_state<sse2_arith> &e) { release_engine(e); }
