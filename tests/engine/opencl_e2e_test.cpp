// End to end on the OpenCL device: sieves with --opencl find exactly the
// factors that direct exponentiation finds, and write factors and duplicates
// files byte for byte as one processor thread with the same methods writes
// them, from small primes (where the device sends many primes back to the
// processor) to 10^9, 10^12, both sides of 2^50 and 2^52 and near 2^62.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brute_force.h"
#include "build_list.h"
#include "test_util.h"

namespace {

using brute::seq;

struct window {
  const char *name;
  std::vector<seq> seqs;
  uint64_t lo, hi;
};

// Each window's planted terms have a factor in it, and k a square-free part
// below 2*10^6 (small Legendre tables): 10^9 + 7 divides 82164352*5^107-1,
// 10^9 + 21 divides 421974684*5^116+1; 10^12 + 39 divides
// 1297403136*5^11124+1, 10^12 + 63 divides 2993103258*5^3826+1; 2^50 -
// 229287 divides 2757491088*5^221-1, 2^50 - 410927 2979582650*5^1071+1;
// 2^50 + 2733 divides 2526580350*5^794-1, 2^50 + 12595 divides
// 2227110296*5^11143-1; near 2^62 3*q divides 90667426*5^16-1 for q =
// 4611583760579427083.
const std::vector<window> &windows()
{
  static const std::vector<window> w = {
      {"small primes", brute::small_fixture(), brute::SMALL_LO, brute::SMALL_HI},
      {"10^9", brute::planted({{82164352u, -1, 107}, {584623656u, -1, 111}, {421974684u, +1, 116}}, 9),
       1000000000, 1000400000},
      {"10^12", brute::planted({{1297403136u, +1, 11124}, {2993103258u, +1, 3826}, {864393024u, +1, 16932}}, 12),
       1000000000000, 1000000400000},
      {"below 2^50", brute::planted({{2757491088u, -1, 221}, {2979582650u, +1, 1071}}, 49), (1ULL << 50) - 420000,
       (1ULL << 50) - 1},
      {"above 2^50", brute::planted({{2526580350u, -1, 794}, {2227110296u, -1, 11143}}, 50), 1ULL << 50,
       (1ULL << 50) + 20000},
      {"below 2^52", brute::below_2_52_fixture(), brute::BELOW_2_52_LO, brute::BELOW_2_52_HI},
      {"above 2^52", brute::above_2_52_fixture(), brute::ABOVE_2_52_LO, brute::ABOVE_2_52_HI},
      {"near 2^62", brute::planted({{90667426u, -1, 16}, {4200961122u, +1, 16}}, 62), 4611583760579427083ULL - 1500,
       4611583760579427083ULL + 1500},
  };
  return w;
}

struct files {
  std::string factors, duplicates, out;
};

files sieve(const window &w, const std::vector<std::string> &extra)
{
  temp_dir dir;
  dir.write("tvndata.txt", brute::abcd_file(w.seqs));
  std::vector<std::string> args = {"-i", "tvndata.txt", "-p", std::to_string(w.lo), "-P", std::to_string(w.hi),
                                   "-D", "duplicates.txt"};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run_tervin(dir, args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return {dir.read("factors.txt"), dir.exists("duplicates.txt") ? dir.read("duplicates.txt") : "", r.out + r.err};
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(OpenclEndToEnd, FactorsMatchBruteForceAndOneProcessorThreadByteForByte)
{
  // The methods named, so that the processor's plan (which decides the line
  // order within a prime and the reports past mmax) is the same in both
  // runs; small launches, so that both buffers take turns many times.
  const std::vector<std::string> methods = test_code_paths().front().named;
  for (const window &w : windows()) {
    SCOPED_TRACE(w.name);
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
    ASSERT_FALSE(expected.empty());
    files cpu = sieve(w, methods);
    files device = sieve(w, with(methods, {"--opencl", "--opencl-group", "32", "--opencl-batch", "64", "-vv"}));
    EXPECT_EQ(brute::sorted_lines(device.factors), expected);
    EXPECT_EQ(device.factors, cpu.factors);
    EXPECT_EQ(device.duplicates, cpu.duplicates);
    // The device searched the primes: only a few go back to the processor,
    // except among the smallest, where 5^Q often has an order below the
    // baby steps (its powers repeat in the table).
    unsigned long long on_device = 0, again = 0;
    EXPECT_NE(device.out.find("OpenCL: work-group size 32 (given), 64 primes a launch (given)."), std::string::npos);
    size_t at = device.out.rfind("OpenCL: ");
    ASSERT_NE(at, std::string::npos) << device.out;
    ASSERT_EQ(sscanf(device.out.c_str() + at, "OpenCL: %llu primes searched on the device, %llu again", &on_device,
                     &again),
              2)
        << device.out;
    EXPECT_GT(on_device, 0u);
    if (w.lo < 1000000) {
      EXPECT_NE(cpu.duplicates, "") << "small primes find duplicates";
    } else {
      EXPECT_LT(again, on_device / 100 + 1);
    }
  }
}

// Sizes timed at start-up, -v naming them, and a factors file as before;
// -t is said to be of no use.
TEST(OpenclEndToEnd, TimedSizesAreReportedAndFindTheSameFactors)
{
  const window &w = windows()[2];
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
  files device = sieve(w, {"--opencl", "-v", "-t", "3"});
  EXPECT_EQ(brute::sorted_lines(device.factors), expected);
  EXPECT_NE(device.out.find("OpenCL device 0:0: "), std::string::npos) << device.out;
  EXPECT_NE(device.out.find("OpenCL: work-group size "), std::string::npos) << device.out;
  EXPECT_NE(device.out.find(" (timed on "), std::string::npos) << device.out;
  EXPECT_NE(device.out.find(" primes a launch (timed, "), std::string::npos) << device.out;
  EXPECT_NE(device.out.find("WARNING: With --opencl the primes are prepared on one thread: -t 3 is not used."),
            std::string::npos)
      << device.out;
}

}  // namespace
