// Reference arithmetic for the arith tests, on top of the shared one of
// tests/reference.h: seeded moduli per build and a context guard.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "build_list.h"
#include "reference_arith.h"

// Largest prime below limit, or a random one in [limit/2, limit).
inline uint64_t prime_below(uint64_t limit)
{
  uint64_t n = (limit - 1) | 1;
  while (!ref_is_prime(n))
    n -= 2;
  return n;
}

inline uint64_t random_prime_below(std::mt19937_64 &rng, uint64_t limit)
{
  return prime_below(limit / 2 + rng() % (limit / 2));
}

// A random prime within x/16 of x on either side.
inline uint64_t random_prime_near(std::mt19937_64 &rng, uint64_t x)
{
  return prime_below(x - x / 16 + rng() % (x / 8));
}

// Seed of the random cases: TERVIN_TEST_SEED if set, else a fixed value.
// Tests print it through SCOPED_TRACE so a failure can be replayed.
inline uint64_t test_seed()
{
  const char *s = std::getenv("TERVIN_TEST_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : 20240531;
}

inline std::string seed_note(uint64_t seed)
{
  return "seed " + std::to_string(seed) + " (replay with TERVIN_TEST_SEED)";
}

// The moduli every operation is checked on: the timing moduli, small
// primes, and primes just below and at random below 2^62, 2^40 and 2^32.
inline std::vector<uint64_t> test_moduli(std::mt19937_64 &rng)
{
  std::vector<uint64_t> m(timing_moduli, timing_moduli + TIMING_MODULUS_COUNT);
  for (uint64_t p : {7ULL, 11ULL, 13ULL})
    m.push_back(p);
  for (int bits : {62, 40, 32}) {
    m.push_back(prime_below(1ULL << bits));
    m.push_back(random_prime_below(rng, 1ULL << bits));
  }
  return m;
}

// Build A's bound on p (exclusive) and its timing moduli.
template <class A>
constexpr uint64_t modulus_limit()
{
  if (A::code_path == CODE_PATH_AVX2)
    return AVX2_MODULUS_LIMIT;
  if (A::code_path == CODE_PATH_AVX2W)
    return AVX2W_MODULUS_LIMIT;
  return A::code_path == CODE_PATH_AVX512 ? AVX512_MODULUS_LIMIT : 1ULL << 62;
}

template <class A>
const uint64_t *build_timing_moduli()
{
  return A::timing_table();
}

// The moduli of build A: those above for the x87 builds; for the AVX2 and
// the narrow AVX-512 build its timing moduli, small primes, the largest odd
// modulus allowed and the largest prime below the bound, and primes near
// 2^40, 10^13 and 2^32. The AVX-512 builds (whose Montgomery products need
// odd moduli) add the largest primes below 2^50 and around 2^52; the AVX2
// build the primes next to 2^50, where its general products start to
// balance their operands, and a random one near it; the wide AVX2 build the
// primes next to 2^50 and 2^52, random ones near 2^50, 2^52 and 2^62, and
// the largest odd modulus below its bound.
template <class A>
std::vector<uint64_t> build_test_moduli(std::mt19937_64 &rng)
{
  const bool avx512 = A::code_path == CODE_PATH_AVX512 || A::code_path == CODE_PATH_AVX512W;
  std::vector<uint64_t> m;
  if (A::code_path != CODE_PATH_AVX2 && A::code_path != CODE_PATH_AVX512) {
    m = test_moduli(rng);
  } else {
    const uint64_t limit = modulus_limit<A>();
    m.assign(build_timing_moduli<A>(), build_timing_moduli<A>() + TIMING_MODULUS_COUNT);
    for (uint64_t p : {uint64_t(7), uint64_t(11), uint64_t(13), limit - 1, prime_below(limit)})
      m.push_back(p);
    m.push_back(random_prime_below(rng, limit));
    for (uint64_t near : {uint64_t(1) << 40, uint64_t(10000000000000), uint64_t(1) << 32}) {
      m.push_back(prime_below(near));
      m.push_back(prime_below(near + near / 1000));
    }
  }
  if (A::code_path == CODE_PATH_AVX2) {
    // Both sides of the bound from which the general products balance.
    uint64_t above = AVX2_NARROW_LIMIT + 1;
    while (!ref_is_prime(above))
      above += 2;
    m.push_back(prime_below(AVX2_NARROW_LIMIT));
    m.push_back(above);
    m.push_back(random_prime_near(rng, AVX2_NARROW_LIMIT));
  }
  if (avx512) {
    m.push_back(prime_below(AVX2_NARROW_LIMIT));
    if (A::code_path == CODE_PATH_AVX512W) {
      uint64_t above = AVX512_MODULUS_LIMIT + 1;
      while (!ref_is_prime(above))
        above += 2;
      m.push_back(prime_below(AVX512_MODULUS_LIMIT));
      m.push_back(above);
      m.push_back(AVX512W_MODULUS_LIMIT - 1);
    }
  }
  if (A::code_path == CODE_PATH_AVX2W) {
    for (int bits : {50, 52}) {
      uint64_t above = (1ULL << bits) + 1;
      while (!ref_is_prime(above))
        above += 2;
      m.push_back(prime_below(1ULL << bits));
      m.push_back(above);
    }
    m.push_back(random_prime_near(rng, 1ULL << 50));
    m.push_back(random_prime_near(rng, 1ULL << 52));
    m.push_back(prime_below((1ULL << 62) - rng() % (1ULL << 58)));
    m.push_back(AVX2W_MODULUS_LIMIT - 1);
  }
  return m;
}

// Skips a test of build A on a processor that cannot run it. The lane
// models run everywhere.
#define SKIP_UNLESS_BUILD_RUNS(A)                                                                      \
  do {                                                                                                 \
    if ((A::code_path == CODE_PATH_AVX2 || A::code_path == CODE_PATH_AVX2W) && !is_lane_model<A> &&   \
        avx2_unavailable() != nullptr)                                                                 \
      GTEST_SKIP() << avx2_unavailable() << " (the same kernels are tested on their model)";           \
    if ((A::code_path == CODE_PATH_AVX512 || A::code_path == CODE_PATH_AVX512W) && !is_lane_model<A> && \
        avx512_unavailable() != nullptr)                                                               \
      GTEST_SKIP() << avx512_unavailable() << " (the same kernels are tested on its model)";          \
  } while (0)

// Operands 0, 1, p-1, random ones below p and the digit edges below p.
inline std::vector<uint64_t> test_operands(std::mt19937_64 &rng, uint64_t p, int random_count)
{
  std::vector<uint64_t> v = {0, 1, p - 1, p - 2, p / 2, (p + 1) / 2};
  for (int i = 0; i < random_count; i++)
    v.push_back(rng() % p);
  // The edges of 52-bit digits, where the AVX-512 kernels split operands.
  const uint64_t digit = 1ULL << 52, top = p >> 52 << 52;
  for (uint64_t e : {digit - 1, digit, digit + 1, top, top - 1, top + 1, digit * 3 - 1})
    if (e < p)
      v.push_back(e);
  return v;
}

// Whether build A keeps the shared context (arith.h) as its own, so that the
// generic forms (powmod, vec_powmod, mulmod) run inside A's context: every
// x86 build does, and every build without the x86 arithmetic; the portable
// one on x86-64 has a context of its own.
template <class A>
constexpr bool keeps_shared_context()
{
#ifdef TERVIN_X86
  return !std::is_same_v<typename A::scalar, port_scalar>;
#else
  return true;
#endif
}

// Opens the shared context for p where build A does not keep it, as a
// factor check does, and closes it again.
template <class A>
struct shared_context_guard {
  bool opened = !keeps_shared_context<A>();
  uint16_t saved = 0;
  explicit shared_context_guard(uint64_t p)
  {
    if (opened)
      saved = mod_init_scalar(p);
  }
  ~shared_context_guard()
  {
    if (opened)
      mod_fini(saved);
  }
};

// Opens a context of build A for p and closes it again.
template <class A>
struct context_guard {
  uint16_t saved;
  explicit context_guard(uint64_t p) : saved(A::mod_init(p)) {}
  ~context_guard() { A::mod_fini(saved); }
};
