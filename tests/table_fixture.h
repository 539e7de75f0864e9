// A fixture for tests that fill the sequence table and build the tables
// derived from it (subsequences, congruence and Legendre tables). It
// releases them with free_tables before and after each test, so that tests
// stay independent and leak checkers stay quiet.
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
#include "sequences/seqs.h"
#include "test_util.h"

// What the program does after reading a sieve file: validation and extents,
// then the subsequence split.
inline void split_table(uint32_t forced_q = 0)
{
  finish_seqs();
  make_subseqs(forced_q);
}

struct TableTest : testing::Test {
  void SetUp() override { free_tables(); }
  void TearDown() override { free_tables(); }

  static uint32_t add(uint32_t k, int32_t c, std::initializer_list<uint32_t> ns)
  {
    uint32_t seq = new_seq(k, c);
    for (uint32_t n : ns)
      add_seq_n(seq, n);
    return seq;
  }
  static uint32_t add(uint32_t k, int32_t c, const std::vector<uint32_t> &ns)
  {
    uint32_t seq = new_seq(k, c);
    for (uint32_t n : ns)
      add_seq_n(seq, n);
    return seq;
  }
  // Exponents first, first + step, ... up to last.
  static std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t step = 1)
  {
    std::vector<uint32_t> ns;
    for (uint64_t n = first; n <= last; n += step)
      ns.push_back((uint32_t)n);
    return ns;
  }
};
