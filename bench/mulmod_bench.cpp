// Nanoseconds per element of every vector multiply-mod method, in place (the
// giant steps) and as a recurrence (the baby steps and the ladder), at the
// array sizes the search uses, beside a plain 128-bit multiply and %.
// Run: build with -DTERVIN_BENCH=ON, then ./mulmod_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"

namespace {

const uint64_t P = timing_moduli[0];
const uint64_t B = 1234567890123457ULL % P;

struct aligned_array {
  uint64_t *data;
  explicit aligned_array(size_t n) : data((uint64_t *)std::aligned_alloc(64, (n + 16) * 8 / 64 * 64 + 64))
  {
    uint64_t x = 1;
    for (size_t i = 0; i < n + 16; i++, x = (uint64_t)((unsigned __int128)x * 5 % P))
      data[i] = x;
  }
  ~aligned_array() { std::free(data); }
};

void per_element(benchmark::State &state, int64_t n)
{
  state.counters["per_element"] = benchmark::Counter((double)n, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

template <class A>
void bench_in_place(benchmark::State &state, mulmod_method method)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n);
  uint16_t saved = A::mod_init(P);
  A::mul_init(B);
  for (auto _ : state) {
    method.routine(x.data, x.data, n);
    benchmark::ClobberMemory();
  }
  mul_fini();
  mod_fini(saved);
  per_element(state, n);
}

template <class A>
void bench_recurrence(benchmark::State &state, mulmod_method method)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n + method.width);
  uint16_t saved = A::mod_init(P);
  A::mul_init(x.data[method.width]);  // 5^width, as the first elements are 5^i
  for (auto _ : state) {
    method.routine(x.data, x.data + method.width, n);
    benchmark::ClobberMemory();
  }
  mul_fini();
  mod_fini(saved);
  per_element(state, n);
}

void bench_reference_in_place(benchmark::State &state)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n);
  for (auto _ : state) {
    for (int32_t i = 0; i < n; i++)
      x.data[i] = (uint64_t)((unsigned __int128)x.data[i] * B % P);
    benchmark::ClobberMemory();
  }
  per_element(state, n);
}

void bench_reference_recurrence(benchmark::State &state)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n + 2);
  uint64_t b = x.data[2];
  for (auto _ : state) {
    for (int32_t i = 0; i < n; i++)
      x.data[i + 2] = (uint64_t)((unsigned __int128)x.data[i] * b % P);
    benchmark::ClobberMemory();
  }
  per_element(state, n);
}

template <class A>
void register_build(const char *build)
{
  for (uint32_t i = 0; i < A::method_count(); i++) {
    mulmod_method m = A::methods()[i];
    std::string name = std::string(build) + ":" + m.name;
    benchmark::RegisterBenchmark((name + "/in_place").c_str(), bench_in_place<A>, m)->RangeMultiplier(2)->Range(16, 32768);
    benchmark::RegisterBenchmark((name + "/recurrence").c_str(), bench_recurrence<A>, m)->RangeMultiplier(2)->Range(16, 32768);
  }
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("reference:int128/in_place", bench_reference_in_place)->RangeMultiplier(2)->Range(16, 32768);
  benchmark::RegisterBenchmark("reference:int128/recurrence", bench_reference_recurrence)->RangeMultiplier(2)->Range(16, 32768);
  register_build<gen_arith>("generic");
  register_build<sse2_arith>("sse2");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
