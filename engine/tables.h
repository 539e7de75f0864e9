// The tables of one sieve file, an object the caller builds and owns: the
// sequence table (sequences/seqs.h), its split into subsequences with the
// congruence lists (engine/subseq.h) and the combined Legendre moduli
// (engine/legendre.h). The engine reaches them through the sieve job; the
// workers only read them, and the commit of the hits, on the calling thread,
// clears the bits of the terms it factors.
#pragma once

#include "engine/legendre.h"
#include "engine/subseq.h"
#include "sequences/seqs.h"

struct sieve_tables {
  seq_table seqs;
  subseq_table split;
  legendre_moduli legendre;
  uint32_t *read_bits = nullptr;  // every subsequence's bitmap as the split made it
};

// Sets the bits of the terms to those of the sieve file as read, before a
// range: the terms an earlier range of the process factored are searched
// again, so that a range writes the same lines whether or not the process
// ran others before it. The first call keeps a copy of the bits; memory run
// out comes back as a run_error.
bool reset_term_bits(sieve_tables &t, run_error &err);

// Releases everything the tables hold and empties them, so that another
// sieve file can be read into them.
void free_tables(sieve_tables &t);
