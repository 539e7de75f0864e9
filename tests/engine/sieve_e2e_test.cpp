// End to end: tervin sieves small sieve files, and its factors file must hold
// exactly the factors that direct exponentiation of every term finds, on
// every code path, with one thread and several, for every Q and with every
// multiply-mod method.
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "brute_force.h"
#include "build_list.h"
#include "test_util.h"

namespace {

using brute::seq;

using brute::small_fixture;
using brute::SMALL_LO;
using brute::SMALL_HI;

// Sieve windows near 2^62, each with terms that a prime of the window
// divides: 3*q = 90667426*5^16-1 = 453337130*5^15-1 = 2266685650*5^14-1, and
// 139*q = 4200961122*5^16+1; sparse sequences around them give the search
// work without factors.
constexpr uint64_t BIG_Q1 = 4611583760579427083ULL, BIG_Q2 = 4611624433119520009ULL;
constexpr uint64_t BIG_HALF_WIDTH = 1500;

std::vector<seq> big_fixture()
{
  std::mt19937_64 rng(62);
  auto with = [&](uint32_t n0, int parity) {
    std::vector<uint32_t> n = brute::random_n(rng, 20, 6000, 0.01, parity);
    n.push_back(n0);
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
  };
  return {
      {90667426, -1, with(16, 2)},    {453337130, -1, with(15, 2)}, {2266685650u, -1, with(14, 0)},
      {4200961122u, +1, with(16, 2)}, {2, +1, with(20, 2)},         {1234, -1, with(21, 1)},
  };
}

struct fixture_run {
  std::vector<std::string> lines;  // factors file, sorted
  run_result result;
};

fixture_run sieve(const std::vector<seq> &seqs, uint64_t lo, uint64_t hi, const std::vector<std::string> &extra)
{
  temp_dir dir;
  dir.write("tvndata.txt", brute::abcd_file(seqs));
  std::vector<std::string> args = {"-i", "tvndata.txt", "-p", std::to_string(lo), "-P", std::to_string(hi)};
  args.insert(args.end(), extra.begin(), extra.end());
  fixture_run r;
  r.result = run_tervin(dir, args);
  r.lines = brute::sorted_lines(dir.read("factors.txt"));
  return r;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string join(const std::vector<std::string> &v)
{
  std::string s;
  for (const std::string &x : v)
    s += " " + x;
  return s;
}

void expect_exact(const std::vector<seq> &seqs, uint64_t lo, uint64_t hi, const std::vector<std::string> &expected,
                  const std::vector<std::string> &extra)
{
  SCOPED_TRACE("options:" + join(extra));
  fixture_run r = sieve(seqs, lo, hi, extra);
  ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
  EXPECT_EQ(r.lines, expected);
}

const std::vector<std::string> &small_expected()
{
  static std::vector<std::string> e = brute::expected_lines(brute::all_hits(small_fixture(), SMALL_LO, SMALL_HI));
  return e;
}

TEST(SieveEndToEnd, SmallFixtureCoversEveryPrimeClass)
{
  // The range must hold primes of every class gcd(p-1, 720), and enough
  // factors to mean something.
  std::set<uint32_t> classes;
  for (uint64_t p : brute::primes(SMALL_LO, SMALL_HI))
    classes.insert(std::gcd((uint32_t)((p - 1) % 720), 720u));
  EXPECT_EQ(classes.size(), 24u);  // the even divisors of 720
  EXPECT_GT(small_expected().size(), 100u);
}

TEST(SieveEndToEnd, FactorsMatchBruteForceOnEveryCodePath)
{
  for (const test_code_path &path : test_code_paths())
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), path.options);
}

TEST(SieveEndToEnd, FactorsMatchBruteForceWithFourThreadsOnEveryCodePath)
{
  for (const test_code_path &path : test_code_paths())
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), with(path.options, {"-t", "4"}));
}

