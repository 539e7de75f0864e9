// Releasing the tables of a sieve file: the split and the moduli, then the
// records with their exponent lists or Legendre bitmaps.
#include "engine/tables.h"

#include <cstdlib>
#include <cstring>

#include "common/bitmap.h"
#include "common/messages.h"

bool reset_term_bits(sieve_tables &t, run_error &err)
{
  const subseq_table &split = t.split;
  size_t words = bitmap_words(split.mmax - split.mmin + 1), bytes = words * sizeof(uint32_t);
  bool first = t.read_bits == nullptr;
  if (first) {
    t.read_bits = (uint32_t *)try_malloc((split.count != 0 ? split.count : 1) * bytes, err);
    if (t.read_bits == nullptr)
      return false;
  }
  for (uint32_t i = 0; i < split.count; i++) {
    uint32_t *kept = t.read_bits + i * words;
    if (first)
      memcpy(kept, split.subs[i].m_bits, bytes);
    else
      memcpy(split.subs[i].m_bits, kept, bytes);
  }
  return true;
}

void free_tables(sieve_tables &t)
{
  free_subseqs(t.split);
  free_legendre_moduli(t.legendre);
  free_seqs(t.seqs);
  free(t.read_bits);
  t.read_bits = nullptr;
}
