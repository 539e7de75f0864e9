// The arithmetic context and the scalar operations of every build against
// 128-bit reference arithmetic, and the context's control word and nesting.
#include "arith/arith.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "arith/mulmod_methods.h"
#include "arith/reference.h"
#include "build_list.h"

namespace {

#ifndef TERVIN_X86
uint16_t fpu_cw() { return 0; }  // no control word: the checks of it hold trivially
#else
uint16_t fpu_cw()
{
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void set_fpu_cw(uint16_t cw) { __asm__ volatile("fldcw %0" ::"m"(cw)); }
#endif

// What a test sees of build A's context: the recorded modulus and
// multiplier, the top of the stack and its depth. The portable build keeps a
// context of its own; every other build keeps the x87 one.
template <class A>
struct context_view {
  static constexpr bool portable = std::is_same_v<A, port_arith>;
#ifdef TERVIN_X86
  static uint64_t mod() { return portable ? port_ctx.mod : arith_ctx.mod[0]; }
  static uint64_t mul() { return portable ? port_ctx.mul : arith_ctx.mul[0]; }
  static int depth() { return portable ? port_ctx.depth : arith_ctx.depth; }
  static auto top()
  {
    if constexpr (portable)
      return port_top();
    else
      return arith_top();
  }
#else
  static uint64_t mod() { return port_ctx.mod; }
  static uint64_t mul() { return port_ctx.mul; }
  static int depth() { return port_ctx.depth; }
  static uint64_t top() { return port_top(); }
#endif
};

// Every case of one build: mulmod, sqrmod and powmod on all test moduli.
template <class A>
class ArithBuild : public ::testing::Test {
protected:
  void SetUp() override { SKIP_UNLESS_BUILD_RUNS(A); }
};

TYPED_TEST_SUITE(ArithBuild, build_policies);

TYPED_TEST(ArithBuild, mulmod_and_sqrmod_match_reference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    SCOPED_TRACE(p);
    context_guard<TypeParam> ctx(p);
    std::vector<uint64_t> ops = test_operands(rng, p, 40);
    for (uint64_t a : ops) {
      ASSERT_EQ(TypeParam::mulmod(a, a, p), ref_mulmod(a, a, p)) << "a=" << a;
      for (uint64_t b : ops)
        ASSERT_EQ(TypeParam::mulmod(a, b, p), ref_mulmod(a, b, p)) << "a=" << a << " b=" << b;
    }
  }
}

// The keys of the candidates: element-wise products, every count from 0 to
// 40 (whole vectors and the tail), operands near p included; the factors
// distinct, and in runs of equal ones (the candidates of one sequence share
// theirs), 0 among them.
TYPED_TEST(ArithBuild, vec_mulmod_multiplies_element_by_element)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    SCOPED_TRACE(p);
    context_guard<TypeParam> ctx(p);
    std::vector<uint64_t> a = test_operands(rng, p, 41), distinct = test_operands(rng, p, 41);
    std::reverse(distinct.begin(), distinct.end());
    std::vector<uint64_t> runs(distinct.size());
    for (size_t i = 0; i < runs.size(); i++)
      runs[i] = distinct[(i / 3) % 5 * 7 % distinct.size()];
    runs[4] = runs[5] = 0;
    for (const std::vector<uint64_t> &b : {distinct, runs})
      for (uint32_t n = 0; n <= 40; n++) {
        std::vector<uint64_t> x(a.begin(), a.begin() + n + 1);
        TypeParam::vec_mulmod(x.data(), b.data(), n, p);
        for (uint32_t i = 0; i < n; i++)
          ASSERT_EQ(x[i], ref_mulmod(a[i], b[i], p)) << "n=" << n << " i=" << i << " b=" << b[i];
        EXPECT_EQ(x[n], a[n]) << "n=" << n << ": the element past the count was written";
      }
  }
}

TYPED_TEST(ArithBuild, square_of_minus_one_at_the_bound_is_one)
{
  const uint64_t limit = modulus_limit<TypeParam>();
  for (uint64_t p : std::vector<uint64_t>{prime_below(limit), limit - 1}) {
    context_guard<TypeParam> ctx(p);
    EXPECT_EQ(TypeParam::mulmod(p - 1, p - 1, p), 1u);
    EXPECT_EQ(TypeParam::powmod(p - 1, 2, p), 1u);
  }
}

