// Sieves a range in-process exactly as tervin does and counts its work: the
// primes searched, the baby steps and the giant-step keys (keys multiplied
// and looked up, giant step 0 included). Prints them with the time of the
// search itself, so the whole-run benchmark can give a cost per step.
// Usage: count_steps_tool [tervin options] -i FILE -p P0 -P P1
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "common/event_flags.h"
#include "common/globals.h"
#include "common/messages.h"
#include "engine/engine.h"
#include "engine/legendre.h"
#include "engine/subseq.h"
#include "run/cpu.h"
#include "run/options.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"

static double clock_seconds(clockid_t clock)
{
  timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}
static double now() { return clock_seconds(CLOCK_MONOTONIC); }
static double cpu_now() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// The search starts once the engine is set up, so the method timing stays
// out of the measured time.
static double search_start, search_cpu_start;
static void start_clock()
{
  search_start = now();
  search_cpu_start = cpu_now();
}
static void no_events(uint64_t) { events_pending = 0; }
static void no_timers() {}

int main(int argc, char **argv)
{
  run_options opts;
  if (parse_options(argc, argv, opts) != 0)
    return 1;
  code_path = choose_code_path();
  set_cache_sizes(opts.l1_option, opts.l2_option);
  thread_count = opts.threads < 0 ? 1 : opts.threads == 0 ? online_cpu_count() : (uint32_t)opts.threads;
  term_count = read_abcd_file(opts.input_file);
  if (term_count == 0)
    error("Invalid or unrecognised file `%s'.", opts.input_file);
  finish_seqs();
  make_subseqs();
  build_prime_class_tables();
  build_legendre_tables(opts.cache_file);
  sieve_start = pmin;
  if (!factors_file_given)
    factors_file_name = "count_steps_factors.txt";
  checkpoint_file_name = "count_steps_checkpoint.txt";

  const sieve_hooks hooks = {start_clock, no_events, no_timers};
  sieve(hooks);
  double t = now() - search_start, cpu = cpu_now() - search_cpu_start;
  sieve_work w = sieve_work_done();
  uint64_t steps = w.baby_steps + w.giant_keys;
  printf("primes %" PRIu64 ", search %.3f s, %.0f primes/sec\n", w.primes, t, w.primes / t);
  printf("baby steps %" PRIu64 ", giant-step keys %" PRIu64 ", %.3f ns/step\n", w.baby_steps, w.giant_keys,
         t * 1e9 / (double)steps);
  // Processor time of every thread: on a busy machine the time a pinned run
  // was kept waiting is in the wall time above but not here.
  printf("search processor time %.3f s\n", cpu);
  free_sieve();
  return 0;
}
