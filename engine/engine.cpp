// Sieve entry: the engine states of a run, one per row of the table of
// builds, each made and set up on the first range of its build and kept for
// later ones, and the dispatch of a range to the build of its code path
// (range_code_path: a range that reaches a build's bound runs on a wider
// one). Dispatch happens once per range; the search itself is the build's.
#include "engine/engine.h"

#include <cstring>

#include "common/messages.h"
#include "engine/builds.h"

#ifdef TERVIN_OPENCL
#include "engine/opencl_engine.h"
#endif

struct sieve_engines {
  void *states[MAX_BUILDS] = {};  // by row of builds(), nullptr until its first range
  bool sieve_reported = false;    // the segment size line, once a run
#ifdef TERVIN_OPENCL
  opencl_engine *opencl = nullptr;  // the device search's, made on its first range
#endif
};

sieve_engines *make_engines() { return new sieve_engines; }

void free_engines(sieve_engines *engines)
{
  if (engines == nullptr)
    return;
  build_table t = builds();
  for (uint32_t i = 0; i < t.count; i++)
    if (engines->states[i] != nullptr)
      t.rows[i].engine.release(engines->states[i]);
#ifdef TERVIN_OPENCL
  if (engines->opencl != nullptr)
    stop_opencl(*engines->opencl);
  delete engines->opencl;
#endif
  delete engines;
}

sieve_result sieve(sieve_engines &engines, const sieve_job &job, const sieve_hooks &hooks)
{
  const uint32_t i = build_index(range_code_path(job.code_path, job.last));
  const build_row &row = builds().rows[i], &named = build_for(job.code_path);
  void *&state = engines.states[i];
  // A range that leaves the path by name says so, once for the build it
  // runs on.
  if (&row != &named && job.settings.verbose && (state == nullptr || !row.engine.ready(state)) &&
      strcmp(row.path_name, named.path_name) != 0)
    report(1, "The range reaches 2^%d: %s code path for it.", __builtin_ctzll(named.modulus_limit), row.path_name);
  if (state == nullptr && (state = row.engine.make(job.out->error)) == nullptr)
    return sieve_result_of(STOP_FAILED, job.first);
#ifdef TERVIN_OPENCL
  if (job.opencl.enabled)
    return row.engine.device_sieve(state, opencl_engine_of(engines), job, hooks, engines.sieve_reported);
#endif
  return row.engine.sieve(state, job, hooks, engines.sieve_reported);
}

#ifdef TERVIN_OPENCL
opencl_engine &opencl_engine_of(sieve_engines &engines)
{
  if (engines.opencl == nullptr)
    engines.opencl = new opencl_engine;
  return *engines.opencl;
}
#endif

sieve_work sieve_work_done(const sieve_engines &engines)
{
  sieve_work w = {0, 0, 0};
  build_table t = builds();
  for (uint32_t i = 0; i < t.count; i++)
    if (engines.states[i] != nullptr)
      t.rows[i].engine.add_work(w, engines.states[i]);
  return w;
}