TYPED_TEST(ArithBuild, powmod_matches_reference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    SCOPED_TRACE(p);
    context_guard<TypeParam> ctx(p);
    std::vector<uint64_t> exps = {0, 1, 2, 3, p - 1, p - 2, 1ULL << 32, (1ULL << 32) - 1, ~0ULL};
    for (int i = 0; i < 8; i++)
      exps.push_back(rng());
    for (uint64_t a : test_operands(rng, p, 8))
      for (uint64_t e : exps) {
        ASSERT_EQ(TypeParam::powmod(a, e, p), ref_powmod(a, e, p)) << "a=" << a << " e=" << e;
        shared_context_guard<TypeParam> shared(p);
        ASSERT_EQ(powmod(a, e, p), ref_powmod(a, e, p)) << "generic, a=" << a << " e=" << e;
      }
  }
}

TYPED_TEST(ArithBuild, powmod_of_exponent_zero_is_one)
{
  for (uint64_t p : std::vector<uint64_t>{7ULL, build_timing_moduli<TypeParam>()[0], prime_below(modulus_limit<TypeParam>())}) {
    context_guard<TypeParam> ctx(p);
    // Operands have to be below p for the exponent-one check to expect a itself; 5 still fits
    // under the smallest modulus, 7. Zero is included because 0^0 must give 1 here.
    for (uint64_t a : std::vector<uint64_t>{0ULL, 1ULL, 5ULL, p - 1}) {
      EXPECT_EQ(TypeParam::powmod(a, 0, p), 1u);
      EXPECT_EQ(TypeParam::powmod(a, 1, p), a);
    }
  }
}

// X[i]^e for the build's own vec_powmod and the generic one, with counts that
// end mid-step and span more than one internal block; elements past n
// rounded up to the build's step stay untouched.
TYPED_TEST(ArithBuild, vec_powmod_matches_reference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  const uint64_t SENTINEL = 0x5A5A5A5A5A5A5A5AULL;
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    SCOPED_TRACE(p);
    context_guard<TypeParam> ctx(p);
    for (uint64_t e : std::vector<uint64_t>{1ULL, 2ULL, 3ULL, 1ULL << 32, (1ULL << 32) + 5, rng(), rng() >> 40, p - 1}) {
      for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 15u, 16u, 17u, 40u, 256u, 257u, 601u}) {
        for (int own = 0; own < 2; own++) {
          SCOPED_TRACE(testing::Message() << "e=" << e << " n=" << n << (own ? " build" : " generic"));
          uint32_t step = own ? TypeParam::vec_powmod_step : 2;
          uint32_t rounded = (n + step - 1) / step * step;
          std::vector<uint64_t> x(rounded + 8, SENTINEL), in(rounded);
          for (uint32_t i = 0; i < rounded; i++)
            in[i] = x[i] = i < 3 ? test_operands(rng, p, 0)[i] : rng() % p;
          if (own) {
            TypeParam::vec_powmod(x.data(), n, e, p);
          } else {
            shared_context_guard<TypeParam> shared(p);
            vec_powmod(x.data(), n, e, p);
          }
          for (uint32_t i = 0; i < n; i++)
            ASSERT_EQ(x[i], ref_powmod(in[i], e, p)) << "i=" << i;
          for (uint32_t i = rounded; i < x.size(); i++)
            ASSERT_EQ(x[i], SENTINEL) << "written beyond the rounded count at " << i;
        }
      }
    }
  }
}

TYPED_TEST(ArithBuild, vec_powmod_exponent_one_leaves_values)
{
  uint64_t p = build_timing_moduli<TypeParam>()[3];
  context_guard<TypeParam> ctx(p);
  std::vector<uint64_t> x = {0, 1, 2, p - 1, 12345, 67890, 5, 6};
  std::vector<uint64_t> before = x;
  // Counts 7 of 8 elements, leaving room for a step of 2 or 4 to round up. The whole vector is
  // compared, since x^1 = x holds for the eighth element whether or not it is processed.
  TypeParam::vec_powmod(x.data(), 7, 1, p);
  EXPECT_EQ(x, before);
}

