// Sieve entry: the build of the engine is chosen by code_path, 2 for SSE2,
// 3 for AMD and anything else for the generic build.
#include "engine/engine.h"

#include "common/globals.h"
#include "engine/engine_impl.h"

void sieve(const sieve_hooks &hooks)
{
  if (code_path == CODE_PATH_SSE2)
    sieve_sse2(hooks);
  else if (code_path == CODE_PATH_AMD)
    sieve_amd(hooks);
  else
    sieve_gen(hooks);
}

void free_sieve()
{
  if (code_path == CODE_PATH_SSE2)
    free_sieve_sse2();
  else if (code_path == CODE_PATH_AMD)
    free_sieve_amd();
  else
    free_sieve_gen();
}

template <class A>
static sieve_work work_of(const engine_state<A> &e)
{
  return sieve_work{e.prime_total, e.baby_step_total, e.giant_key_total};
}

sieve_work sieve_work_done()
{
  if (code_path == CODE_PATH_SSE2)
    return work_of(sse2_engine);
  if (code_path == CODE_PATH_AMD)
    return work_of(amd_engine);
  return work_of(gen_engine);
}
