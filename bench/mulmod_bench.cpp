// Nanoseconds per element of every vector multiply-mod method, in place (the
// giant steps) and as a recurrence (the baby steps and the ladder), at the
// array sizes the search uses, beside a plain 128-bit multiply and %; and of
// every build's vec_powmod (the class test), vec_mulmod (the keys) and
// powmod. The x87 builds and the narrow AVX-512 one run at a modulus near
// 2.25e15, the AVX2 build near 1e15 (each build's first timing modulus) and
// again at 2^51 + 21 (where its general products balance their operands),
// the wide AVX-512 and AVX2 builds at 2^61 - 1, in their own range. The AVX2
// and AVX-512 builds run only where the processor has their instructions.
// The portable build's methods take the place of the x86 ones in that build.
// In every build, the general product of the portable arithmetic (a 2-by-1
// division with a precomputed reciprocal) is timed against Montgomery's, as
// a dependent chain and over independent elements ("general:").
// Run: build with -DTERVIN_BENCH=ON, then ./mulmod_bench (--benchmark_filter
// picks some, e.g. 'in_place/1024|recurrence/4096|vec_powmod|general').
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "arith/portable_ops.h"
#include "run/cpu.h"

namespace {

const uint64_t P = timing_moduli[0];
const uint64_t B = 1234567890123457ULL % P;

template <class A>
uint64_t modulus()
{
  if (A::code_path == CODE_PATH_AVX512W || A::code_path == CODE_PATH_AVX2W)
    return (1ULL << 61) - 1;
  return A::timing_table()[0];
}

// Powers 5^i mod p, the last entries spare room for rounded-up counts.
struct aligned_array {
  uint64_t *data;
  explicit aligned_array(size_t n, uint64_t p = P)
      : data((uint64_t *)std::aligned_alloc(64, (n + 40) * 8 / 64 * 64 + 64))
  {
    uint64_t x = 1;
    for (size_t i = 0; i < n + 40; i++, x = (uint64_t)((unsigned __int128)x * 5 % p))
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
void bench_in_place(benchmark::State &state, mulmod_method method, uint64_t p)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n, p);
  uint16_t saved = A::mod_init(p);
  A::mul_init(B % p);
  for (auto _ : state) {
    method.routine(x.data, x.data, n);
    benchmark::ClobberMemory();
  }
  A::mul_fini();
  A::mod_fini(saved);
  per_element(state, n);
}

template <class A>
void bench_recurrence(benchmark::State &state, mulmod_method method, uint64_t p)
{
  int32_t n = (int32_t)state.range(0);
  aligned_array x(n + method.width, p);
  uint16_t saved = A::mod_init(p);
  A::mul_init(x.data[method.width]);  // 5^width, as the first elements are 5^i
  for (auto _ : state) {
    method.routine(x.data, x.data + method.width, n);
    benchmark::ClobberMemory();
  }
  A::mul_fini();
  A::mod_fini(saved);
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

// The class test: n values raised to an exponent of about p/2 (its e is
// (p-1)/g, g dividing 720), per element.
template <class A>
void bench_vec_powmod(benchmark::State &state, uint64_t p)
{
  uint32_t n = (uint32_t)state.range(0);
  uint64_t e = (p - 1) / 2;
  aligned_array x(n, p), work(n, p);
  uint16_t saved = A::mod_init(p);
  for (auto _ : state) {
    std::copy(x.data, x.data + n + A::vec_powmod_step, work.data);
    A::vec_powmod(work.data, n, e, p);
    benchmark::ClobberMemory();
  }
  A::mod_fini(saved);
  per_element(state, n);
}

// The keys: n element-wise products, per element, the factors in runs of
// the second argument's length.
template <class A>
void bench_vec_mulmod(benchmark::State &state, uint64_t p)
{
  uint32_t n = (uint32_t)state.range(0), run = (uint32_t)state.range(1);
  aligned_array x(n, p), y(n, p);
  for (uint32_t i = 0; i < n; i++)  // the search's factors come in runs, one per sequence
    y.data[i] = y.data[1 + i / run];
  uint16_t saved = A::mod_init(p);
  for (auto _ : state) {
    A::vec_mulmod(x.data, y.data, n, p);
    benchmark::ClobberMemory();
  }
  A::mod_fini(saved);
  per_element(state, n);
}

// One power with an exponent of about p/2, per call.
template <class A>
void bench_powmod(benchmark::State &state, uint64_t p)
{
  uint64_t e = (p - 1) / 2, a = 12345;
  uint16_t saved = A::mod_init(p);
  for (auto _ : state) {
    a = A::powmod(a, e, p) | 2;  // each call waits for the last
    benchmark::DoNotOptimize(a);
  }
  A::mod_fini(saved);
}

// Montgomery's product for the comparison: R = 2^64, residues of the
// Montgomery form x*R mod p. A plain product (plain operands and result, as
// the search's general products are) takes two reductions, the second by
// R^2 mod p; a product of two operands already in the form takes one.
struct montgomery {
  uint64_t p, neg_inv, r2;
  explicit montgomery(uint64_t m) : p(m)
  {
    uint64_t inv = m;  // Newton: correct to 3, 6, 12, 24, 48, 96 bits
    for (int i = 0; i < 5; i++)
      inv *= 2 - m * inv;
    neg_inv = 0 - inv;
    uint64_t r = (0 - m) % m;  // R mod p
    r2 = (uint64_t)((port_u128)r * r % m);
  }
  uint64_t reduce(port_u128 t) const  // t < p*R
  {
    uint64_t q = (uint64_t)t * neg_inv;
    uint64_t u = (uint64_t)((t + (port_u128)q * p) >> 64);
    return u >= p ? u - p : u;
  }
  uint64_t plain(uint64_t a, uint64_t b) const { return reduce((port_u128)reduce((port_u128)a * b) * r2); }
  uint64_t in_form(uint64_t a, uint64_t b) const { return reduce((port_u128)a * b); }
};

enum general_kind { RECIPROCAL, MONTGOMERY_PLAIN, MONTGOMERY_IN_FORM };

template <general_kind K>
uint64_t general_product(uint64_t a, uint64_t b, uint64_t p, uint64_t v, const montgomery &m)
{
  if constexpr (K == RECIPROCAL)
    return port_reduce((port_u128)a * b, p, v);
  else if constexpr (K == MONTGOMERY_PLAIN)
    return m.plain(a, b);
  else
    return m.in_form(a, b);
}

// x = x*y mod p, each product waiting for the last; per product.
template <general_kind K>
void bench_general_chain(benchmark::State &state)
{
  const uint64_t p = (1ULL << 62) - 57, v = port_reciprocal(p);  // a prime
  montgomery m(p);
  uint64_t x = 1234567, y = 987654321987;
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++)
      x = general_product<K>(x, y, p, v, m);
    benchmark::DoNotOptimize(x);
  }
  per_element(state, 1024);
}

