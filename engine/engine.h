// Sieve entry: runs the build of the engine chosen by code_path over the
// current range pmin .. pmax with thread_count threads, and releases it at the
// end of the run. What happens between primes (events, timers, reports)
// belongs to the caller, which hands it in as hooks.
#pragma once
#include <cstdint>

struct sieve_hooks {
  // After the engine's set-up and the prime generator's, before the first
  // prime (the start report).
  void (*range_started)();
  // Called when events_pending is set, with the first prime not yet
  // searched and committed: every prime of the range below p is done.
  void (*process_events)(uint64_t p);
  // After every batch of primes.
  void (*check_timers)();
};

void sieve(const sieve_hooks &hooks);
void free_sieve();

// The code path the current range runs on: code_path, or SSE2 in place of
// AVX2 when pmax reaches the AVX2 arithmetic's bound, or the wide AVX-512
// build when it reaches the narrow one's.
int range_code_path();

// Work done by the search of this run, over every range and thread, for the
// benchmarks: primes searched, baby steps taken, keys multiplied and looked
// up by the giant steps (giant step 0 included).
struct sieve_work {
  uint64_t primes, baby_steps, giant_keys;
};
sieve_work sieve_work_done();