TEST(SieveEndToEnd, FactorsMatchBruteForceForEveryQ)
{
  for (const char *q : {"30", "60", "90", "120", "180", "240", "360", "720"})
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"-Q", q});
}

TEST(SieveEndToEnd, FactorsMatchBruteForceWithEveryMethod)
{
  // The first code path's table in every role, the others fixed (naming all
  // three methods skips the timing); on the other paths each method in all
  // three roles.
  const test_code_path &first = test_code_paths()[0];
  const std::vector<std::string> &table = first.methods;
  const std::string narrow = table.back(), wide = table[table.size() / 2];
  for (const std::string &m : table)
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                 with(first.options, {"-B", m, "-G", narrow, "--ladder", narrow}));
  for (const std::string &m : table)
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                 with(first.options, {"-B", narrow, "-G", m, "--ladder", "add/1"}));
  std::vector<std::string> ladders = table;
  ladders.push_back("add/1");
  for (const std::string &m : ladders)
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                 with(first.options, {"-B", wide, "-G", wide, "--ladder", m, "-Q", "720"}));
  for (size_t i = 1; i < test_code_paths().size(); i++)
    for (const std::string &m : test_code_paths()[i].methods)
      expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                   with(test_code_paths()[i].options, {"-B", m, "-G", m, "--ladder", m}));
}

// The portable build takes the x86 options and goes on as without them,
// saying which code path runs; on x86-64 --portable takes that path
// whatever else they say, and nothing is warned of.
TEST(SieveEndToEnd, X86OptionsChangeNothingOnThePortableCodePath)
{
#ifdef TERVIN_X86
  const std::vector<std::string> portable = {"--portable"};
#else
  const std::vector<std::string> portable = {};
#endif
  const std::vector<std::vector<std::string>> options = {
      {"--sse2"},  {"--no-sse2"},  {"--avx2"},  {"--no-avx2"},  {"--avx512"},
      {"--no-avx512"}, {"--amd"}, {"--intel"}, {"--no-sse2", "--amd", "--avx2", "--avx512"}};
  for (const std::vector<std::string> &o : options) {
    SCOPED_TRACE(join(o));
    fixture_run r = sieve(small_fixture(), SMALL_LO, SMALL_HI, with(with({"-v"}, o), portable));
    ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
    EXPECT_NE(r.result.out.find("\nPortable code path, "), std::string::npos) << r.result.out;
    EXPECT_EQ((r.result.out + r.result.err).find("WARNING"), std::string::npos) << r.result.out << r.result.err;
    EXPECT_EQ(r.lines, small_expected());
  }
}

const std::vector<std::string> AVX2_METHODS = {"avx2/2", "avx2/4", "avx2/8", "avx2/16", "avx2/32"};

TEST(SieveEndToEnd, FactorsMatchBruteForceOnTheAvx2BuildWithEveryMethod)
{
  if (const char *why = avx2_unavailable())
    GTEST_SKIP() << why;
  for (const std::string &m : AVX2_METHODS) {
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx2", "-B", m, "-G", "avx2/4", "--ladder", "add/1"});
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx2", "-B", "avx2/8", "-G", m, "--ladder", m});
  }
  expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx2", "-t", "3"});
}

// Just below 2^50, the largest primes whose general products the AVX2 build
// takes without balancing them: each of these terms has a prime factor in
// the window (2^50 - 229287 divides 2757491088*5^221-1, 2^50 - 257447
// divides 1869051508*5^1122-1, 2^50 - 410927 divides 2979582650*5^1071+1).
// Their k have small square-free parts, so the Legendre tables are quick to
// build.
std::vector<seq> below_50_fixture()
{
  std::mt19937_64 rng(50);
  auto with = [&](uint32_t n0) {
    std::vector<uint32_t> n = brute::random_n(rng, 20, 3000, 0.01, 2);
    n.push_back(n0);
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
  };
  return {{2757491088u, -1, with(221)}, {1869051508u, -1, with(1122)}, {2979582650u, +1, with(1071)}};
}
constexpr uint64_t BELOW_50_HI = (1ULL << 50) - 1, BELOW_50_LO = BELOW_50_HI - 420000;

