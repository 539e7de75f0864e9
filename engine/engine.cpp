// Sieve entry: the build of the engine is chosen by code_path, 2 for SSE2,
// 3 for AMD and anything else for the generic build.
#include "engine/engine.h"

#include "common/globals.h"
#include "engine/engine_impl.h"

void sieve()
{
  if (code_path == CODE_PATH_SSE2)
    sieve_sse2();
  else if (code_path == CODE_PATH_AMD)
    sieve_amd();
  else
    sieve_gen();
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
