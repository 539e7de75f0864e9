// The gen build of the engine: its sieve entry and release.
#include "engine/engine_impl.h"

sieve_result sieve_gen(engine_state<gen_arith> &e, const sieve_job &job, const sieve_hooks &hooks,
                        bool &sieve_reported)
{
  return run_sieve(e, job, hooks, sieve_reported);
}
void release_gen(engine_state<gen_arith> &e) { release_engine(e); }
