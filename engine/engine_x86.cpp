// Sieve entry: the build of the engine is chosen by code_path (4 for AVX2, 2
// for SSE2, 3 for AMD, anything else the generic build), except that a range
// reaching AVX2_MODULUS_LIMIT runs on the SSE2 build, since the AVX2
// arithmetic is exact only below it. Each build sets itself up on its first
// range, so a work file may use both.
#include "engine/engine.h"

#include "common/globals.h"
#include "common/messages.h"
#include "engine/engine_impl.h"

// The builds (engine_gen.cpp, engine_amd.cpp, engine_sse2.cpp, engine_avx2.cpp).
extern engine_state<gen_arith> gen_engine;
extern engine_state<amd_arith> amd_engine;
extern engine_state<sse2_arith> sse2_engine;
extern engine_state<avx2_arith> avx2_engine;
void sieve_gen(const sieve_hooks &hooks);
void sieve_amd(const sieve_hooks &hooks);
void sieve_sse2(const sieve_hooks &hooks);
void sieve_avx2(const sieve_hooks &hooks);
void free_sieve_gen();
void free_sieve_amd();
void free_sieve_sse2();
void free_sieve_avx2();

int range_code_path()
{
  if (code_path == CODE_PATH_AVX2 && pmax >= AVX2_MODULUS_LIMIT)
    return CODE_PATH_SSE2;
  return code_path;
}

void sieve(const sieve_hooks &hooks)
{
  int path = range_code_path();
  if (path != code_path && verbose && !sse2_engine.engine_ready)
    report(1, "The range reaches 2^50: SSE2 code path for it.");
  if (path == CODE_PATH_AVX2)
    sieve_avx2(hooks);
  else if (path == CODE_PATH_SSE2)
    sieve_sse2(hooks);
  else if (path == CODE_PATH_AMD)
    sieve_amd(hooks);
  else
    sieve_gen(hooks);
}

void free_sieve()
{
  free_sieve_avx2();
  free_sieve_sse2();
  free_sieve_amd();
  free_sieve_gen();
}

sieve_work sieve_work_done()
{
  sieve_work w = {0, 0, 0};
  add_work(w, avx2_engine);
  add_work(w, sse2_engine);
  add_work(w, amd_engine);
  add_work(w, gen_engine);
  return w;
}
