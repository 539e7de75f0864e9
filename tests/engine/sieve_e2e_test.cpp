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

// Sequences of every shape the search treats differently: both signs, even,
// odd and mixed exponents (the Legendre tables), k with square and
// square-free parts, dense and sparse exponent lists. k <= 720 so that the
// range can start just above 720, where 5 has small orders.
std::vector<seq> small_fixture()
{
  std::mt19937_64 rng(20261222);
  std::vector<seq> v;
  std::vector<uint32_t> dense;
  for (uint32_t n = 1000; n <= 1300; n++)
    dense.push_back(n);
  v.push_back({18, +1, dense});                                  // 2*3^2
  v.push_back({14, -1, brute::random_n(rng, 300, 40000, 0.004, 2)});
  v.push_back({50, +1, brute::random_n(rng, 500, 20000, 0.01, 0)});  // 2*5^2, even n
  v.push_back({578, -1, brute::random_n(rng, 500, 20000, 0.01, 1)});  // 2*17^2, odd n
  v.push_back({288, +1, brute::random_n(rng, 1000, 5000, 0.03, 2)});  // 2^5*3^2
  v.push_back({718, -1, brute::random_n(rng, 2000, 3000, 0.2, 2)});
  return v;
}

constexpr uint64_t SMALL_LO = 721, SMALL_HI = 40000;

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
// saying which code path runs.
TEST(SieveEndToEnd, X86OptionsChangeNothingInThePortableBuild)
{
#ifndef TERVIN_PORTABLE
  GTEST_SKIP() << "portable build only: here the options choose the code path";
#endif
  const std::vector<std::vector<std::string>> options = {
      {"--sse2"}, {"--no-sse2"}, {"--avx2"}, {"--no-avx2"}, {"--amd"}, {"--intel"}, {"--no-sse2", "--amd", "--avx2"}};
  for (const std::vector<std::string> &o : options) {
    SCOPED_TRACE(join(o));
    fixture_run r = sieve(small_fixture(), SMALL_LO, SMALL_HI, with({"-v"}, o));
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

// Just below 2^50, the largest primes the AVX2 build may take: each of
// these terms has a prime factor in the window (2^50 - 229287 divides
// 2757491088*5^221-1, 2^50 - 257447 divides 1869051508*5^1122-1, 2^50 -
// 410927 divides 2979582650*5^1071+1). Their k have small square-free parts,
// so the Legendre tables are quick to build.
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
