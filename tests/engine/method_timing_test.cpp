// End to end: which methods are timed, what the timing prints at each
// verbosity, and the errors for names the running build does not offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "brute_force.h"
#include "build_list.h"
#include "engine/bsgs_plan.h"
#include "test_util.h"

namespace {

run_result sieve(const std::vector<std::string> &extra)
{
  // The directory has to outlive the run that reads the input from it; the caller gets just the
  // result. Extra arguments are appended after the fixed range 1000 to 3000.
  temp_dir dir;
  dir.write("tvndata.txt", brute::abcd_file({{18, +1, {1000, 1001, 1003, 1010, 1100, 1500}},
                                              {14, -1, {1200, 1333, 1401, 2000}}}));
  std::vector<std::string> args = {"-i", "tvndata.txt", "-p", "1000", "-P", "3000"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_tervin(dir, args);
}

// The lines of out that start with prefix, in order.
std::vector<std::string> lines_with(const std::string &out, const std::string &prefix)
{
  std::vector<std::string> v;
  std::istringstream in(out);
  std::string line;
  // Lines are split at newlines alone, so text that ends in a carriage return stays joined to what
  // follows it. The rfind from position 0 matches a prefix and nothing further along.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      v.push_back(line);
  return v;
}

// The name in "Best time for ... method NAME: figure."
std::vector<std::string> timed_names(const std::string &out)
{
  std::vector<std::string> v;
  for (const std::string &line : lines_with(out, "Best time for ")) {
    // The 8 is the length of " method ", so m is where the name begins. "Best time for baby step
    // method gen/2: ..." becomes "Best time for baby step gen/2". The line must contain that word,
    // or the position would be meaningless.
    size_t m = line.find(" method ") + 8;
    v.push_back(line.substr(0, line.find(" method ")) + " " + line.substr(m, line.find(':') - m));
  }
  return v;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MethodTiming, NamedMethodsAreNotTimed)
{
  const std::vector<std::string> &named = test_code_paths()[0].named;  // -B X -G Y --ladder Z ...
  run_result r = sieve(with({"-vv"}, named));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Best time").empty()) << r.out;
  EXPECT_TRUE(lines_with(r.out, "A baby step costs").empty()) << "the plan is balanced by timed figures only";
  EXPECT_EQ(lines_with(r.out, "Baby step method"),
            std::vector<std::string>{"Baby step method " + named[1] + ", giant step method " + named[3] +
                                     ", ladder method " + named[5] + "."});
}

TEST(MethodTiming, VeryVerboseShowsEveryFigureInTableOrderThenTheChoice)
{
  for (const test_code_path &path : test_code_paths()) {
    // The build's own power routines, then the generic ones; a build with
    // one of them does not time it.
    std::vector<std::string> expected;
    if (path.powers.size() > 1)
      for (const std::string &power : path.powers)
        expected.push_back("Best time for class test power " + power);
    for (const char *op : {"Best time for baby step", "Best time for giant step", "Best time for ladder"})
      for (const std::string &name : path.methods)
        expected.push_back(std::string(op) + " " + name);
    expected.push_back("Best time for ladder add/1");

    run_result r = sieve(with({"-vv"}, path.options));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(timed_names(r.out), expected);
    // the summary follows the last figure, then the balance of the plan from
    // the figures of the chosen methods, and the plan line
    size_t last = r.out.find("Best time for ladder method add/1:");
    size_t summary = r.out.find("Baby step method ");
    size_t balance = r.out.find("A baby step costs ");
    size_t plan = r.out.find("BSGS range: ");
    EXPECT_LT(last, summary);
    EXPECT_LT(summary, balance);
    EXPECT_LT(balance, plan);
    std::vector<std::string> balance_line = lines_with(r.out, "A baby step costs ");
    ASSERT_EQ(balance_line.size(), 1u);
    unsigned f = 0, one = 0;
    double ratio = 0;
    ASSERT_EQ(sscanf(balance_line[0].c_str(), "A baby step costs %lf giant-step keys: baby and giant steps balanced at %u/%u.",
                     &ratio, &f, &one),
              3)
        << balance_line[0];
    EXPECT_EQ(one, BSGS_BALANCE_ONE);
    // the ratio as printed (two decimals) in sixteenths, within the bounds
    double sixteenths = std::min<double>(BSGS_BALANCE_MAX, std::max<double>(BSGS_BALANCE_MIN, ratio * BSGS_BALANCE_ONE));
    EXPECT_LE(std::abs(f - sixteenths), 0.5 + 0.005 * BSGS_BALANCE_ONE) << balance_line[0];
    EXPECT_NE(plan, std::string::npos);
    EXPECT_EQ(lines_with(r.out, "Baby step method").size(), 1u);
  }
}

TEST(MethodTiming, OneNameLeavesTheOtherOperationsTimed)
{
  const test_code_path &path = test_code_paths().back();
  run_result r = sieve(with(path.options, {"-vv", "-B", path.methods[1]}));
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names = timed_names(r.out);
  size_t powers = path.powers.size() > 1 ? path.powers.size() : 0;
  EXPECT_EQ(names.size(), powers + 2 * path.methods.size() + 1);  // giant, ladder and add/1
  for (const std::string &n : names)
    EXPECT_EQ(n.find("baby"), std::string::npos) << n;
  EXPECT_TRUE(lines_with(r.out, "A baby step costs").empty()) << "a named baby method has no figure to balance by";
  EXPECT_EQ(lines_with(r.out, "Baby step method " + path.methods[1] + ", giant step method ").size(), 1u);
}

TEST(MethodTiming, VerbosityDecidesWhatIsPrinted)
{
  run_result r = sieve({"-v"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Best time").empty());
  EXPECT_EQ(lines_with(r.out, "Baby step method").size(), 1u);
  EXPECT_EQ(lines_with(r.out, "Class test power method ").size(), 1u);
  EXPECT_TRUE(lines_with(r.out, "BSGS range").empty());

  // Without a verbosity option even the summary of the chosen methods must be absent.
  r = sieve({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Baby step method").empty());
}

// Before the sieve file is read: a name no build knows, or one of a build
// this range does not run on, which the message names (the path the run
// takes instead depends on the processor: only the start is compared).
TEST(MethodTiming, UnknownOrWrongBuildNamesEndTheRun)
{
  struct bad_case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string NOT_TAKEN = " code path, which this run does not take: it runs on the ";
  const bad_case cases[] = {
#ifndef TERVIN_X86
      {{"-B", "gen/2"}, "ERROR: Unknown baby step method `gen/2'.\n"},
      {{"--sse2", "-B", "sse2/4"}, "ERROR: Unknown baby step method `sse2/4'.\n"},
      {{"-B", "add/1"}, "ERROR: Unknown baby step method `add/1'.\n"},
      {{"-G", "port/3"}, "ERROR: Unknown giant step method `port/3'.\n"},
      {{"--ladder", "avx2/16"}, "ERROR: Unknown ladder method `avx2/16'.\n"},
      {{"--ladder", "Port/2"}, "ERROR: Unknown ladder method `Port/2'.\n"},
#else
      {{"--no-sse2", "-B", "sse2/4"}, "ERROR: Baby step method `sse2/4' is one of the SSE2" + NOT_TAKEN},
      {{"--sse2", "-B", "add/1"}, "ERROR: Unknown baby step method `add/1'.\n"},
      {{"-G", "gen/3"}, "ERROR: Unknown giant step method `gen/3'.\n"},
      {{"-G", "add/1"}, "ERROR: Unknown giant step method `add/1'.\n"},
      {{"--no-sse2", "--ladder", "sse2/16"}, "ERROR: Ladder method `sse2/16' is one of the SSE2" + NOT_TAKEN},
      {{"--ladder", "Gen/2"}, "ERROR: Unknown ladder method `Gen/2'.\n"},
      {{"--avx2", "-B", "avx512/8"}, "ERROR: Baby step method `avx512/8' is one of the AVX-512" + NOT_TAKEN},
      {{"--no-avx512", "-G", "avx512w/16"}, "ERROR: Giant step method `avx512w/16' is one of the AVX-512" + NOT_TAKEN},
      {{"-B", "port/2"}, "ERROR: Baby step method `port/2' is one of the Portable" + NOT_TAKEN},
      {{"--portable", "-G", "sse2/4"}, "ERROR: Giant step method `sse2/4' is one of the SSE2" + NOT_TAKEN},
      // Whether or not the processor has AVX2, a range that reaches 2^52
      // runs on a build without the AVX2 methods: the wide AVX2 one, or
      // SSE2 where --avx2 is refused.
      {{"--avx2", "-B", "avx2/8", "-p", "4503599627370496", "-P", "4503599627371496"},
       "ERROR: Baby step method `avx2/8' is one of the AVX2 code path, which serves p below 2^52: this range (p up "
       "to 4503599627371496) runs on the " +
           std::string(avx2_unavailable() == nullptr ? "AVX2" : "SSE2") + " code path.\n"},
#endif
  };
  for (const bad_case &c : cases) {
    run_result r = sieve(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading `"), std::string::npos) << "the sieve file is not read:\n" << r.out;
  }
}

}  // namespace
