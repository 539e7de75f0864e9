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


struct SequenceTable : testing::Test {
  void TearDown() override { free_tables(); }
};

struct seq_entry {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> n;
};

void load(const std::vector<seq_entry> &entries)
{
  free_tables();
  for (const auto &s : entries) {
    uint32_t i = new_seq(s.k, s.c);
    for (uint32_t n : s.n)
      add_seq_n(i, n);
  }
}

TEST_F(SequenceTable, GrowsBy64RecordsAndKeepsEarlierOnes)
{
  free_tables();
  for (uint32_t i = 0; i < 64; i++) {
    ASSERT_EQ(new_seq(2 * i, i % 2 ? 1 : -1), i);
    add_seq_n(i, 1000 + i);
  }
  EXPECT_EQ(seq_alloc, 64u);
  EXPECT_EQ(new_seq(999, 1), 64u);
  EXPECT_EQ(seq_alloc, 128u);
  EXPECT_EQ(seq_count, 65u);
  for (uint32_t i = 0; i < 64; i++) {
    EXPECT_EQ(sequences[i].k, 2 * i);
    EXPECT_EQ(sequences[i].c, i % 2 ? 1 : -1);
    ASSERT_EQ(sequences[i].n_count, 1u);
    EXPECT_EQ(sequences[i].n_list[0], 1000 + i);
  }
  EXPECT_EQ(sequences[64].n_count, 0u);
  EXPECT_EQ(sequences[64].n_list, nullptr);
}

TEST_F(SequenceTable, ExponentListGrowsBy4096Entries)
{
  free_tables();
  uint32_t s = new_seq(4, 1);
  for (uint32_t n = 0; n < 4096; n++)
    add_seq_n(s, n);
  EXPECT_EQ(sequences[s].n_alloc, 4096u);
  add_seq_n(s, 4096);
  EXPECT_EQ(sequences[s].n_alloc, 8192u);
  ASSERT_EQ(sequences[s].n_count, 4097u);
  for (uint32_t n = 0; n <= 4096; n++)
    ASSERT_EQ(sequences[s].n_list[n], n);
}

TEST_F(SequenceTable, NamesFormatWithTheSignAlwaysShown)
{
  load({{10, 1, {7}}, {1234, -1, {100}}, {4294967294u, 1, {0}}});
  EXPECT_STREQ(seq_str(0).text, "10*5^n+1");
  EXPECT_STREQ(seq_str(1).text, "1234*5^n-1");
  EXPECT_STREQ(seq_str(2).text, "4294967294*5^n+1");
  EXPECT_STREQ(term_str(10, 7, 1).text, "10*5^7+1");
  EXPECT_STREQ(term_str(1234, 100, -1).text, "1234*5^100-1");
  EXPECT_STREQ(term_str(4294967295u, 4294967295u, -1).text, "4294967295*5^4294967295-1");
}

using FinishSeqsDeathTest = SequenceTable;

// error() prints on standard output; the death-test matcher reads stderr.
#define EXPECT_FINISH_FAILS(message)                                                                     \
  EXPECT_EXIT(                                                                                           \
      {                                                                                                  \
        dup2(2, 1);                                                                                      \
        finish_seqs();                                                                                   \
      },                                                                                                 \
      testing::ExitedWithCode(1), message)

TEST_F(FinishSeqsDeathTest, NamesTheFirstInvalidSequence)
{
  fflush(stdout);
  load({{4, 1, {1}}, {6, -1, {2}}, {3, -1, {5}}});
  EXPECT_FINISH_FAILS("^ERROR: 3\\*5\\^n-1: Every term is divisible by 2\\.\n$");
  load({{4, 1, {1}}, {0, 1, {2}}, {3, -1, {5}}});
  EXPECT_FINISH_FAILS("^ERROR: 0\\*5\\^n\\+1: k\\*b\\^n\\+c must satisfy k>0\\.\n$");
  load({{4, 1, {1}}, {0, 1, {}}});
  EXPECT_FINISH_FAILS("^ERROR: 0\\*5\\^n\\+1: Empty sequence\\.\n$");
}

// Each case runs in a child of its own, so one case's table never reaches
// the next.
TEST_F(FinishSeqsDeathTest, ExtentsComeFromTheFirstAndLastExponents)
{
  struct {
    std::vector<seq_entry> table;
    uint32_t kmax, nmin, nmax;
  } cases[] = {
      {{{4, 1, {0}}}, 4, 0, 0},
      {{{4, 1, {100, 500, 900}}, {8000, -1, {50, 60, 500}}, {6, 1, {300}}}, 8000, 50, 900},
  };
  for (const auto &c : cases) {
    load(c.table);
    EXPECT_EXIT(
        {
          finish_seqs();
          fprintf(stderr, "%u %u %u\n", kmax, nmin, nmax);
          exit(0);
        },
        testing::ExitedWithCode(0),
        std::to_string(c.kmax) + " " + std::to_string(c.nmin) + " " + std::to_string(c.nmax) + "\n$");
  }
}

}  // namespace