// The recorded modulus and multiplier; the SSE2 forms carry both lanes and
// the high halves, lane 0 doubling as the one-value form.
TYPED_TEST(ArithBuild, init_records_modulus_and_multiplier)
{
  uint64_t p = prime_below(modulus_limit<TypeParam>()), b = p - 12345;
  context_guard<TypeParam> ctx(p);
  TypeParam::mul_init(b);
  using view = context_view<TypeParam>;
  EXPECT_EQ(view::mod(), p);
  EXPECT_EQ(view::mul(), b);
  if constexpr (view::portable) {
    // Shoup's quotient of the multiplier, exactly floor(b*2^64/p).
    EXPECT_EQ(view::top(), (uint64_t)(((unsigned __int128)b << 64) / p));
  } else {
#ifdef TERVIN_X86
    if (TypeParam::code_path == CODE_PATH_AVX2) {
      EXPECT_EQ(arith_ctx.dbl_p, (double)p);
      EXPECT_EQ(arith_ctx.dbl_inv_p, 1.0 / (double)p);
      EXPECT_EQ(arith_ctx.dbl_b, -12345.0);  // balanced: b - p
      EXPECT_EQ(arith_ctx.dbl_b_over_p, -12345.0 / (double)p);
      TypeParam::mul_fini();
      TypeParam::mul_init(12345);
      EXPECT_EQ(arith_ctx.dbl_b, 12345.0);
      EXPECT_EQ(arith_ctx.dbl_b_over_p, 12345.0 / (double)p);
      TypeParam::mul_fini();
      TypeParam::mul_init(b);
    }
    if (TypeParam::code_path != CODE_PATH_INTEL && TypeParam::code_path != CODE_PATH_AMD) {
      EXPECT_EQ(arith_ctx.mod[1], p);
      EXPECT_EQ(arith_ctx.mod_hi[0], p >> 32);
      EXPECT_EQ(arith_ctx.mod_hi[1], p >> 32);
      EXPECT_EQ(arith_ctx.mul[1], b);
      EXPECT_EQ(arith_ctx.mul_hi[0], b >> 32);
      EXPECT_EQ(arith_ctx.mul_hi[1], b >> 32);
      for (const void *v : {(const void *)arith_ctx.mod, (const void *)arith_ctx.mod_hi,
                            (const void *)arith_ctx.mul, (const void *)arith_ctx.mul_hi})
        EXPECT_EQ((uintptr_t)v % 16, 0u);
    }
#endif
  }
  TypeParam::mul_fini();
}

// The engine's context with a multiplier, and a factor check opening a
// scalar context for another modulus on top of it.
TYPED_TEST(ArithBuild, nested_scalar_context_leaves_outer_intact)
{
  uint64_t p = build_timing_moduli<TypeParam>()[0], b = 987654321012345ULL % p, p2 = prime_below(1ULL << 62);
  uint16_t before = fpu_cw();
  uint16_t outer = TypeParam::mod_init(p);
  using view = context_view<TypeParam>;
  auto inv_p = view::top();
  TypeParam::mul_init(b);
  auto b_over_p = view::top();
  int depth = view::depth();
  uint16_t mode = fpu_cw();

  uint16_t inner = mod_init_scalar(p2);
  EXPECT_EQ(powmod(5, p2 - 1, p2), 1u);
  EXPECT_EQ(mulmod(p2 - 1, p2 - 3, p2), 3u);
  mod_fini(inner);

  EXPECT_EQ(view::depth(), depth);
  EXPECT_EQ(view::top(), b_over_p);
  EXPECT_EQ(view::mod(), p);
  EXPECT_EQ(view::mul(), b);
  EXPECT_EQ(fpu_cw(), mode);
  uint64_t x[8] = {1, 2, p - 1, 0};  // room for the widest step
  TypeParam::methods()[0].routine(x, x, 4);
  EXPECT_EQ(x[0], b);
  EXPECT_EQ(x[1], ref_mulmod(2, b, p));
  EXPECT_EQ(x[2], p - b);
  EXPECT_EQ(x[3], 0u);
  TypeParam::mul_fini();
  EXPECT_EQ(view::top(), inv_p);
  EXPECT_EQ(TypeParam::mulmod(p - 1, p - 1, p), 1u);
  TypeParam::mod_fini(outer);
  EXPECT_EQ(fpu_cw(), before);
}

