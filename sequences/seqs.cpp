// The sequence table and the name formatters.
#include "sequences/seqs.h"

#include <cstdio>

#include "common/messages.h"

sequence *sequences = nullptr;
uint32_t seq_count = 0, seq_alloc = 0;
uint32_t kmax = 0, nmin = 0, nmax = 0;

enum { SEQ_GROWTH = 64, N_GROWTH = 4096 };

uint32_t new_seq(uint32_t k, int32_t c)
{
  if (seq_count == seq_alloc) {
    seq_alloc += SEQ_GROWTH;
    sequences = (sequence *)checked_realloc(sequences, (size_t)seq_alloc * sizeof(sequence));
  }
  sequence &s = sequences[seq_count];
  s.k = k;
  s.c = c;
  s.n_list = nullptr;
  s.n_count = 0;
  s.n_alloc = 0;
  return seq_count++;
}

void add_seq_n(uint32_t seq, uint32_t n)
{
  sequence &s = sequences[seq];
  if (s.n_count == s.n_alloc) {
    s.n_alloc += N_GROWTH;
    s.n_list = (uint32_t *)checked_realloc(s.n_list, (size_t)s.n_alloc * sizeof(uint32_t));
  }
  s.n_list[s.n_count++] = n;
}

name_text seq_str(uint32_t seq)
{
  name_text name;
  snprintf(name.text, sizeof name.text, "%u*5^n%+d", sequences[seq].k, sequences[seq].c);
  return name;
}

name_text term_str(uint32_t k, uint32_t n, int32_t c)
{
  name_text name;
  snprintf(name.text, sizeof name.text, "%u*5^%u%+d", k, n, c);
  return name;
}

void finish_seqs()
{
  for (uint32_t i = 0; i < seq_count; i++) {
    const sequence &s = sequences[i];
    if (s.n_count == 0)
      error("%s: Empty sequence.", seq_str(i).text);
    if (s.k == 0)
      error("%s: k*b^n+c must satisfy k>0.", seq_str(i).text);
    if (s.k % 2 != 0)
      error("%s: Every term is divisible by 2.", seq_str(i).text);
  }
  // The reader keeps every exponent list non-decreasing, so the first and
  // last entries are the extremes.
  kmax = 0;
  nmin = 0xFFFFFFFFu;
  nmax = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const sequence &s = sequences[i];
    if (s.n_list[0] < nmin)
      nmin = s.n_list[0];
    if (s.n_list[s.n_count - 1] > nmax)
      nmax = s.n_list[s.n_count - 1];
    if (s.k > kmax)
      kmax = s.k;
  }
}