TEST(SieveEndToEnd, FactorsJustBelowTwoToThe50MatchBruteForceOnTheAvx2Build)
{
  if (const char *why = avx2_unavailable())
    GTEST_SKIP() << why;
  std::vector<seq> seqs = below_50_fixture();
  const uint64_t hi = BELOW_50_HI, lo = BELOW_50_LO;
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(seqs, lo, hi));
  ASSERT_GE(expected.size(), 3u);
  for (const std::string &m : AVX2_METHODS) {
    fixture_run r = sieve(seqs, lo, hi, {"-v", "--avx2", "-B", m, "-G", m, "--ladder", m});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_NE(r.result.out.find("AVX2 code path, "), std::string::npos);
    EXPECT_EQ(r.lines, expected) << m;
  }
}

// The same window on the code paths of every processor, each method in
// every role.
TEST(SieveEndToEnd, FactorsJustBelowTwoToThe50MatchBruteForceWithEveryMethod)
{
  std::vector<seq> seqs = below_50_fixture();
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(seqs, BELOW_50_LO, BELOW_50_HI));
  ASSERT_GE(expected.size(), 3u);
  for (const test_code_path &path : test_code_paths())
    for (const std::string &m : path.methods)
      expect_exact(seqs, BELOW_50_LO, BELOW_50_HI, expected, with(path.options, {"-B", m, "-G", m, "--ladder", m}));
}

// From 2^50 to 2^52 the AVX2 build takes the range too: just above 2^50,
// where its general products balance their operands (the part of the
// window that holds two of its factors), and just below 2^52 (around
// 2^52 - 320103); the methods shared out between the two, each in every
// role, and three threads timed above 2^50.
TEST(SieveEndToEnd, FactorsBetweenTwoToThe50And52MatchBruteForceOnTheAvx2Build)
{
  if (const char *why = avx2_unavailable())
    GTEST_SKIP() << why;
  const struct {
    std::vector<seq> seqs;
    uint64_t lo, hi;
    std::vector<std::string> methods;
  } windows[] = {{brute::above_2_50_fixture(), brute::ABOVE_2_50_LO, brute::ABOVE_2_50_LO + 60000,
                  {"avx2/2", "avx2/8", "avx2/32"}},
                 {{brute::below_2_52_fixture()[0]}, (1ULL << 52) - 340000, (1ULL << 52) - 300000,
                  {"avx2/4", "avx2/16"}}};
  for (const auto &w : windows) {
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
    ASSERT_GE(expected.size(), 1u);
    for (const std::string &m : w.methods) {
      fixture_run r = sieve(w.seqs, w.lo, w.hi, {"-v", "--avx2", "-B", m, "-G", m, "--ladder", m});
      ASSERT_EQ(r.result.status, 0) << r.result.out;
      EXPECT_NE(r.result.out.find("AVX2 code path, "), std::string::npos);
      EXPECT_NE(r.result.out.find("Baby step method " + m + ", giant step method " + m), std::string::npos);
      EXPECT_EQ(r.lines, expected) << m;
    }
  }
  std::vector<std::string> expected =
      brute::expected_lines(brute::all_hits(windows[0].seqs, windows[0].lo, windows[0].hi));
  ASSERT_EQ(expected.size(), 2u);
  expect_exact(windows[0].seqs, windows[0].lo, windows[0].hi, expected, {"--avx2", "-t", "3"});
}

// From 2^52 the AVX2 code path runs on the wide AVX2 build: its exact
// four-lane products above 2^52 with each method in every role, and near
// 2^62, on one thread and three with the methods named; -v names the code
// path and the methods in use.
const std::vector<std::string> AVX2W_METHODS = {"avx2w/4", "avx2w/8", "avx2w/16", "avx2w/32"};