TEST(FpuMode, init_sets_precision_and_rounding)
{
#ifndef TERVIN_X86
  GTEST_SKIP() << X86_ONLY;
#else
  uint16_t before = fpu_cw();
  uint16_t saved = mod_init_scalar(13);
  EXPECT_EQ(saved, before);
  EXPECT_EQ(fpu_cw() & 0x0F00, 0x0F00);
  EXPECT_EQ(fpu_cw() & ~0x0F00, before & ~0x0F00);
  mod_fini(saved);
  EXPECT_EQ(fpu_cw(), before);
#endif
}

// mod_fini puts back bits 8-11 from the saved word and keeps every other bit
// as it is at that moment.
TEST(FpuMode, fini_restores_only_precision_and_rounding)
{
#ifndef TERVIN_X86
  GTEST_SKIP() << X86_ONLY;
#else
  uint16_t original = fpu_cw();
  // 53-bit precision, round to nearest, all exceptions masked.
  uint16_t start = (uint16_t)((original & 0xF0FF) | 0x0200);
  set_fpu_cw(start);
  uint16_t saved = gen_arith::mod_init(timing_moduli[1]);
  EXPECT_EQ(saved, start);
  uint16_t changed = (uint16_t)(fpu_cw() ^ 0x1000);  // toggle the infinity-control bit
  set_fpu_cw(changed);
  mod_fini(saved);
  uint16_t after = fpu_cw();
  set_fpu_cw(original);
  EXPECT_EQ(after & 0x0F00, start & 0x0F00);
  EXPECT_EQ(after & 0xF0FF, changed & 0xF0FF);
#endif
}

// With sign -1 the expected value is the inverse of a, with +1 its negative. For a = 5 and p = 7
// these are 3, as 15 = 1 mod 7, and 4, as 20 = -1 mod 7.
struct invmod_case {
  uint32_t a;
  int32_t sign;
  uint64_t p, expected;
};

TEST(Invmod, small_moduli)
{
  // The case 5 mod 3 has a above p, which the randomized test below skips.
  const invmod_case cases[] = {
      {5, -1, 7, 3}, {5, +1, 7, 4}, {5, -1, 11, 9}, {5, +1, 11, 2},
      {5, -1, 13, 8}, {5, -1, 3, 2}, {2, -1, 7, 4}, {3, +1, 7, 2},
  };
  for (const invmod_case &c : cases)
    EXPECT_EQ(invmod(c.a, c.sign, c.p), c.expected) << c.a << "^-1 mod " << c.p << " sign " << c.sign;
}

// Every path of the quotient loop: small quotients by subtraction, larger
// ones by division.
TEST(Invmod, matches_reference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> moduli = test_moduli(rng);
  // The shift runs from 20 to 62, spreading the extra primes over bounds from 2^20 to 2^62.
  for (int i = 0; i < 20; i++)
    moduli.push_back(random_prime_below(rng, 1ULL << (20 + rng() % 43)));
  for (uint64_t p : moduli) {
    std::vector<uint32_t> as = {2, 3, 5, 7, 10, 11, 97, 1000003, 0xFFFFFFFBu};
    // The largest value is 2 + 0xFFFFFFEF, so the sum cannot wrap in 32 bits, and 0 and 1 never
    // occur.
    for (int i = 0; i < 20; i++)
      as.push_back(2 + (uint32_t)(rng() % 0xFFFFFFF0u));
    for (uint32_t a : as) {
      // An inverse exists only when a and p share no factor.
      if (a >= p || std::gcd((uint64_t)a, p) != 1)
        continue;
      uint64_t inv = invmod(a, -1, p);
      ASSERT_LT(inv, p) << a << "^-1 mod " << p;
      ASSERT_EQ(ref_mulmod(a, inv, p), 1u) << a << "^-1 mod " << p;
      // The inverse is never 0, so p - inv is itself a reduced value.
      ASSERT_EQ(invmod(a, +1, p), p - inv) << a << "^-1 mod " << p;
    }
  }
}

TEST(ReadCycles, advances)
{
  uint64_t t0 = read_cycles();
  uint64_t t1 = read_cycles();
  // Strictly greater: two successive reads that return the same count fail.
  EXPECT_GT(t1, t0);
}

}  // namespace
