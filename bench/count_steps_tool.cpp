// Sieves a range in-process exactly as tervin does and counts its work: the
// primes searched, the baby steps and the giant-step keys (keys multiplied
// and looked up, giant step 0 included). Prints them with the time of the
// search itself, so the whole-run benchmark can give a cost per step.
// Usage: count_steps_tool [tervin options] -i FILE -p P0 -P P1
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "common/globals.h"
#include "engine/engine_impl.h"
#include "engine/legendre.h"
#include "run/clocks.h"
#include "run/cpu.h"
#include "run/options.h"
#include "sequences/files.h"
#include "sequences/seqs.h"

static uint64_t prime_total;
static engine_state<gen_arith> gen_state;
static engine_state<amd_arith> amd_state;
static engine_state<sse2_arith> sse2_state;

static void count_gen(uint64_t p) { prime_total++; search_prime(gen_state, p); }
static void count_amd(uint64_t p) { prime_total++; search_prime(amd_state, p); }
static void count_sse2(uint64_t p) { prime_total++; search_prime(sse2_state, p); }

static double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

template <class A>
static void measure(engine_state<A> &e, prime_callback callback)
{
  setup_engine(e);  // the method timing stays out of the measured time
  double t0 = now();
  run_sieve(e, callback);
  double t = now() - t0;
  uint64_t steps = e.baby_step_total + e.giant_key_total;
  printf("primes %" PRIu64 ", search %.3f s, %.0f primes/sec\n", prime_total, t, prime_total / t);
  printf("baby steps %" PRIu64 ", giant-step keys %" PRIu64 ", %.3f ns/step\n", e.baby_step_total,
         e.giant_key_total, t * 1e9 / (double)steps);
  release_engine(e);
}

int main(int argc, char **argv)
{
  set_elapsed_seconds(0.0);  // as tervin's main does, for the stop report
  set_cpu_seconds(0.0);
  run_options opts;
  if (parse_options(argc, argv, opts) != 0)
    return 1;
  code_path = choose_code_path();
  set_cache_sizes(opts.l1_option, opts.l2_option);
  term_count = read_abcd_file(opts.input_file);
  if (term_count == 0)
    error("Invalid or unrecognised file `%s'.", opts.input_file);
  finish_seqs();
  build_legendre_tables(opts.cache_file);
  sieve_start = pmin;
  if (!factors_file_given)
    factors_file_name = "count_steps_factors.txt";
  checkpoint_file_name = "count_steps_checkpoint.txt";
  if (code_path == CODE_PATH_SSE2)
    measure(sse2_state, count_sse2);
  else if (code_path == CODE_PATH_AMD)
    measure(amd_state, count_amd);
  else
    measure(gen_state, count_gen);
  return 0;
}
