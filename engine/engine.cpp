// Sieve entry: the build of the engine is chosen by code_path (5 for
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

int range_code_path()
{
  if (code_path == CODE_PATH_AVX2 && pmax >= AVX2_MODULUS_LIMIT)
    return CODE_PATH_SSE2;
  if (code_path == CODE_PATH_AVX512 && pmax >= AVX512_MODULUS_LIMIT)
    return CODE_PATH_AVX512W;
  return code_path;
}

void sieve(const sieve_hooks &hooks)
{
  int path = range_code_path();
  if (path == CODE_PATH_SSE2 && path != code_path && verbose && !sse2_engine.engine_ready)
    report(1, "The range reaches 2^50: SSE2 code path for it.");
  if (path == CODE_PATH_AVX512)
    sieve_avx512(hooks);
  else if (path == CODE_PATH_AVX512W)
    sieve_avx512w(hooks);
  else if (path == CODE_PATH_AVX2)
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
  free_sieve_avx512();
  free_sieve_avx512w();
  free_sieve_avx2();
  free_sieve_sse2();
  free_sieve_amd();
  free_sieve_gen();
}

template <class A>
static void add_work(sieve_work &w, const engine_state<A> &e)
{
  w.primes += e.prime_total;
  w.baby_steps += e.baby_step_total;
  w.giant_keys += e.giant_key_total;
}

sieve_work sieve_work_done()
{
  sieve_work w = {0, 0, 0};
  add_work(w, avx512_engine);
  add_work(w, avx512w_engine);
  add_work(w, avx2_engine);
  add_work(w, sse2_engine);
  add_work(w, amd_engine);
  add_work(w, gen_engine);
  return w;
}
