// The table of sequences k*5^n+c, an object the reader fills and the caller
// owns. While the sieve file is read each sequence collects its exponents;
// finish_seqs validates the table, and the split into subsequences
// (engine/subseq.h) moves the terms into bitmaps, after which a record
// carries its subsequence range and Legendre table instead.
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

struct seq_table {
  sequence *seqs = nullptr;
  uint32_t count = 0, alloc = 0;
  uint32_t kmax = 0, nmin = 0, nmax = 0;  // set by finish_seqs
  uint64_t depth = 0;  // "Sieved to D" of the file's first header naming one, else 0
};

#include "common/messages.h"

// The index of the new record, or NO_SEQ, with the error in err, when memory
// runs out.
constexpr uint32_t NO_SEQ = 0xFFFFFFFFu;
uint32_t new_seq(seq_table &t, uint32_t k, int32_t c, run_error &err);
// False, with the error in err, when memory runs out.
bool add_seq_n(seq_table &t, uint32_t seq, uint32_t n, run_error &err);
// Releases the records and their lists (exponents or Legendre tables) and
// empties the table.
void free_seqs(seq_table &t);
// A sequence's or a term's name, returned by value: each caller has its own,
// whatever thread it runs on. Room for the longest: 10-digit k, "*5^",
// 10-digit n, sign, digit.
struct name_text {
  char text[40];
};
name_text seq_str(const sequence &s);                   // "%u*5^n%+d"
name_text term_str(uint32_t k, uint32_t n, int32_t c);  // "%u*5^%u%+d"

// Validation ("Empty sequence", "k>0", "divisible by 2") and the extents
// kmax, nmin, nmax; false, with the error in err, for a table that fails it.
// The caller then splits the table into subsequences (engine/subseq.h:
// make_subseqs).
bool finish_seqs(seq_table &t, run_error &err);
