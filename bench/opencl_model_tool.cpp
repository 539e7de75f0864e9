// The device search's own counts per prime, for a model of a GPU: the
// candidates the processor prepares for each prime of a window of a sieve
// file, and from the device's plan for a work-group size and a local memory
// size the 32-bit multiplies, local-memory accesses and global traffic each
// prime costs, with the share of work-items busy. No device is needed.
//
// Usage: opencl_model_tool FILE P0 P1 GROUP LOCAL_KB
#include <primesieve.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/engine_impl.h"
#include "engine/opencl_plan.h"
#include "sequences/abcd.h"

int main(int argc, char **argv)
{
  if (argc != 6) {
    fprintf(stderr, "usage: %s FILE P0 P1 GROUP LOCAL_KB\n", argv[0]);
    return 1;
  }
  uint64_t p0 = strtoull(argv[2], nullptr, 0), p1 = strtoull(argv[3], nullptr, 0), pmin = p0;
  uint32_t group = (uint32_t)strtoul(argv[4], nullptr, 0), local_kb = (uint32_t)strtoul(argv[5], nullptr, 0);
  sieve_tables t;
  run_error err;
  if (read_abcd_file(argv[1], pmin, t.seqs, err) == 0 || !finish_seqs(t.seqs, err) ||
      !make_subseqs(t.seqs, t.split, 0, err) || !build_legendre_tables(t.seqs, t.split, t.legendre, nullptr, err)) {
    fprintf(stderr, "%s\n", err.text);
    return 1;
  }
  engine_state<gen_arith> e;
  engine_settings settings;
  if (!setup_engine(e, t, method_names{"gen/8", "gen/8", "gen/8"}, settings, err)) {
    fprintf(stderr, "%s\n", err.text);
    return 1;
  }
  const uint32_t count = t.split.count;
  std::vector<uint64_t> primes_with(count + 1, 0);
  primesieve_iterator it;
  primesieve_init(&it);
  primesieve_jump_to(&it, p0, p1);
  uint64_t primes = 0;
  for (uint64_t p = primesieve_next_prime(&it); p <= p1; p = primesieve_next_prime(&it)) {
    primes++;
    uint64_t x = invmod(BASE, -1, p);
    uint16_t saved = gen_arith::mod_init(p);
    primes_with[prepare_candidates(e, x, p)]++;
    mod_fini(saved);
  }
  primesieve_free_iterator(&it);

  std::vector<device_steps> plan(count + 1);
  uint32_t bits_max = bucket_bits_for((uint64_t)local_kb * 1024);
  make_device_plan(plan.data(), e.bsgs_table, count, group, bits_max);
  uint32_t log_group = 0;
  while ((1u << log_group) < group)
    log_group++;
  double mul = 0, atomics = 0, stores = 0, reads16 = 0, global = 0, rounds = 0, busy = 0, cands = 0, baby = 0,
         keys = 0, cpu_baby = 0, cpu_keys = 0;
  for (uint32_t c = 1; c <= count; c++) {
    double n = (double)primes_with[c];
    if (n == 0)
      continue;
    const device_steps &d = plan[c];
    double b = d.baby, g = d.giant, k = (double)c * g, buckets = (double)(1u << d.bits);
    cands += n * c;
    baby += n * b;
    keys += n * k;
    cpu_baby += n * e.bsgs_table[c].baby;
    cpu_keys += n * c * e.bsgs_table[c].giant;
    mul += n * (15.0 * log_group * group + 17 * b + 17 * k);
    atomics += n * b;
    stores += n * (b + 4.25 * buckets + 5);
    reads16 += n * k;
    global += n * (8.0 * REC_WORDS + 8.0 * c + 16);
    double r = b / group + std::ceil((double)c / group) * g;
    rounds += n * r;
    busy += n * (b + k);
  }
  printf("%" PRIu64 " primes in [%" PRIu64 ", %" PRIu64 "], work-groups of %u, %u Kb local memory (tables of up "
         "to %u buckets)\n",
         primes, p0, p1, group, local_kb, 1u << bits_max);
  printf("per prime: %.1f candidates; device %.0f baby steps, %.0f giant-step keys (processor's plan %.0f, %.0f)\n",
         cands / primes, baby / primes, keys / primes, cpu_baby / primes, cpu_keys / primes);
  printf("per prime: %.0f 32-bit multiplies, %.0f local atomics, %.0f local 4-byte stores, %.0f local 16-byte "
         "reads, %.0f bytes of global traffic\n",
         mul / primes, atomics / primes, stores / primes, reads16 / primes, global / primes);
  printf("per prime: %.0f rounds of a work-group, %.0f%% of its items busy\n", rounds / primes,
         100.0 * busy / (rounds * group));
  release_engine(e);
  free_tables(t);
  return 0;
}
