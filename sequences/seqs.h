// The table of sequences k*5^n+c. While the sieve file is read each sequence
// collects its exponents; finish_seqs validates the table and moves the terms
// into subsequence bitmaps, after which a record carries its subsequence
// range and Legendre table instead (its congruence lists are the engine's,
// engine/subseq.h).
#pragma once
#include <cstdint>

struct sequence {
  uint32_t k;
  int32_t c;  // +1 or -1
  union {
    uint32_t *n_list;         // loading: exponents, non-decreasing
    uint32_t *legendre_table; // sieving: Legendre bitmap
  };
  uint32_t legendre_slot;     // index into legendre_moduli
  union {
    uint32_t n_count;         // loading: exponents in n_list
    uint32_t legendre_mod;    // sieving: bits of the Legendre bitmap
  };
  union {
    uint32_t n_alloc;         // loading: capacity of n_list
    uint32_t first_subseq;    // sieving: first subsequence index
  };
  uint32_t last_subseq;       // last subsequence index (inclusive)
};

extern sequence *sequences;
extern uint32_t seq_count, seq_alloc;
extern uint32_t kmax, nmin, nmax;

uint32_t new_seq(uint32_t k, int32_t c);
void add_seq_n(uint32_t seq, uint32_t n);
// A sequence's or a term's name, returned by value: each caller has its own,
// whatever thread it runs on. Room for the longest: 10-digit k, "*5^",
// 10-digit n, sign, digit.
struct name_text {
  char text[40];
};
name_text seq_str(uint32_t seq);                        // "%u*5^n%+d"
name_text term_str(uint32_t k, uint32_t n, int32_t c);  // "%u*5^%u%+d"

// Validation ("Empty sequence", "k>0", "divisible by 2") and the extents
// kmax, nmin, nmax. The caller then splits the table into subsequences
// (engine/subseq.h: make_subseqs, build_prime_class_tables).
void finish_seqs();
