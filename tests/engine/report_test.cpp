// Committing the hits of the search: a new factor is saved, counted, printed
// and removed from the sieve; a repeated one goes to the duplicates file; a
// false one ends the run; a prime that is the term itself is left alone.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <string>

#include "arith/arith.h"
#include "arith/reference.h"
#include "common/event_flags.h"
#include "engine/engine_impl.h"
#include "engine/report.h"
#include "build_list.h"
#include "table_fixture.h"
#include "test_util.h"

namespace {

using u128 = unsigned __int128;

bool divides_ref(uint32_t k, int32_t c, uint64_t n, uint64_t p)
{
  uint64_t r = (uint64_t)((u128)(k % p) * ref_powmod(5, n, p) % p);
  return (r + p + (uint64_t)(int64_t)c) % p == 0;
}

// Term k*5^n+c has a prime factor below 2^20 that is not the term itself.
uint64_t small_factor(uint32_t k, int32_t c, uint32_t n)
{
  for (uint64_t p = 3; p < (1u << 20); p += 2) {
    if (ref_is_prime(p) && divides_ref(k, c, n, p))
      return p;
  }
  return 0;
}

struct FactorsTest : TableTest {
  temp_dir dir;
  std::string factors = dir.file("factors.txt");
  std::string duplicates = dir.file("dups.txt");

  void SetUp() override
  {
    TableTest::SetUp();
    // Q = 30: subsequence 0 is d = 3 (n = 3), subsequence 1 is d = 10
    // (n = 10 and 40); mmin = 0, mmax = 1.
    add(6, 1, {3, 10, 40});
    capture_stdout([this] { split(30); });
    out.factors_file = factors.c_str();
    check_event(EVENT_FACTOR);
  }
  void TearDown() override
  {
    free_factor_files(out.files);
    TableTest::TearDown();
  }
  factor_output out;
  std::string hit(uint32_t subseq, uint32_t m, uint64_t p)
  {
    return capture_stdout([=, this] { EXPECT_TRUE(report_factor(tables, out, subseq, m, p)) << out.error.text; });
  }
  // A hit that fails: its error, as the run would report it.
  std::string failed_hit(uint32_t subseq, uint32_t m, uint64_t p)
  {
    EXPECT_FALSE(report_factor(tables, out, subseq, m, p));
    EXPECT_TRUE(out.error.set);
    return out.error.text;
  }
  static std::string line(uint64_t p, const char *term)
  {
    return std::to_string(p) + " | " + term + "\n";
  }
};

TEST_F(FactorsTest, NewFactorIsSavedCountedPrintedAndRemoved)
{
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(hit(1, 1, p), line(p, "6*5^40+1"));
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^40+1"));
  EXPECT_EQ(out.factor_count, 1u);
  EXPECT_FALSE(test_bit(tables.split.subs[1].m_bits, 1));
  EXPECT_TRUE(test_bit(tables.split.subs[1].m_bits, 0));

  // The same hit again, without a duplicates file: nothing happens.
  EXPECT_EQ(hit(1, 1, p), "");
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^40+1"));
  EXPECT_EQ(out.factor_count, 1u);
  EXPECT_FALSE(dir.exists("dups.txt"));
}

TEST_F(FactorsTest, RepeatedHitGoesToTheDuplicatesFile)
{
  uint64_t p = small_factor(6, 1, 10);
  ASSERT_NE(p, 0u);
  out.duplicates_file = duplicates.c_str();
  hit(1, 0, p);
  EXPECT_EQ(hit(1, 0, p), std::to_string(p) + " | 6*5^10+1 (duplicate)\n");
  EXPECT_EQ(dir.read("dups.txt"), line(p, "6*5^10+1"));
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^10+1"));
  EXPECT_EQ(out.factor_count, 1u);
}

TEST_F(FactorsTest, SolutionBeyondTheLastExponentIsADuplicate)
{
  out.duplicates_file = duplicates.c_str();
  uint32_t m = tables.split.mmax + 1;
  uint64_t p = small_factor(6, 1, m * 30 + 10);
  ASSERT_NE(p, 0u);
  std::string term = "6*5^" + std::to_string(m * 30 + 10) + "+1";
  EXPECT_EQ(hit(1, m, p), std::to_string(p) + " | " + term + " (duplicate)\n");
  EXPECT_EQ(dir.read("dups.txt"), line(p, term.c_str()));
  EXPECT_FALSE(dir.exists("factors.txt"));
  EXPECT_EQ(out.factor_count, 0u);
}

TEST_F(FactorsTest, SolutionPastTheLargestExponentIsProvedAndDropped)
{
  // The last giant step may reach an m whose n = m*Q + d passes 2^32 - 1:
  // no term of a sieve file lies there, so even with -D nothing is written,
  // but a false hit still ends the run.
  out.duplicates_file = duplicates.c_str();
  const uint32_t m = 143165577;  // n = m*30 + 10 = 4294967320
  const uint64_t n = (uint64_t)m * 30 + 10;
  uint64_t p = 0;
  for (uint64_t q = 7; p == 0; q += 2) {
    if (q % 5 != 0 && ref_is_prime(q) && ((u128)6 * ref_powmod(5, n, q) + 1) % q == 0)
      p = q;
  }
  EXPECT_EQ(hit(1, m, p), "");
  EXPECT_FALSE(dir.exists("dups.txt"));
  EXPECT_EQ(out.factor_count, 0u);
  uint64_t q = p == 7 ? 11 : 7;
  ASSERT_NE(((u128)6 * ref_powmod(5, n, q) + 1) % q, 0u);
  EXPECT_EQ(failed_hit(1, m, q), std::to_string(q) + " DOES NOT DIVIDE 6*5^4294967320+1.");
}

TEST_F(FactorsTest, QuietStillSavesAndCounts)
{
  out.quiet = 1;
  out.duplicates_file = duplicates.c_str();
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(hit(1, 1, p), "");
  EXPECT_EQ(hit(1, 1, p), "");
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^40+1"));
  EXPECT_EQ(dir.read("dups.txt"), line(p, "6*5^40+1"));
  EXPECT_EQ(out.factor_count, 1u);
  EXPECT_FALSE(check_event(EVENT_FACTOR));
}

TEST_F(FactorsTest, ScreenLinesRaiseTheFactorEvent)
{
  out.duplicates_file = duplicates.c_str();
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  hit(1, 1, p);
  EXPECT_TRUE(check_event(EVENT_FACTOR));
  hit(1, 1, p);
  EXPECT_TRUE(check_event(EVENT_FACTOR));
}

TEST_F(FactorsTest, PrimeTermIsLoggedAndKept)
{
  EXPECT_EQ(hit(0, 0, 751), "6*5^3+1 is prime.\n");
  EXPECT_TRUE(test_bit(tables.split.subs[0].m_bits, 0));
  EXPECT_EQ(out.factor_count, 0u);
  EXPECT_FALSE(dir.exists("factors.txt"));
}

// A method the build lacks fails the set-up with its error, which comes back
// to the caller (the command line refuses such names before any work).
TEST_F(FactorsTest, SetUpWithAMethodTheBuildLacksFailsWithItsError)
{
  run_error err;
  capture_stdout([&] { EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, nullptr, err)); });
  const struct {
    method_names names;
    const char *error;
  } cases[] = {
      {{"nope/2", nullptr, nullptr}, "Unknown baby step method `nope/2'."},
      {{nullptr, "add/1", nullptr}, "Unknown giant step method `add/1'."},
      {{nullptr, nullptr, "nope/4"}, "Unknown ladder method `nope/4'."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    engine_state<plain_policy> e;
    run_error failed;
    capture_stdout([&] { EXPECT_FALSE(setup_engine(e, tables, c.names, engine_settings{}, failed)); });
    EXPECT_STREQ(failed.text, c.error);
  }
}