// X[i] = X[i]*Y[i] mod p over 1024 independent elements (the keys of the
// candidates, the class test); per product.
template <general_kind K>
void bench_general_independent(benchmark::State &state)
{
  const uint64_t p = (1ULL << 62) - 57, v = port_reciprocal(p);
  montgomery m(p);
  aligned_array x(1024, p), y(1024, p);
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++)
      x.data[i] = general_product<K>(x.data[i], y.data[1023 - i], p, v, m);
    benchmark::ClobberMemory();
  }
  per_element(state, 1024);
}

// Every benchmark of build A at modulus p (by default its own, above).
template <class A>
void register_build(const char *build, uint64_t p = modulus<A>())
{
  for (uint32_t i = 0; i < A::method_count(); i++) {
    mulmod_method m = A::methods()[i];
    std::string name = std::string(build) + ":" + m.name;
    benchmark::RegisterBenchmark((name + "/in_place").c_str(), bench_in_place<A>, m, p)->RangeMultiplier(2)->Range(16, 32768);
    benchmark::RegisterBenchmark((name + "/recurrence").c_str(), bench_recurrence<A>, m, p)->RangeMultiplier(2)->Range(16, 32768);
  }
  std::string name = std::string(build) + ":";
  benchmark::RegisterBenchmark((name + "vec_powmod").c_str(), bench_vec_powmod<A>, p)->Arg(16)->Arg(50)->Arg(200);
  benchmark::RegisterBenchmark((name + "vec_mulmod").c_str(), bench_vec_mulmod<A>, p)
      ->Args({50, 1})
      ->Args({1000, 1})
      ->Args({1000, 8});
  benchmark::RegisterBenchmark((name + "powmod").c_str(), bench_powmod<A>, p);
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("reference:int128/in_place", bench_reference_in_place)->RangeMultiplier(2)->Range(16, 32768);
  benchmark::RegisterBenchmark("reference:int128/recurrence", bench_reference_recurrence)->RangeMultiplier(2)->Range(16, 32768);
  register_build<port_arith>("portable");
#ifdef TERVIN_X86
  register_build<gen_arith>("generic");
  register_build<sse2_arith>("sse2");
  if (has_avx2_fma()) {
    register_build<avx2_arith>("avx2");
    // From 2^50 on its general products balance their operands.
    register_build<avx2_arith>("avx2@2^51", (1ULL << 51) + 21);
    register_build<avx2w_arith>("avx2w");
  }
  if (has_avx512_ifma()) {
    register_build<avx512_arith>("avx512");
    register_build<avx512w_arith>("avx512w");
  }
#endif
  benchmark::RegisterBenchmark("general:reciprocal/chain", bench_general_chain<RECIPROCAL>);
  benchmark::RegisterBenchmark("general:montgomery_plain/chain", bench_general_chain<MONTGOMERY_PLAIN>);
  benchmark::RegisterBenchmark("general:montgomery_in_form/chain", bench_general_chain<MONTGOMERY_IN_FORM>);
  benchmark::RegisterBenchmark("general:reciprocal/independent", bench_general_independent<RECIPROCAL>);
  benchmark::RegisterBenchmark("general:montgomery_plain/independent", bench_general_independent<MONTGOMERY_PLAIN>);
  benchmark::RegisterBenchmark("general:montgomery_in_form/independent", bench_general_independent<MONTGOMERY_IN_FORM>);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
