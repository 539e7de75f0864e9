// A fixture for tests that fill the sequence table and build the tables
// derived from it (subsequences, congruence and Legendre tables). The
// program never frees these; the fixture releases them after each test so
// that tests stay independent and leak checkers stay quiet.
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
// the subsequence split and the prime-class tables.
inline void split_table()
{
  finish_seqs();
  make_subseqs();
  build_prime_class_tables();
}

inline void reset_tables()
{
  for (uint32_t i = 0; i < seq_count; i++)
    free(sequences[i].n_list);  // the exponent list, or later the Legendre table
  for (int j = 0; j < CONG_DIVISORS; j++) {
    free(cong_heads[j]);
    cong_heads[j] = nullptr;
  }
  free(cong_pool);
  cong_pool = nullptr;
  for (uint32_t t = 0; t < subseq_count; t++)
    free(subsequences[t].m_bits);
  free(subsequences);
  free(sequences);
  free(legendre_moduli);
  sequences = nullptr;
  seq_count = seq_alloc = 0;
  subsequences = nullptr;
  subseq_count = 0;
  legendre_moduli = nullptr;
  legendre_moduli_count = 0;
  subseq_Q = 0;
  mmin = mmax = 0;
  kmax = nmin = nmax = 0;
  verbose = 0;
  log_file_name = nullptr;
  status_len = 0;
}

struct TableTest : testing::Test {
  void SetUp() override { reset_tables(); }
  void TearDown() override { reset_tables(); }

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
