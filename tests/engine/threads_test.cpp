// End to end: a sieve with -t N worker threads writes exactly what one thread
// writes: the factors file, the duplicates file and the factor lines of the
// screen, byte for byte and in the same order, on every code path, at small
// primes (many hits per block of primes) and in a middle range, and in
// work-file mode.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brute_force.h"
#include "build_list.h"
#include "test_util.h"

namespace {

using brute::seq;

struct outcome {
  run_result result;
  std::string factors, duplicates;
  std::vector<std::string> screen;  // factor and duplicate lines, in order
};

// The finished screen lines that name a factor ("p | term" with or without
// " (duplicate)"), in the order printed.
std::vector<std::string> factor_lines(const std::string &out)
{
  std::vector<std::string> lines;
  std::string cur;
  for (char ch : out) {
    if (ch != '\n' && ch != '\r') {
      cur += ch;
      continue;
    }
    while (!cur.empty() && cur.back() == ' ')
      cur.pop_back();
    if (ch == '\n' && cur.find(" | ") != std::string::npos)
      lines.push_back(cur);
    cur.clear();
  }
  return lines;
}

outcome sieve(const std::string &abcd, const std::vector<std::string> &args)
{
  temp_dir dir;
  dir.write("tvndata.txt", abcd);
  std::vector<std::string> all = {"-i", "tvndata.txt", "-D", "duplicates.txt"};
  all.insert(all.end(), args.begin(), args.end());
  outcome o;
  o.result = run_tervin(dir, all);
  o.factors = dir.read("factors.txt");
  o.duplicates = dir.read("duplicates.txt");
  o.screen = factor_lines(o.result.out);
  return o;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs args with -t 1 and then with each of the other counts, and expects
// the same files and factor lines from all.
void expect_same_as_one_thread(const std::string &abcd, const std::vector<std::string> &args,
                               std::initializer_list<const char *> counts, size_t min_factors)
{
  outcome one = sieve(abcd, with(args, {"-t", "1"}));
  ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
  ASSERT_GE(brute::sorted_lines(one.factors).size(), min_factors) << "the fixture should find factors";
  for (const char *n : counts) {
    SCOPED_TRACE(std::string("-t ") + n);
    outcome many = sieve(abcd, with(args, {"-t", n}));
    ASSERT_EQ(many.result.status, 0) << many.result.out << many.result.err;
    EXPECT_EQ(many.factors, one.factors);
    EXPECT_EQ(many.duplicates, one.duplicates);
    EXPECT_EQ(many.screen, one.screen);
  }
}

std::string example_file()
{
  std::ifstream in(source_path("examples/tvndata.txt"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The hits of one prime come in the order the search finds them, which
// depends on its plan of baby and giant steps, and the plan on the baby-step
// method the start-up timing picks. So the runs compared name their methods.
std::vector<std::vector<std::string>> named_code_paths()
{
  std::vector<std::vector<std::string>> v;
  for (const test_code_path &path : test_code_paths())
    v.push_back(path.named);
  return v;
}
const std::vector<std::vector<std::string>> CODE_PATHS = named_code_paths();

// Small primes: the bundled example from its depth, where nearly every block
// of primes holds factors and duplicates.
TEST(Threads, SmallPrimesGiveTheOutputOfOneThreadOnEveryCodePath)
{
  for (const std::vector<std::string> &path : CODE_PATHS) {
    SCOPED_TRACE(path.back());
    expect_same_as_one_thread(example_file(), with(path, {"-P", "300000"}), {"2", "3", "8"}, 100);
  }
}

// A middle range with a denser file: fewer hits, larger blocks.
TEST(Threads, MiddleRangeGivesTheOutputOfOneThread)
{
  std::mt19937_64 rng(1213);
  std::vector<seq> seqs;
  for (uint32_t k : {1018u, 2356u, 4702u, 8094u, 40000u, 123456u})
    seqs.push_back({k, k % 4 == 0 ? -1 : +1, brute::random_n(rng, 1000, 60000, 0.05, 2)});
  expect_same_as_one_thread(brute::abcd_file(seqs), with(CODE_PATHS[0], {"-p", "100000000", "-P", "103000000"}),
                            {"2", "3", "8"}, 5);
}

// One thread per processor, and more threads than primes in the range.
TEST(Threads, ZeroMeansOnePerProcessorAndTinyRangesWork)
{
  expect_same_as_one_thread(example_file(), with(CODE_PATHS[0], {"-P", "100300"}), {"0", "64"}, 0);
}

TEST(Threads, WorkFileRangeGivesTheOutputOfOneThread)
{
  auto run = [](const char *threads) {
    temp_dir dir;
    // 25999907099 divides 165724*5^2584-1, 25999907177 divides 84230*5^1343+1.
    dir.write("tvndata.txt", "ABCD 165724*5^$a-1 [2580]\n4\n3\nABCD 84230*5^$a+1 [1343]\n1\n");
    dir.write("tvnwork.txt", "25,26\n");
    dir.write("checkpoint.txt", "pmin=25999900000,factor_count=0,cpu_secs=1.0,frac_done=0.9,elapsed_secs=2.0\n");
    std::string methods;
    for (const std::string &word : CODE_PATHS.back())
      methods += word + " ";
    dir.write("tervin-command-line.txt", "tervin " + methods + "-t " + threads + "\n");
    outcome o;
    o.result = run_tervin(dir, {});
    o.factors = dir.read("factors25.txt");
    o.screen = factor_lines(o.result.out);
    EXPECT_EQ(dir.read("tvnwork.txt"), "");
    EXPECT_FALSE(dir.exists("checkpoint.txt"));
    return o;
  };
  outcome one = run("1"), two = run("2");
  ASSERT_EQ(one.result.status, 0) << one.result.out;
  ASSERT_EQ(two.result.status, 0) << two.result.out;
  EXPECT_NE(two.result.out.find("Please send `factors25.txt' to "), std::string::npos) << two.result.out;
  EXPECT_NE(two.result.out.find("No more work in `tvnwork.txt'."), std::string::npos) << two.result.out;
  EXPECT_FALSE(one.factors.empty());
  EXPECT_EQ(two.factors, one.factors);
  EXPECT_EQ(two.screen, one.screen);
}

TEST(Threads, BadThreadCountsAreRefused)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290]\n62\n64\n");
  const struct {
    const char *arg, *text;
  } cases[] = {{"x", "is malformed"}, {"-1", "is out of range"}, {"2x", "is malformed"}, {"1025", "is out of range"},
               {"99999999999", "is out of range"}};
  for (const auto &c : cases) {
    run_result r = run_tervin(dir, {"-i", "tvndata.txt", "-p", "1000", "-P", "2000", "-t", c.arg});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_NE(r.out.find(std::string("ERROR: -t ") + c.arg + ": argument " + c.text + "."), std::string::npos)
        << c.arg << ": " << r.out;
  }
}

}  // namespace
