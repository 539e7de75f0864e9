// The sieve entry of the portable build: one build of the engine, on the
// exact integer arithmetic of arith/portable.h, for every range below 2^62.
#include "engine/engine.h"

#include "engine/engine_impl.h"

int range_code_path(int, uint64_t) { return CODE_PATH_PORTABLE; }

sieve_engines *make_engines() { return new sieve_engines; }

void free_engines(sieve_engines *engines)
{
  if (engines == nullptr)
    return;
  release_engine(engines->port);
  delete engines;
}

sieve_result sieve(sieve_engines &engines, const sieve_job &job, const sieve_hooks &hooks)
{
  return run_sieve(engines.port, job, hooks, engines.sieve_reported);
}

sieve_work sieve_work_done(const sieve_engines &engines)
{
  sieve_work w = {0, 0, 0};
  add_work(w, engines.port);
  return w;
}