// The search records the hits it finds, except while the methods are timed:
// 1890121 divides 6*5^10+1 (subsequence 1, m = 0).
TEST_F(FactorsTest, SearchRecordsHitsExceptWhileTiming)
{
  const uint64_t p = 1890121;
  ASSERT_TRUE(divides_ref(6, 1, 10, p));
  run_error err;
  capture_stdout([&] { EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, nullptr, err)); });
  engine_state<plain_policy> e;
  capture_stdout([&] { EXPECT_TRUE(setup_engine(e, tables, method_names{}, engine_settings{}, err)) << err.text; });
  EXPECT_EQ(e.own_hits.count, 0u) << "the method timing recorded hits";
  e.timing = true;
  search_prime(e, p);
  EXPECT_EQ(e.own_hits.count, 0u);
  e.timing = false;
  search_prime(e, p);
  ASSERT_EQ(e.own_hits.count, 1u);
  EXPECT_EQ(e.own_hits.hits[0].subseq, 1u);
  EXPECT_EQ(e.own_hits.hits[0].m, 0u);
  EXPECT_EQ(e.own_hits.hits[0].p, p);
  EXPECT_TRUE(e.own_hits.hits[0].proved);
  EXPECT_TRUE(test_bit(tables.split.subs[1].m_bits, 0)) << "recording a hit must not commit it";
  release_engine(e);
}

TEST_F(FactorsTest, FalseHitFailsWithItsError)
{
  ASSERT_FALSE(divides_ref(6, 1, 10, 7));
  EXPECT_EQ(failed_hit(1, 0, 7), "7 DOES NOT DIVIDE 6*5^10+1.");
}

