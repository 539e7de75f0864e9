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
};

// Releases everything the tables hold and empties them, so that another
// sieve file can be read into them.
void free_tables(sieve_tables &t);
