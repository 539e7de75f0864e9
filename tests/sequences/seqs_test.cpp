// The sequence table: growth without losing records, the name formatters,
// and the validation and extents of finish_seqs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/globals.h"
#include "table_fixture.h"
#include "sequences/seqs.h"

namespace {


// One row of a test table: k*5^n+c with its exponents in ascending order, since the extents are
// taken from the first and last of them.
struct seq_entry {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> n;
};

struct SequenceTable : testing::Test {
  seq_table t;
  void TearDown() override { free_seqs(t); }
  // Empties t first, so a loop over cases can call it again without keeping the rows of the case
  // before.
  void load(const std::vector<seq_entry> &entries)
  {
    free_seqs(t);
    for (const auto &s : entries)
      add_sequence(t, s.k, s.c, s.n);
  }
};

// Each record gets its own exponent list before the 65th forces the growth, so a record or list
// pointer spoiled by it shows up below.
TEST_F(SequenceTable, GrowsBy64RecordsAndKeepsEarlierOnes)
{
  run_error err;
  for (uint32_t i = 0; i < 64; i++) {
    ASSERT_EQ(new_seq(t, 2 * i, i % 2 ? 1 : -1, err), i);
    ASSERT_TRUE(add_seq_n(t, i, 1000 + i, err));
  }
  EXPECT_EQ(t.alloc, 64u);
  EXPECT_EQ(new_seq(t, 999, 1, err), 64u);
  EXPECT_EQ(t.alloc, 128u);
  EXPECT_EQ(t.count, 65u);
  for (uint32_t i = 0; i < 64; i++) {
    EXPECT_EQ(t.seqs[i].k, 2 * i);
    EXPECT_EQ(t.seqs[i].c, i % 2 ? 1 : -1);
    ASSERT_EQ(t.seqs[i].n_count, 1u);
    EXPECT_EQ(t.seqs[i].n_list[0], 1000 + i);
  }
  // The new record lies in the grown part and must start with an empty list, not with leftover
  // bytes.
  EXPECT_EQ(t.seqs[64].n_count, 0u);
  EXPECT_EQ(t.seqs[64].n_list, nullptr);
}

TEST_F(SequenceTable, ExponentListGrowsBy4096Entries)
{
  run_error err;
  uint32_t s = new_seq(t, 4, 1, err);
  // Exponents 0 to 4095 fill the first 4096 entries exactly; the next one needs more room.
  for (uint32_t n = 0; n < 4096; n++)
    ASSERT_TRUE(add_seq_n(t, s, n, err));
  EXPECT_EQ(t.seqs[s].n_alloc, 4096u);
  ASSERT_TRUE(add_seq_n(t, s, 4096, err));
  EXPECT_EQ(t.seqs[s].n_alloc, 8192u);
  ASSERT_EQ(t.seqs[s].n_count, 4097u);
  for (uint32_t n = 0; n <= 4096; n++)
    ASSERT_EQ(t.seqs[s].n_list[n], n);
}

TEST_F(SequenceTable, TwoTablesAreIndependentAndFreeingEmptiesOne)
{
  seq_table other;
  add_sequence(t, 4, 1, std::vector<uint32_t>{10, 20});
  add_sequence(other, 6, -1, std::vector<uint32_t>{5});
  t.depth = 1000;
  ASSERT_EQ(t.count, 1u);
  ASSERT_EQ(other.count, 1u);
  EXPECT_EQ(t.seqs[0].k, 4u);
  EXPECT_EQ(other.seqs[0].k, 6u);
  free_seqs(other);
  EXPECT_EQ(other.count, 0u);
  EXPECT_EQ(other.alloc, 0u);
  EXPECT_EQ(other.seqs, nullptr);
  EXPECT_EQ(t.seqs[0].n_list[1], 20u);
  // TearDown frees t once more after this, so a freed table has to stay fit for another free.
  free_seqs(t);
  EXPECT_EQ(t.depth, 0u);
  EXPECT_EQ(t.count, 0u);
}

TEST_F(SequenceTable, NamesFormatWithTheSignAlwaysShown)
{
  load({{10, 1, {7}}, {1234, -1, {100}}, {4294967294u, 1, {0}}});
  EXPECT_STREQ(seq_str(t.seqs[0]).text, "10*5^n+1");
  EXPECT_STREQ(seq_str(t.seqs[1]).text, "1234*5^n-1");
  EXPECT_STREQ(seq_str(t.seqs[2]).text, "4294967294*5^n+1");
  // The exponent comes before the sign here, unlike the k, c, n order of add_sequence.
  EXPECT_STREQ(term_str(10, 7, 1).text, "10*5^7+1");
  EXPECT_STREQ(term_str(1234, 100, -1).text, "1234*5^100-1");
  // The widest values of both numbers, 25 characters in all.
  EXPECT_STREQ(term_str(4294967295u, 4294967295u, -1).text, "4294967295*5^4294967295-1");
}

using FinishSeqs = SequenceTable;

// The first invalid sequence is named, and the error comes back to the
// caller.
TEST_F(FinishSeqs, NamesTheFirstInvalidSequence)
{
  // The second table has two invalid rows and must name the earlier one; in the third the empty
  // list is reported ahead of k = 0.
  struct {
    std::vector<seq_entry> table;
    const char *error;
  } cases[] = {
      {{{4, 1, {1}}, {6, -1, {2}}, {3, -1, {5}}}, "3*5^n-1: Every term is divisible by 2."},
      {{{4, 1, {1}}, {0, 1, {2}}, {3, -1, {5}}}, "0*5^n+1: k*b^n+c must satisfy k>0."},
      {{{4, 1, {1}}, {0, 1, {}}}, "0*5^n+1: Empty sequence."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    load(c.table);
    run_error err;
    EXPECT_FALSE(finish_seqs(t, err));
    EXPECT_STREQ(err.text, c.error);
  }
}

TEST_F(FinishSeqs, ExtentsComeFromTheFirstAndLastExponents)
{
  // In the second table the extremes lie in different rows: kmax and nmin come from the second,
  // nmax from the first.
  struct {
    std::vector<seq_entry> table;
    uint32_t kmax, nmin, nmax;
  } cases[] = {
      {{{4, 1, {0}}}, 4, 0, 0},
      {{{4, 1, {100, 500, 900}}, {8000, -1, {50, 60, 500}}, {6, 1, {300}}}, 8000, 50, 900},
  };
  for (const auto &c : cases) {
    load(c.table);
    run_error err;
    ASSERT_TRUE(finish_seqs(t, err)) << err.text;
    EXPECT_EQ(t.kmax, c.kmax);
    EXPECT_EQ(t.nmin, c.nmin);
    EXPECT_EQ(t.nmax, c.nmax);
  }
}

}  // namespace
