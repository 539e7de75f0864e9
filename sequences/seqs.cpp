// The sequence table and the name formatters.
#include "sequences/seqs.h"

#include <cstdio>
#include <cstdlib>

#include "common/messages.h"

// Builds a growing table of sequences with their exponent lists, checks it and formats names.
// new_seq returns the index that add_seq_n takes. finish_seqs belongs after the last exponent,
// since it reads both ends of each list, and free_seqs leaves an empty table.
enum { SEQ_GROWTH = 64, N_GROWTH = 4096 };

uint32_t new_seq(seq_table &t, uint32_t k, int32_t c, run_error &err)
{
  if (t.count == t.alloc) {
    // Growing may move the table, so a pointer to a record may not survive this call; its index
    // does.
    sequence *grown = (sequence *)try_realloc(t.seqs, ((size_t)t.alloc + SEQ_GROWTH) * sizeof(sequence), err);
    if (grown == nullptr)
      return NO_SEQ;
    t.seqs = grown;
    t.alloc += SEQ_GROWTH;
  }
  // The new memory is not cleared: legendre_slot and last_subseq stay unset here.
  sequence &s = t.seqs[t.count];
  s.k = k;
  s.c = c;
  s.n_list = nullptr;
  s.n_count = 0;
  s.n_alloc = 0;
  return t.count++;
}

bool add_seq_n(seq_table &t, uint32_t seq, uint32_t n, run_error &err)
{
  sequence &s = t.seqs[seq];
  if (s.n_count == s.n_alloc) {
    uint32_t *grown = (uint32_t *)try_realloc(s.n_list, ((size_t)s.n_alloc + N_GROWTH) * sizeof(uint32_t), err);
    if (grown == nullptr)
      return false;
    s.n_list = grown;
    s.n_alloc += N_GROWTH;
  }
  // The order is not checked here, though finish_seqs relies on it.
  s.n_list[s.n_count++] = n;
  return true;
}

void free_seqs(seq_table &t)
{
  for (uint32_t i = 0; i < t.count; i++)
    free(t.seqs[i].n_list);  // the exponent list, or later the Legendre table
  free(t.seqs);
  t = seq_table();
}

name_text seq_str(const sequence &s)
{
  name_text name;
  snprintf(name.text, sizeof name.text, "%u*5^n%+d", s.k, s.c);
  return name;
}

name_text term_str(uint32_t k, uint32_t n, int32_t c)
{
  name_text name;
  snprintf(name.text, sizeof name.text, "%u*5^%u%+d", k, n, c);
  return name;
}

bool finish_seqs(seq_table &t, run_error &err)
{
  // Empty lists must be refused before the extents are taken, which read n_list[0] and
  // n_list[n_count - 1].
  for (uint32_t i = 0; i < t.count; i++) {
    const sequence &s = t.seqs[i];
    const char *wrong = s.n_count == 0 ? "Empty sequence."
                        : s.k == 0     ? "k*b^n+c must satisfy k>0."
                        : s.k % 2 != 0 ? "Every term is divisible by 2."
                                       : nullptr;
    if (wrong != nullptr) {
      set_error(err, "%s: %s", seq_str(s).text, wrong);
      return false;
    }
  }
  // The reader keeps every exponent list non-decreasing, so the first and
  // last entries are the extremes.
  t.kmax = 0;
  // Starts at the top so that a smaller exponent replaces it; a table without sequences passes and
  // keeps this value.
  t.nmin = 0xFFFFFFFFu;
  t.nmax = 0;
  for (uint32_t i = 0; i < t.count; i++) {
    const sequence &s = t.seqs[i];
    if (s.n_list[0] < t.nmin)
      t.nmin = s.n_list[0];
    if (s.n_list[s.n_count - 1] > t.nmax)
      t.nmax = s.n_list[s.n_count - 1];
    if (s.k > t.kmax)
      t.kmax = s.k;
  }
  return true;
}