// A factor that cannot be saved fails the commit, and the hits after it in
// the list are not committed.
TEST_F(FactorsTest, FactorThatCannotBeSavedFailsTheCommit)
{
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  out.factors_file = "/dev/full";
  hit_list list;
  record_hit(tables, list, 1, 1, p);
  record_hit(tables, list, 0, 0, 751);  // a prime term: logged when committed
  std::string screen = capture_stdout([&] { EXPECT_FALSE(commit_hits(tables, list, out)); });
  EXPECT_EQ(screen, "");
  EXPECT_STREQ(out.error.text, "Could not write factor to file `/dev/full': No space left on device.");
  EXPECT_EQ(list.count, 0u);
  free_hits(list);
}

// A hit list that could not grow on the thread that searched (memory ran
// out) commits the hits it kept, then fails with the allocator's error; the
// list is usable again afterwards.
TEST_F(FactorsTest, HitListThatLostHitsCommitsTheKeptOnesAndFails)
{
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  hit_list list;
  record_hit(tables, list, 1, 1, p);
  list.lost = true;  // as the failed growth leaves it
  record_hit(tables, list, 0, 0, 751);  // dropped: hits after a lost one are never kept
  EXPECT_EQ(list.count, 1u);
  std::string screen = capture_stdout([&] { EXPECT_FALSE(commit_hits(tables, list, out)); });
  EXPECT_EQ(screen, line(p, "6*5^40+1"));
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^40+1"));
  EXPECT_STREQ(out.error.text, "realloc failed.");
  EXPECT_EQ(list.count, 0u);
  EXPECT_FALSE(list.lost);
  free_hits(list);
}

// The terms of a resumed range's earlier factor lines: exactly the term a
// line names leaves the sieve, and a line naming no term of the tables (an
// exponent without a subsequence or past the bitmaps, a k the file does not
// hold, an odd k) changes nothing.
TEST_F(TableTest, FactoredTermsRemoveExactlyTheTermsOfTheirLines)
{
  struct term {
    uint32_t k;
    int32_t c;
    uint32_t n;
  };
  const term held[] = {{6, 1, 3}, {6, 1, 10}, {6, 1, 40}, {6, -1, 10}, {8, 1, 70}};
  auto in_sieve = [this](const term &t) {
    for (uint32_t i = 0; i < tables.split.count; i++) {
      const subsequence &sub = tables.split.subs[i];
      const sequence &s = tables.seqs.seqs[sub.seq];
      if (s.k == t.k && s.c == t.c && sub.d == t.n % 30)
        return test_bit(sub.m_bits, t.n / 30 - tables.split.mmin) != 0;
    }
    return false;
  };
  const struct {
    term line;
    int removes;  // index into held, -1 for none
  } cases[] = {
      {{6, 1, 10}, 1},  {{6, -1, 10}, 3}, {{8, 1, 70}, 4},  {{6, 1, 3}, 0},
      {{6, 1, 4}, -1},  // no subsequence d = 4
      {{6, 1, 100}, -1}, {{6, 1, 4000000000u}, -1},  // past the bitmaps
      {{6, 1, 70}, -1},  // m = 2, not a term of this sequence
      {{10, 1, 3}, -1}, {{7, 1, 3}, -1}, {{8, -1, 70}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line.k << "*5^" << c.line.n << (c.line.c > 0 ? "+1" : "-1"));
    // Q = 30: 6*5^n+1 has d = 3 and d = 10, 6*5^n-1 has d = 10, 8*5^n+1
    // has d = 10 (m = 2); mmin = 0, mmax = 2.
    reset();
    add(6, 1, {3, 10, 40});
    add(6, -1, {10});
    add(8, 1, {70});
    capture_stdout([this] { split(30); });
    factored_terms f;
    start_factored_terms(f, tables);
    remove_factored_term(f, c.line.k, c.line.c, c.line.n);
    remove_factored_term(f, c.line.k, c.line.c, c.line.n);  // a line seen twice
    for (int i = 0; i < (int)(sizeof held / sizeof held[0]); i++)
      EXPECT_EQ(in_sieve(held[i]), i != c.removes) << i;
  }
}

// A later factor of a term whose line a run before the resume wrote to the
// factors file is not written to the duplicates file as well.
TEST_F(FactorsTest, DuplicateWhoseLineIsInTheFactorsFileStaysThereAlone)
{
  uint64_t p = small_factor(6, 1, 40);
  ASSERT_NE(p, 0u);
  out.duplicates_file = duplicates.c_str();
  dir.write("factors.txt", line(p, "6*5^40+1"));
  ASSERT_TRUE(note_present_lines(out.files.present, factors.c_str(), 2, p, out.error));
  hit(1, 1, p);  // the term's first factor: present, not appended again
  EXPECT_EQ(hit(1, 1, p), std::to_string(p) + " | 6*5^40+1 (duplicate)\n");
  EXPECT_EQ(dir.read("factors.txt"), line(p, "6*5^40+1"));
  EXPECT_EQ(dir.read("dups.txt"), "");
  EXPECT_EQ(out.factor_count, 1u);
}

}  // namespace
