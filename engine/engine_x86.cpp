// Sieve entry: the build of the engine is chosen by the job's code path (5 for
// AVX-512, 4 for AVX2, 2 for SSE2, 3 for AMD, anything else the generic
// build), except that a range reaching AVX2_MODULUS_LIMIT runs on the SSE2
// build and one reaching AVX512_MODULUS_LIMIT on the wide AVX-512 build,
// since the AVX2 and the narrow AVX-512 arithmetic are exact only below
// them. Each build sets itself up on its first range, so a work file may use
// both.
#include "engine/engine.h"

#include "common/globals.h"
#include "common/messages.h"
#include "engine/engine_impl.h"

int range_code_path(int path, uint64_t last)
{
  if (path == CODE_PATH_AVX2 && last >= AVX2_MODULUS_LIMIT)
    return CODE_PATH_SSE2;
  if (path == CODE_PATH_AVX512 && last >= AVX512_MODULUS_LIMIT)
    return CODE_PATH_AVX512W;
  return path;
}

sieve_engines *make_engines() { return new sieve_engines; }

void free_engines(sieve_engines *engines)
{
  if (engines == nullptr)
    return;
  release_avx512(engines->avx512);
  release_avx512w(engines->avx512w);
  release_avx2(engines->avx2);
  release_sse2(engines->sse2);
  release_amd(engines->amd);
  release_gen(engines->gen);
  delete engines;
}

sieve_result sieve(sieve_engines &engines, const sieve_job &job, const sieve_hooks &hooks)
{
  int path = range_code_path(job.code_path, job.last);
  if (path == CODE_PATH_SSE2 && path != job.code_path && job.settings.verbose && !engines.sse2.engine_ready)
    report(1, "The range reaches 2^50: SSE2 code path for it.");
  if (path == CODE_PATH_AVX512)
    return sieve_avx512(engines.avx512, job, hooks, engines.sieve_reported);
  if (path == CODE_PATH_AVX512W)
    return sieve_avx512w(engines.avx512w, job, hooks, engines.sieve_reported);
  if (path == CODE_PATH_AVX2)
    return sieve_avx2(engines.avx2, job, hooks, engines.sieve_reported);
  if (path == CODE_PATH_SSE2)
    return sieve_sse2(engines.sse2, job, hooks, engines.sieve_reported);
  if (path == CODE_PATH_AMD)
    return sieve_amd(engines.amd, job, hooks, engines.sieve_reported);
  return sieve_gen(engines.gen, job, hooks, engines.sieve_reported);
}

sieve_work sieve_work_done(const sieve_engines &engines)
{
  sieve_work w = {0, 0, 0};
  add_work(w, engines.avx512);
  add_work(w, engines.avx512w);
  add_work(w, engines.avx2);
  add_work(w, engines.sse2);
  add_work(w, engines.amd);
  add_work(w, engines.gen);
  return w;
}