TEST(SieveEndToEnd, FactorsFromTwoToThe52To62MatchBruteForceOnTheWideAvx2Build)
{
  if (const char *why = avx2_unavailable())
    GTEST_SKIP() << why << ": the wide AVX2 build runs on its model in model_engine_x86_test";
  // The part of the window that holds 2^52 + 93691.
  std::vector<seq> above = brute::above_2_52_fixture();
  const uint64_t lo52 = brute::ABOVE_2_52_LO, hi52 = lo52 + 100000;
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(above, lo52, hi52));
  ASSERT_EQ(expected.size(), 1u);
  for (const std::string &m : AVX2W_METHODS) {
    fixture_run r = sieve(above, lo52, hi52, {"-v", "--avx2", "-B", m, "-G", m, "--ladder", m});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_NE(r.result.out.find("AVX2 code path, "), std::string::npos);
    EXPECT_NE(r.result.out.find("Baby step method " + m + ", giant step method " + m), std::string::npos);
    EXPECT_EQ(r.lines, expected) << m;
  }
  expect_exact(above, lo52, hi52, expected,
               {"--avx2", "-t", "3", "-B", "avx2w/32", "-G", "avx2w/4", "--ladder", "add/1"});

  std::vector<seq> big = big_fixture();
  const std::pair<uint64_t, std::vector<std::string>> runs[] = {
      {BIG_Q1, {"--avx2", "-B", "avx2w/16", "-G", "avx2w/8", "--ladder", "avx2w/32"}},
      {BIG_Q2, {"--avx2", "-t", "3", "-B", "avx2w/4", "-G", "avx2w/32", "--ladder", "avx2w/16"}}};
  for (const auto &[q, args] : runs) {
    uint64_t lo = q - BIG_HALF_WIDTH, hi = q + BIG_HALF_WIDTH;
    std::vector<std::string> want = brute::expected_lines(brute::all_hits(big, lo, hi));
    ASSERT_FALSE(want.empty());
    expect_exact(big, lo, hi, want, args);
  }
}

const std::vector<std::string> AVX512_METHODS = {"avx512/8", "avx512/16", "avx512/32", "avx512/64"};
const std::vector<std::string> AVX512W_METHODS = {"avx512w/8", "avx512w/16", "avx512w/32", "avx512w/64"};

#define SKIP_WITHOUT_AVX512()                                                                                   \
  do {                                                                                                          \
    if (const char *why = avx512_unavailable())                                                                 \
      GTEST_SKIP() << why << ": the AVX-512 builds run on their model in model_engine_x86_test";                    \
  } while (0)

TEST(SieveEndToEnd, FactorsMatchBruteForceOnTheAvx512BuildWithEveryMethod)
{
  SKIP_WITHOUT_AVX512();
  for (const std::string &m : AVX512_METHODS) {
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                 {"--avx512", "-B", m, "-G", "avx512/8", "--ladder", "add/1"});
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx512", "-B", "avx512/16", "-G", m, "--ladder", m});
    expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(),
                 {"--avx512", "-B", m, "-G", m, "--ladder", m, "-Q", "720"});
  }
  expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx512", "-t", "3"});
  expect_exact(small_fixture(), SMALL_LO, SMALL_HI, small_expected(), {"--avx512", "-Q", "720"});
}

