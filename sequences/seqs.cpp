// The sequence table and the name formatters.
#include "sequences/seqs.h"

#include <cstdio>
#include <cstdlib>

#include "common/messages.h"

enum { SEQ_GROWTH = 64, N_GROWTH = 4096 };

uint32_t new_seq(seq_table &t, uint32_t k, int32_t c)
{
  if (t.count == t.alloc) {
    t.alloc += SEQ_GROWTH;
    t.seqs = (sequence *)checked_realloc(t.seqs, (size_t)t.alloc * sizeof(sequence));
  }
  sequence &s = t.seqs[t.count];
  s.k = k;
  s.c = c;
  s.n_list = nullptr;
  s.n_count = 0;
  s.n_alloc = 0;
  return t.count++;
}

void add_seq_n(seq_table &t, uint32_t seq, uint32_t n)
{
  sequence &s = t.seqs[seq];
  if (s.n_count == s.n_alloc) {
    s.n_alloc += N_GROWTH;
    s.n_list = (uint32_t *)checked_realloc(s.n_list, (size_t)s.n_alloc * sizeof(uint32_t));
  }
  s.n_list[s.n_count++] = n;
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

void finish_seqs(seq_table &t)
{
  for (uint32_t i = 0; i < t.count; i++) {
    const sequence &s = t.seqs[i];
    if (s.n_count == 0)
      error("%s: Empty sequence.", seq_str(s).text);
    if (s.k == 0)
      error("%s: k*b^n+c must satisfy k>0.", seq_str(s).text);
    if (s.k % 2 != 0)
      error("%s: Every term is divisible by 2.", seq_str(s).text);
  }
  // The reader keeps every exponent list non-decreasing, so the first and
  // last entries are the extremes.
  t.kmax = 0;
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
}
