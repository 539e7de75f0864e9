// Releasing the tables of a sieve file: the split and the moduli, then the
// records with their exponent lists or Legendre bitmaps.
#include "engine/tables.h"

void free_tables(sieve_tables &t)
{
  free_subseqs(t.split);
  free_legendre_moduli(t.legendre);
  free_seqs(t.seqs);
}
