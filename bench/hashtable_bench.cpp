// Nanoseconds per entry of build_hashtable, branchy and branch-free inserts
// beside the form build_hashtable picks, over the table sizes and densities
// of real searches (4096 baby steps in 16384 slots, 20417 and 32766 in
// 32768; 7454, 16334 and 32766 in a head sized from the caches) and a sweep
// of densities around the switch-over. Keys are random
// residues, as baby steps look to the hash.
// Run: build with -DTERVIN_BENCH=ON, then ./hashtable_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/globals.h"
#include "engine/hashtable.h"

namespace {

typedef uint32_t (*build_fn)(hashtable &, uint32_t);

// A table of `slots' head slots (forced size) holding `entries' random keys;
// slots 0: sized as without -H, for a 32 Kb L1 and a 512 Kb L2 (up to 65536
// slots, and a build uses the part of the head its count needs).
struct bench_table {
  hashtable h;
  bench_table(uint32_t entries, uint32_t slots)
  {
    engine_settings settings;
    settings.hashtable_bytes = 2 * slots;
    settings.l1_cache_kb = 32;
    settings.l2_cache_kb = 512;
    run_error err;
    if (!init_hashtable(h, entries, 720, settings, err))
      report_error(err);
    std::mt19937_64 rng(entries * 65537ULL + slots);
    for (uint32_t j = 0; j < entries; j++)
      h.hash_keys[j] = rng() >> 14;  // residues below 2^50
  }
  ~bench_table() { free_hashtable(h); }
};

// New keys for every build, as each prime brings its own: with the same keys
// each time the branch predictor learns the run of empty and occupied slots
// and the branchy form looks far better than it is. The keys are remixed by
// a xorshift, whose cost (bench_remix) is part of every figure.
void remix(hashtable &h, uint32_t entries)
{
  for (uint32_t j = 0; j < entries; j++) {
    uint64_t k = h.hash_keys[j];
    h.hash_keys[j] = (k ^ (k >> 17) ^ (k << 9)) & ((1ULL << 50) - 1);
  }
}

void per_entry(benchmark::State &state, uint32_t entries, uint32_t slots)
{
  state.counters["per_entry"] = benchmark::Counter((double)entries, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
  state.counters["density"] = (double)entries / slots;
}

void bench_build(benchmark::State &state, build_fn build)
{
  uint32_t entries = (uint32_t)state.range(0), slots = (uint32_t)state.range(1);
  bench_table t(entries, slots);
  for (auto _ : state) {
    remix(t.h, entries);
    benchmark::DoNotOptimize(build(t.h, entries));
    benchmark::ClobberMemory();
  }
  per_entry(state, entries, build_slots(t.h, entries));
}

void bench_remix(benchmark::State &state)
{
  uint32_t entries = (uint32_t)state.range(0), slots = (uint32_t)state.range(1);
  bench_table t(entries, slots);
  for (auto _ : state) {
    remix(t.h, entries);
    benchmark::ClobberMemory();
  }
  per_entry(state, entries, build_slots(t.h, entries));
}

void sizes(benchmark::internal::Benchmark *b)
{
  b->Args({4096, 16384})->Args({20417, 32768})->Args({32766, 32768});
  b->Args({7454, 0})->Args({16334, 0})->Args({32766, 0});  // sized from the caches
  for (uint32_t slots : {2048u, 8192u, 32768u})
    for (double density : {0.05, 0.1, 0.125, 0.15, 0.175, 0.2, 0.3, 0.4, 0.6})
      b->Args({(int64_t)(density * slots), slots});
}

}  // namespace

BENCHMARK_CAPTURE(bench_build, branchy, build_hashtable_branchy)->Apply(sizes);
BENCHMARK_CAPTURE(bench_build, branch_free, build_hashtable_branch_free)->Apply(sizes);
BENCHMARK_CAPTURE(bench_build, chosen, build_hashtable)->Apply(sizes);
BENCHMARK(bench_remix)->Apply(sizes);
BENCHMARK_MAIN();
