// End to end: which methods are timed, what the timing prints at each
// verbosity, and the errors for names the running build does not offer.
#include <gtest/gtest.h>

#include <sstream>

#include "brute_force.h"
#include "test_util.h"

namespace {

run_result sieve(const std::vector<std::string> &extra)
{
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
    size_t m = line.find(" method ") + 8;
    v.push_back(line.substr(0, line.find(" method ")) + " " + line.substr(m, line.find(':') - m));
  }
  return v;
}

TEST(MethodTiming, NamedMethodsAreNotTimed)
{
  run_result r = sieve({"-vv", "--sse2", "-B", "sse2/8", "-G", "gen/4", "--ladder", "add/1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Best time").empty()) << r.out;
  EXPECT_EQ(lines_with(r.out, "Baby step method"),
            std::vector<std::string>{"Baby step method sse2/8, giant step method gen/4, ladder method add/1."});
}

TEST(MethodTiming, VeryVerboseShowsEveryFigureInTableOrderThenTheChoice)
{
  const std::vector<std::string> sse2 = {"sse2/2", "sse2/4", "sse2/8", "sse2/16", "gen/2", "gen/4", "gen/8"};
  const std::vector<std::string> gen = {"gen/2", "gen/4", "gen/8"};
  for (bool with_sse2 : {true, false}) {
    const std::vector<std::string> &table = with_sse2 ? sse2 : gen;
    // The build's own power routines, then the generic ones.
    std::vector<std::string> expected = {"Best time for class test power " + std::string(with_sse2 ? "sse2" : "amd"),
                                         "Best time for class test power gen"};
    for (const char *op : {"Best time for baby step", "Best time for giant step", "Best time for ladder"})
      for (const std::string &name : table)
        expected.push_back(std::string(op) + " " + name);
    expected.push_back("Best time for ladder add/1");

    run_result r = with_sse2 ? sieve({"-vv", "--sse2"}) : sieve({"-vv", "--no-sse2", "--amd"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(timed_names(r.out), expected);
    // the summary follows the last figure, and the plan line follows it
    size_t last = r.out.find("Best time for ladder method add/1:");
    size_t summary = r.out.find("Baby step method ");
    size_t plan = r.out.find("BSGS range: ");
    EXPECT_LT(last, summary);
    EXPECT_LT(summary, plan);
    EXPECT_NE(plan, std::string::npos);
    EXPECT_EQ(lines_with(r.out, "Baby step method").size(), 1u);
  }
}

TEST(MethodTiming, OneNameLeavesTheOtherOperationsTimed)
{
  run_result r = sieve({"-vv", "--no-sse2", "--amd", "-B", "gen/4"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names = timed_names(r.out);
  EXPECT_EQ(names.size(), 9u);  // powers 2, giant 3, ladder 3 + add/1
  for (const std::string &n : names)
    EXPECT_EQ(n.find("baby"), std::string::npos) << n;
  EXPECT_EQ(lines_with(r.out, "Baby step method gen/4, giant step method ").size(), 1u);
}

TEST(MethodTiming, VerbosityDecidesWhatIsPrinted)
{
  run_result r = sieve({"-v"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Best time").empty());
  EXPECT_EQ(lines_with(r.out, "Baby step method").size(), 1u);
  EXPECT_EQ(lines_with(r.out, "Class test power method ").size(), 1u);
  EXPECT_TRUE(lines_with(r.out, "BSGS range").empty());

  r = sieve({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Baby step method").empty());
}

TEST(MethodTiming, UnknownOrWrongBuildNamesEndTheRun)
{
  struct bad_case {
    std::vector<std::string> args;
    std::string message;
  };
  const bad_case cases[] = {
      {{"--no-sse2", "-B", "sse2/4"}, "ERROR: Unknown baby step method `sse2/4'."},
      {{"--sse2", "-B", "add/1"}, "ERROR: Unknown baby step method `add/1'."},
      {{"-G", "gen/3"}, "ERROR: Unknown giant step method `gen/3'."},
      {{"-G", "add/1"}, "ERROR: Unknown giant step method `add/1'."},
      {{"--no-sse2", "--ladder", "sse2/16"}, "ERROR: Unknown ladder method `sse2/16'."},
      {{"--ladder", "Gen/2"}, "ERROR: Unknown ladder method `Gen/2'."},
      {{"--avx2", "-B", "avx512/8"}, "ERROR: Unknown baby step method `avx512/8'."},
      {{"--no-avx512", "-G", "avx512w/16"}, "ERROR: Unknown giant step method `avx512w/16'."},
  };
  for (const bad_case &c : cases) {
    run_result r = sieve(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message + "\n"), std::string::npos) << r.out;
  }
}

}  // namespace
