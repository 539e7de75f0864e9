// Sieving a range with several worker threads. The calling thread runs the
// prime generator and cuts the primes into numbered blocks; workers search
// blocks in any order, each into the block's own hit list; the calling
// thread commits the blocks strictly by number, so factors, duplicates and
// screen lines come out exactly as from one thread, and it handles the events
// between blocks with the first prime not yet committed.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "engine/prime_sieve.h"
#include "engine/report.h"

// One worker's engine, type-erased: search() searches count primes in
// increasing order with the engine state `state', appending to hits.
struct search_worker {
  void *state;
  void (*search)(void *state, const uint64_t *primes, uint32_t count, hit_list &hits);
};

// Sieves the job's range with the generator g (initialised for its end)
// and one thread per worker. Worker i is pinned to CPU job.first_cpu + i
// when that is >= 0. Returns when every prime of the range is committed, or
// when the events stopped it or a commit failed: then the blocks not yet
// taken are dropped, the ones being searched are finished and dropped, and
// every worker is joined and the pool freed before it returns.
sieve_result parallel_sieve(prime_generator &g, const sieve_job &job, const sieve_hooks &hooks,
                            search_worker *workers, uint32_t worker_count);
