// End to end: what a sieve reports for its hits: a prime that is itself a
// term, repeated factors with and without a duplicates file, quiet runs, and
// the bundled example.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "brute_force.h"
#include "test_util.h"

namespace {

using brute::seq;

run_result sieve(const temp_dir &dir, const std::vector<seq> &seqs, uint64_t lo, uint64_t hi,
                 const std::vector<std::string> &extra)
{
  dir.write("tvndata.txt", brute::abcd_file(seqs));
  std::vector<std::string> args = {"-i", "tvndata.txt", "-p", std::to_string(lo), "-P", std::to_string(hi)};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_tervin(dir, args);
}

// The finished lines of the screen: text between carriage returns and line
// ends, without the blanks that clear a status line.
std::set<std::string> screen_lines(const std::string &out)
{
  std::set<std::string> lines;
  std::string cur;
  for (char ch : out) {
    if (ch == '\n' || ch == '\r') {
      while (!cur.empty() && cur.back() == ' ')
        cur.pop_back();
      if (ch == '\n')
        lines.insert(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  return lines;
}

bool shows(const run_result &r, const std::string &line) { return screen_lines(r.out).count(line) != 0; }

TEST(SieveReport, PrimeTermIsLoggedAndStays)
{
  // 6*5^3+1 = 751; the other terms have no factor in the range.
  std::vector<seq> seqs = {{6, +1, {3, 40, 41}}};
  temp_dir dir;
  run_result r = sieve(dir, seqs, 721, 760, {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(shows(r, "6*5^3+1 is prime.")) << r.out;
  EXPECT_NE(dir.read("tervin.log").find("6*5^3+1 is prime."), std::string::npos);
  EXPECT_EQ(brute::sorted_lines(dir.read("factors.txt")),
            brute::expected_lines(brute::all_hits(seqs, 721, 760)));
  EXPECT_EQ(dir.read("factors.txt").find("6*5^3+1"), std::string::npos);
}

// A term with two prime factors in the range: the larger one is a duplicate.
struct twice_factored {
  std::vector<seq> seqs = {{18, +1, {}}, {14, -1, {}}};
  std::vector<std::string> expected;
  std::string duplicate;  // "p | term" of the second factor
};

const twice_factored &twice()
{
  static twice_factored made = [] {
    twice_factored t;
    for (uint32_t n = 1000; n <= 1400; n++) {
      t.seqs[0].n.push_back(n);
      if (n % 3 == 0)
        t.seqs[1].n.push_back(n);
    }
    std::vector<brute::hit> hits = brute::all_hits(t.seqs, 721, 20000);
    t.expected = brute::expected_lines(hits);
    std::set<std::string> seen;
    for (const brute::hit &h : hits)
      if (!seen.insert(h.term).second && t.duplicate.empty())
        t.duplicate = std::to_string(h.p) + " | " + h.term;
    return t;
  }();
  return made;
}

TEST(SieveReport, RepeatedFactorGoesToTheDuplicatesFileOnlyWithD)
{
  const twice_factored &t = twice();
  ASSERT_FALSE(t.duplicate.empty());
  {
    temp_dir dir;
    run_result r = sieve(dir, t.seqs, 721, 20000, {"-D", "dups.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(brute::sorted_lines(dir.read("factors.txt")), t.expected);
    std::vector<std::string> dups = brute::sorted_lines(dir.read("dups.txt"));
    EXPECT_NE(std::find(dups.begin(), dups.end(), t.duplicate), dups.end());
    EXPECT_TRUE(shows(r, t.duplicate + " (duplicate)"));
  }
  {
    temp_dir dir;
    run_result r = sieve(dir, t.seqs, 721, 20000, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(brute::sorted_lines(dir.read("factors.txt")), t.expected);
    EXPECT_EQ(r.out.find("(duplicate)"), std::string::npos);
    EXPECT_FALSE(dir.exists("dups.txt"));
  }
}

TEST(SieveReport, QuietRunWritesFactorsWithoutPrintingThem)
{
  const twice_factored &t = twice();
  temp_dir dir;
  run_result r = sieve(dir, t.seqs, 721, 20000, {"-q", "-D", "dups.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(brute::sorted_lines(dir.read("factors.txt")), t.expected);
  EXPECT_FALSE(brute::sorted_lines(dir.read("dups.txt")).empty());
  EXPECT_EQ(r.out.find(" | "), std::string::npos) << r.out;
}

TEST(SieveReport, BundledExampleFindsItsFactors)
{
  // The main job of the README, run in a scratch folder.
  temp_dir dir;
  std::ifstream example(source_path("examples/tvndata.txt"));
  std::stringstream text;
  text << example.rdbuf();
  dir.write("tvndata.txt", text.str());
  run_result r = run_tervin(dir, {"-i", "tvndata.txt", "-P", "300000"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = brute::sorted_lines(dir.read("factors.txt"));
  // 128 of the 1494 terms have a prime factor between the file's depth of
  // 100000 and 300000 (counted by direct exponentiation when the file was
  // made).
  EXPECT_EQ(lines.size(), 128u);
  for (const std::string &line : lines)
    EXPECT_TRUE(shows(r, line)) << line;
}

}  // namespace
