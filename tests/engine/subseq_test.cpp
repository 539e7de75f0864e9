/*
 * Tests how sequences k*5^n+c are cut by n = m*Q + d into one subsequence per residue d, with a
 * bitmap over m. A test adds exponent lists to the fixture's shared tables, splits them with a
 * chosen or given Q, then reads back subsequences, bitmaps and congruence lists. Reusing the
 * tables for a fresh case takes a reset first. The cost model and the prime class table are
 * checked directly, without a split.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "table_fixture.h"

namespace {

using SubseqTest = TableTest;

// A forced_q of 0 leaves the choice free. The costs stand in the order of q_candidates.
struct cost_case {
  const char *name;
  std::vector<uint32_t> ns;
  uint32_t forced_q;
  uint64_t costs[Q_CANDIDATE_COUNT];
  uint32_t chosen_q;
};

// The expected Q is the candidate with the lowest cost: 9720 comes first in its row and gives 30.
// Forcing 720 lowers that candidate's cost to 1 and leaves the other costs alone, so the same
// minimum search picks it.
TEST_F(SubseqTest, CostModelReproducesTheKnownCostTables)
{
  const cost_case cases[] = {
      {"every n from 100 to 999", range(100, 999), 0,
       {9720, 12120, 17616, 19944, 28836, 37182, 54260, 106910}, 30},
      {"every seventh n from 1000", range(1000, 1999997, 7), 0,
       {264816, 229944, 258816, 223374, 232544, 232611, 240506, 277438}, 120},
      {"every seventh n, Q forced to 720", range(1000, 1999997, 7), 720,
       {264816, 229944, 258816, 223374, 232544, 232611, 240506, 1}, 720},
  };
  for (const cost_case &tc : cases) {
    SCOPED_TRACE(tc.name);
    reset();
    add(10, 1, tc.ns);
    // No split runs here, so the extents the cost functions read are set by hand.
    tables.seqs.nmin = tc.ns.front();
    tables.seqs.nmax = tc.ns.back();
    uint32_t counts[Q_CANDIDATE_COUNT];
    uint64_t costs[Q_CANDIDATE_COUNT];
    q_candidate_costs(tables.seqs, tc.forced_q, counts, costs);
    for (int i = 0; i < Q_CANDIDATE_COUNT; i++) {
      // These lists reach every residue: 900 consecutive exponents cover all 720, and a step of 7
      // does too because 7 shares no factor with 720. So Q subsequences are needed.
      EXPECT_EQ(counts[i], q_candidates[i]) << "Q = " << q_candidates[i];
      EXPECT_EQ(costs[i], tc.costs[i]) << "Q = " << q_candidates[i];
    }
    uint32_t count = 0;
    EXPECT_EQ(choose_q(tables.seqs, tc.forced_q, &count), tc.chosen_q);
    EXPECT_EQ(count, tc.chosen_q);
  }
}

// With Q = 30 a class test of order D keeps one in gcd(D, 30) of the
// subsequences: 4, 8 and 16 prune like 2, 12, 18, 24, 36 and 48 like 6, 20
// like 10, 720 like 30.
TEST(SubseqCost, WorkPerPrimeClassForThirtySubsequencesOverThirtyOneM)
{
  // Of 30 subsequences, gcds of 2, 6, 10 and 30 keep 15, 5, 3 and 1, with work 70, 44, 36 and 27.
  const struct {
    uint32_t D, w;
  } cases[] = {{2, 70},  {4, 70},  {6, 44},  {8, 70},  {10, 36},  {12, 44},  {16, 70},
               {18, 44}, {20, 36}, {24, 44}, {30, 27}, {36, 44}, {48, 44}, {720, 27}};
  for (const auto &tc : cases)
    EXPECT_EQ(q_work(30, 30, 31, tc.D), tc.w) << "D = " << tc.D;
}

// Q is even, so an even n leaves an even d: 0, 2, up to 28, stored in ascending order.
TEST_F(SubseqTest, EvenExponentsGiveHalfAsManySubsequences)
{
  add(4, -1, range(0, 99998, 2));
  capture_stdout([this] { split(30); });
  EXPECT_EQ(tables.split.Q, 30u);
  ASSERT_EQ(tables.split.count, 15u);
  for (uint32_t t = 0; t < 15; t++)
    EXPECT_EQ(tables.split.subs[t].d, 2 * t);
}

// The terms are 30 = 1*30 + 0, 60 = 2*30 + 0 and 95 = 3*30 + 5, so two residues share the m range
// 1 to 3.
TEST_F(SubseqTest, SplitOfThreeExponents)
{
  add(6, 1, {30, 60, 95});
  std::string out = capture_stdout([this] { split(30); });
  EXPECT_EQ(out, "Split 1 base 5 sequence into 2 base 5^30 subsequences.\n");
  EXPECT_EQ(tables.split.mmin, 1u);
  EXPECT_EQ(tables.split.mmax, 3u);
  ASSERT_EQ(tables.split.count, 2u);
  EXPECT_EQ(tables.seqs.seqs[0].first_subseq, 0u);
  EXPECT_EQ(tables.seqs.seqs[0].last_subseq, 1u);
  EXPECT_EQ(tables.split.subs[0].d, 0u);
  EXPECT_EQ(tables.split.subs[1].d, 5u);
  // Bit b stands for m = mmin + b, so with mmin = 1 the value m = 3 sets bit 2.
  EXPECT_EQ(tables.split.subs[0].m_bits[0], 0x3u);  // m = 1, 2
  EXPECT_EQ(tables.split.subs[1].m_bits[0], 0x4u);  // m = 3
  // Three values of m fit in the first word; the word after the bitmap must be all ones, unlike
  // the clear bits of absent terms.
  EXPECT_EQ(tables.split.subs[0].m_bits[1], 0xFFFFFFFFu);
}

// With Q = 30 the residues are 0 for the first sequence and 1 and 5 for the second, three in all.
// The table size is matched by pattern, not by value.
TEST_F(SubseqTest, SplitReportAndVerboseSizeLine)
{
  add(6, 1, {30});
  add(8, -1, {31, 35});
  console.verbose = 1;
  std::string out = capture_stdout([this] { split(); });
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      out, "Split 2 base 5 sequences into 3 base 5\\^30 subsequences.\n"
           "Using [0-9]+Kb for subsequence congruence tables.\n"))
      << out;
  reset();
  console.verbose = 0;
  // Exponent 0 is a valid term, with m = 0 and d = 0, and the report switches to the singular.
  add(6, 1, {0});
  out = capture_stdout([this] { split(); });
  EXPECT_EQ(out, "Split 1 base 5 sequence into 1 base 5^30 subsequence.\n");
}

TEST_F(SubseqTest, ExponentOutsideTheExtentsIsRejected)
{
  // A decreasing list: finish_seqs takes the extents from the ends only.
  add(6, 1, {100, 20, 200});
  EXPECT_RUN_ERROR(split(),
                   "ERROR: 6\\*5\\^n\\+1: Exponents are not in ascending order.");
  // Before anything is made: the error comes back with the table as it was.
  add(8, -1, {30, 40});
  // The bad sequence is still in the table. finish_seqs accepts it, so the error has to come from
  // make_subseqs.
  run_error err;
  ASSERT_TRUE(finish_seqs(tables.seqs, err));
  EXPECT_FALSE(make_subseqs(tables.seqs, tables.split, 0, err));
  EXPECT_STREQ(err.text, "6*5^n+1: Exponents are not in ascending order.");
  EXPECT_EQ(tables.split.count, 0u);
  EXPECT_EQ(seq(1).n_count, 2u);
}

// Random sequences, split with every Q; each term must sit in exactly one
// bitmap and every congruence list must hold exactly the subsequences with a
// term n = r mod D, checked against the exponent lists themselves.
TEST_F(SubseqTest, SplitAndCongruenceListsMatchTheTerms)
{
  const uint32_t seed = 20240611;
  std::mt19937 rng(seed);
  for (uint32_t Q : q_candidates) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", Q = " << Q);
    reset();
    std::vector<std::vector<uint32_t>> terms;
    for (int i = 0; i < 4; i++) {
      std::vector<uint32_t> ns;
      // Gaps run from 1 to step, so the list ascends strictly. The first sequence is dense, with
      // gaps of at most 3; the others may have gaps up to 90.
      uint32_t n = 500 + rng() % 100, step = 1 + rng() % (i == 0 ? 3 : 90);
      for (int j = 0; j < 60; j++, n += 1 + rng() % step)
        ns.push_back(n);
      if (i == 3)
        ns.insert(ns.begin() + 1, ns[1]);  // a repeated exponent
      add(2 + 2 * i, i % 2 ? 1 : -1, ns);
      terms.push_back(ns);
    }
    capture_stdout([this, Q] { split(Q); });
    ASSERT_EQ(tables.split.Q, Q);
    // Subsequence ranges must follow one another without gaps, and the last must end at the total
    // count.
    uint32_t expected_next = 0;
    for (uint32_t i = 0; i < tables.seqs.count; i++) {
      const sequence &s = tables.seqs.seqs[i];
      ASSERT_EQ(s.first_subseq, expected_next);
      std::set<uint32_t> present(terms[i].begin(), terms[i].end());
      std::set<uint32_t> ds;
      for (uint32_t n : present)
        ds.insert(n % Q);
      ASSERT_EQ(s.last_subseq - s.first_subseq + 1, ds.size());
      expected_next = s.last_subseq + 1;
      uint32_t bits_set = 0;
      for (uint32_t t = s.first_subseq; t <= s.last_subseq; t++) {
        const subsequence &sub = tables.split.subs[t];
        EXPECT_EQ(sub.seq, i);
        EXPECT_TRUE(ds.count(sub.d));
        for (uint32_t b = 0; b <= tables.split.mmax - tables.split.mmin; b++)
          if (test_bit(sub.m_bits, b)) {
            bits_set++;
            EXPECT_TRUE(present.count((b + tables.split.mmin) * Q + sub.d));
          }
      }
      // Each set bit was traced back to a term above, so equal totals show that no term was left
      // out. The repeated exponent counts once, as present is a set.
      EXPECT_EQ(bits_set, present.size());
      for (int j = 0; j < CONG_DIVISORS; j++) {
        uint32_t D = divisors_720[j];
        for (uint32_t r = 0; r < D; r++) {
          std::vector<uint32_t> expected;
          for (uint32_t t = s.first_subseq; t <= s.last_subseq; t++)
            for (uint32_t n : present)
              if (n % Q == tables.split.subs[t].d && n % D == r) {
                expected.push_back(t);
                // A subsequence is listed once, however many of its terms are r mod D.
                break;
              }
          std::vector<uint32_t> got;
          for (const uint32_t *list = cong_list(tables.split, i, j, r); *list != CONG_END; list++)
            got.push_back(*list);
          // The comparison includes order, so a list must hold its subsequences in ascending order
          // before CONG_END.
          ASSERT_EQ(got, expected) << "sequence " << i << ", D = " << D << ", r = " << r;
        }
      }
    }
    EXPECT_EQ(expected_next, tables.split.count);
  }
}

TEST_F(SubseqTest, SubsequenceWithEvenResidueOnlyInEvenListsModFour)
{
  // d = 0, Q = 30: n = 30m is 0 or 2 mod 4; only m = 1 (n = 30) gives 2.
  add(6, 1, {30, 60, 120});
  capture_stdout([this] { split(30); });
  // Lists are found by the divisor's position, not its value: 4 follows 1, 2 and 3, so its slot is
  // 3.
  uint32_t slot = divisor_index[4];
  EXPECT_NE(cong_list(tables.split, 0, slot, 0)[0], CONG_END);
  EXPECT_EQ(cong_list(tables.split, 0, slot, 1)[0], CONG_END);
  EXPECT_EQ(cong_list(tables.split, 0, slot, 2)[0], 0u);
  EXPECT_EQ(cong_list(tables.split, 0, slot, 2)[1], CONG_END);
  EXPECT_EQ(cong_list(tables.split, 0, slot, 3)[0], CONG_END);
}

// For odd p, gcd(p - 1, 720) depends on (p >> 1) mod 360 alone, which is the index. A positive
// entry is the gcd itself, 0 means 2, and a negative entry is minus the exponent of a power of
// two. For p = 17 the index is 8 and the entry -4, giving 16; for p = 7 it is 3 and 6.
TEST(PrimeClassTables, ClassifyPrimesByGcdWith720)
{
  EXPECT_EQ(prime_class[0], 720);
  EXPECT_EQ(prime_class[1], 0);
  EXPECT_EQ(prime_class[2], -2);
  EXPECT_EQ(prime_class[3], 6);
  EXPECT_EQ(prime_class[8], -4);
  for (uint32_t D = 1, slot = 0; D <= 720; D++)
    if (720 % D == 0) {
      EXPECT_EQ(divisor_index[D], slot);
      EXPECT_EQ(divisors_720[slot], D);
      slot++;
    }
  // Every odd p: the entry decodes back to gcd(p - 1, 720).
  for (uint32_t p = 3; p < 20000; p += 2) {
    int e = prime_class[(p >> 1) % 360];
    uint32_t g = e > 0 ? (uint32_t)e : e == 0 ? 2u : 1u << -e;
    ASSERT_EQ(g, gcd(p - 1, 720)) << "p = " << p;
  }
}

}  // namespace