// Just below 2^52 the narrow AVX-512 build takes the range, from 2^52 on the
// wide one, each with its own methods; -v names the code path and the
// methods in use. The methods are named, also in the run with three
// threads: the timing may rightly choose the SSE2 or x87 methods of the same
// table (under an emulator, or where IFMA is slow).
TEST(SieveEndToEnd, FactorsOnBothSidesOfTwoToThe52MatchBruteForceOnTheAvx512Builds)
{
  SKIP_WITHOUT_AVX512();
  const struct {
    std::vector<seq> seqs;
    uint64_t lo, hi;
    const std::vector<std::string> &methods;
  } windows[] = {{brute::below_2_52_fixture(), brute::BELOW_2_52_LO, brute::BELOW_2_52_HI, AVX512_METHODS},
                 {brute::above_2_52_fixture(), brute::ABOVE_2_52_LO, brute::ABOVE_2_52_HI, AVX512W_METHODS}};
  for (const auto &w : windows) {
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
    ASSERT_GE(expected.size(), w.seqs.size() - 1);
    for (const std::string &m : w.methods) {
      fixture_run r = sieve(w.seqs, w.lo, w.hi, {"-v", "-B", m, "-G", m, "--ladder", m});
      ASSERT_EQ(r.result.status, 0) << r.result.out;
      EXPECT_NE(r.result.out.find("AVX-512 code path, "), std::string::npos);
      EXPECT_EQ(r.lines, expected) << m;
    }
    fixture_run r = sieve(w.seqs, w.lo, w.hi, {"-v", "-t", "3", "-B", w.methods[3], "-G", w.methods[0], "--ladder", w.methods[1]});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_NE(r.result.out.find("Baby step method " + w.methods[3] + ", giant step method " + w.methods[0] +
                                ", ladder method " + w.methods[1] + "."),
              std::string::npos)
        << r.result.out;
    EXPECT_EQ(r.lines, expected);
  }
}

TEST(SieveEndToEnd, FactorsNearTwoToThe62MatchBruteForceOnTheAvx512Build)
{
  SKIP_WITHOUT_AVX512();
  std::vector<seq> seqs = big_fixture();
  const std::pair<uint64_t, std::vector<std::string>> runs[] = {
      {BIG_Q1, {"-B", "avx512w/64", "-G", "avx512w/8", "--ladder", "avx512w/32"}}, {BIG_Q2, {"-t", "3"}}};
  for (const auto &[q, args] : runs) {
    uint64_t lo = q - BIG_HALF_WIDTH, hi = q + BIG_HALF_WIDTH;
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(seqs, lo, hi));
    ASSERT_FALSE(expected.empty());
    expect_exact(seqs, lo, hi, expected, args);
  }
}

// Where the processor lacks AVX-512 IFMA, --avx512 is ignored with a
// warning and the run takes the path it would have taken without it.
TEST(SieveEndToEnd, Avx512OptionWithoutTheInstructionsIsIgnored)
{
#ifndef TERVIN_X86
  GTEST_SKIP() << X86_ONLY;
#endif
  if (avx512_unavailable() == nullptr)
    GTEST_SKIP() << "this processor has AVX-512 IFMA";
  fixture_run r = sieve(small_fixture(), SMALL_LO, SMALL_HI, {"-v", "--avx512"});
  ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
  EXPECT_NE(r.result.out.find("WARNING: This processor has no AVX-512 IFMA: --avx512 is ignored."), std::string::npos)
      << r.result.out;
  EXPECT_EQ(r.result.out.find("AVX-512 code path"), std::string::npos);
  EXPECT_NE(r.result.out.find(avx2_unavailable() == nullptr ? "AVX2 code path, " : "SSE2 code path, "), std::string::npos);
  EXPECT_EQ(r.lines, small_expected());
}

TEST(SieveEndToEnd, FactorsNearTwoToThe62MatchBruteForce)
{
  // Each run near 2^62 pays for the prime generator's table of primes up to
  // 2^31, so each window runs once, on one arithmetic family each.
  std::vector<seq> seqs = big_fixture();
  const std::pair<uint64_t, std::vector<std::string>> runs[] = {{BIG_Q1, test_code_paths().front().options},
                                                                {BIG_Q2, test_code_paths().back().options}};
  for (const auto &[q, path] : runs) {
    uint64_t lo = q - BIG_HALF_WIDTH, hi = q + BIG_HALF_WIDTH;
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(seqs, lo, hi));
    ASSERT_FALSE(expected.empty());
    expect_exact(seqs, lo, hi, expected, path);
  }
}

}  // namespace
