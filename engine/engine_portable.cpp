// The sieve entry of the portable build: one build of the engine, on the
// exact integer arithmetic of arith/portable.h, for every range below 2^62.
#include "engine/engine.h"

#include "engine/engine_impl.h"

static engine_state<port_arith> port_engine;

int range_code_path() { return CODE_PATH_PORTABLE; }

void sieve(const sieve_hooks &hooks) { run_sieve(port_engine, hooks); }

void free_sieve() { release_engine(port_engine); }

sieve_work sieve_work_done()
{
  sieve_work w = {0, 0, 0};
  add_work(w, port_engine);
  return w;
}
