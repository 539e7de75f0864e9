// A fixture for tests that fill a sequence table and build the tables
// derived from it (subsequences, congruence lists and Legendre moduli). Each
// test owns its sieve_tables, freed after it, so that tests stay independent
// and leak checkers stay quiet.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/globals.h"
#include "common/messages.h"
#include "engine/legendre.h"
#include "engine/subseq.h"
#include "engine/tables.h"
#include "sequences/seqs.h"
#include "test_util.h"

// What the program does after reading a sieve file: validation and extents,
// then the subsequence split. A failure is reported as main reports it,
// which ends the test's process (for the death tests of these errors).
inline void split_table(sieve_tables &t, uint32_t forced_q = 0)
{
  run_error err;
  if (!finish_seqs(t.seqs, err) || !make_subseqs(t.seqs, t.split, forced_q, err))
    report_error(err);
}

// Adds the sequence k*5^n+c with the exponents ns to t.
template <class List>
uint32_t add_sequence(seq_table &t, uint32_t k, int32_t c, const List &ns)
{
  run_error err;
  uint32_t seq = new_seq(t, k, c, err);
  EXPECT_NE(seq, NO_SEQ) << err.text;
  for (uint32_t n : ns)
    EXPECT_TRUE(add_seq_n(t, seq, n, err)) << err.text;
  return seq;
}

struct TableTest : testing::Test {
  sieve_tables tables;
  void TearDown() override { free_tables(tables); }

  uint32_t add(uint32_t k, int32_t c, std::initializer_list<uint32_t> ns) { return add_sequence(tables.seqs, k, c, ns); }
  uint32_t add(uint32_t k, int32_t c, const std::vector<uint32_t> &ns) { return add_sequence(tables.seqs, k, c, ns); }
  void split(uint32_t forced_q = 0) { split_table(tables, forced_q); }
  // Releases the tables so that the test can fill them again.
  void reset() { free_tables(tables); }
  // The records of the sequence table.
  const sequence &seq(uint32_t i) const { return tables.seqs.seqs[i]; }
  // Exponents first, first + step, ... up to last.
  static std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t step = 1)
  {
    std::vector<uint32_t> ns;
    for (uint64_t n = first; n <= last; n += step)
      ns.push_back((uint32_t)n);
    return ns;
  }
};
