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
struct search_clocks {
  double start = 0, cpu_start = 0;
};
static void start_clock(void *ctx)
{
  search_clocks &c = *(search_clocks *)ctx;
  c.start = now();
  c.cpu_start = cpu_now();
}
static stop_reason no_events(void *, uint64_t)
{
  events_pending = 0;
  return STOP_NONE;
}
static void no_timers(void *) {}

int main(int argc, char **argv)
{
  run_config opts;
  option_error bad;
  int parsed = parse_options(argc, argv, opts, bad);
  if (parsed == OPTIONS_BAD_ARGUMENT)
    error("%s", bad.message);
  if (parsed != OPTIONS_OK)
    return 1;
  configure_console(opts);
  sieve_job job;
  job.code_path = choose_code_path(opts.paths).path;
  job.settings = engine_settings_from(opts);
  set_cache_sizes(job.settings, opts.l1_option, opts.l2_option);
  job.threads = opts.threads < 0 ? 1 : opts.threads == 0 ? online_cpu_count() : (uint32_t)opts.threads;
  uint64_t pmin = opts.pmin;
  sieve_tables tables;
  run_error failure;
  if (read_abcd_file(opts.input_file, pmin, tables.seqs, failure) == 0) {
    if (failure.set)
      report_error(failure);
    error("Invalid or unrecognised file `%s'.", opts.input_file);
  }
  if (!finish_seqs(tables.seqs, failure) || !make_subseqs(tables.seqs, tables.split, opts.subseq_Q, failure) ||
      !build_legendre_tables(tables.seqs, tables.split, tables.legendre, opts.cache_file, failure))
    report_error(failure);
  factor_output out;
  out.factors_file = opts.factors_file != nullptr ? opts.factors_file : "count_steps_factors.txt";
  out.duplicates_file = opts.duplicates_file;
  out.quiet = opts.quiet;
  job.methods = method_names{opts.baby_method, opts.giant_method, opts.ladder_method};
  job.tables = &tables;
  job.first = pmin;
  job.last = opts.pmax;
  job.out = &out;

  search_clocks clocks;
  const sieve_hooks hooks = {&clocks, start_clock, no_events, no_timers};
  sieve_engines *engines = make_engines();
  if (sieve(*engines, job, hooks).outcome == SIEVE_FAILED)
    report_error(out.error);
  double t = now() - clocks.start, cpu = cpu_now() - clocks.cpu_start;
  sieve_work w = sieve_work_done(*engines);
  uint64_t steps = w.baby_steps + w.giant_keys;
  printf("primes %" PRIu64 ", search %.3f s, %.0f primes/sec\n", w.primes, t, w.primes / t);
  printf("baby steps %" PRIu64 ", giant-step keys %" PRIu64 ", %.3f ns/step\n", w.baby_steps, w.giant_keys,
         t * 1e9 / (double)steps);
  // Processor time of every thread: on a busy machine the time a pinned run
  // was kept waiting is in the wall time above but not here.
  printf("search processor time %.3f s\n", cpu);
  free_engines(engines);
  free_tables(tables);
  free_factor_files(out.files);
  return 0;
}
