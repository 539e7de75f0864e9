// Proving and committing hits. A false hit is a fault of the search, never a
// result: it fails the range when its turn to be committed comes, so
// everything found below its prime is on disk first, as it would be from one
// thread.
#include "engine/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "common/bitmap.h"
#include "common/event_flags.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "sequences/factor_line.h"
#include "sequences/factors.h"
#include "sequences/seqs.h"

void free_hits(hit_list &list)
{
  free(list.hits);
  list = hit_list{};
}

static uint64_t hit_exponent(const subseq_table &split, uint32_t subseq, uint32_t m)
{
  return (uint64_t)m * split.Q + split.subs[subseq].d;
}

void record_hit(const sieve_tables &t, hit_list &list, uint32_t subseq, uint32_t m, uint64_t p)
{
  const sequence &seq = t.seqs.seqs[t.split.subs[subseq].seq];
  uint64_t n = hit_exponent(t.split, subseq, m);
  bool proved = divides_term(seq.k, seq.c, n, p);
  // The last giant step runs past mmax, and there n can pass 2^32 - 1,
  // where no term of a sieve file lies.
  if (proved && n > UINT32_MAX)
    return;
  if (list.lost)
    return;
  if (list.count == list.alloc) {
    // On a worker thread: a failure is kept in the list for its commit.
    uint32_t alloc = list.alloc + HIT_GROWTH + list.alloc / 2;
    factor_hit *hits = (factor_hit *)realloc(list.hits, (size_t)alloc * sizeof(factor_hit));
    if (hits == nullptr) {
      list.lost = true;
      return;
    }
    list.hits = hits;
    list.alloc = alloc;
  }
  list.hits[list.count++] = factor_hit{p, subseq, m, proved};
}

static bool commit_hit(const sieve_tables &t, const factor_hit &h, factor_output &out)
{
  const subsequence &sub = t.split.subs[h.subseq];
  const sequence &seq = t.seqs.seqs[sub.seq];
  const uint32_t mmin = t.split.mmin, mmax = t.split.mmax;
  uint32_t k = seq.k, m = h.m;
  int32_t c = seq.c;
  uint64_t p = h.p, n64 = hit_exponent(t.split, h.subseq, m);
  if (!h.proved) {
    if (n64 > UINT32_MAX)
      set_error(out.error, "%" PRIu64 " DOES NOT DIVIDE %u*5^%" PRIu64 "%+d.", p, k, n64, c);
    else
      set_error(out.error, "%" PRIu64 " DOES NOT DIVIDE %s.", p, term_str(k, (uint32_t)n64, c).text);
    return false;
  }
  uint32_t n = (uint32_t)n64;

  bool present = m >= mmin && m <= mmax && test_bit(sub.m_bits, m - mmin);
  if (present) {
    if (is_the_term(k, c, n, p)) {
      logger("%s is prime.", term_str(k, n, c).text);
      return true;
    }
    out.factor_count++;
    if (!save_factor(out.files, out.factors_file, k, c, n, p, out.error))
      return false;
    if (!out.quiet) {
      report(1, "%s", format_factor_line(factor_line{p, k, c, n}, false).text);
      notify_event(EVENT_FACTOR);
    }
    clear_bit(sub.m_bits, m - mmin);
    return true;
  }
  // Factored earlier in this run, or never in the sieve.
  if (out.duplicates_file == nullptr)
    return true;
  // A line that a run before a resume wrote to the factors file stays
  // there alone: no line stands in both files.
  const char *path =
      line_present(out.files.present, out.factors_file, k, c, n, p) ? out.factors_file : out.duplicates_file;
  if (!save_factor(out.files, path, k, c, n, p, out.error))
    return false;
  if (!out.quiet) {
    report(1, "%s (duplicate)", format_factor_line(factor_line{p, k, c, n}, false).text);
    notify_event(EVENT_FACTOR);
  }
  return true;
}

bool commit_hits(const sieve_tables &t, hit_list &list, factor_output &out)
{
  bool ok = true;
  for (uint32_t i = 0; i < list.count && ok; i++)
    ok = commit_hit(t, list.hits[i], out);
  if (ok && list.lost) {
    set_error(out.error, "realloc failed.");
    ok = false;
  }
  list.count = 0;
  list.lost = false;
  return ok;
}

bool report_factor(const sieve_tables &t, factor_output &out, uint32_t subseq, uint32_t m, uint64_t p)
{
  hit_list one;
  record_hit(t, one, subseq, m, p);
  bool ok = commit_hits(t, one, out);
  free_hits(one);
  return ok;
}

static uint64_t k_sign_key(uint32_t k, int32_t c) { return (uint64_t)(k | (c > 0 ? 1u : 0u)) << 32; }

void start_factored_terms(factored_terms &f, const sieve_tables &t)
{
  f.tables = &t;
  f.by_k.clear();
  for (uint32_t i = 0; i < t.seqs.count; i++)
    f.by_k.push_back(k_sign_key(t.seqs.seqs[i].k, t.seqs.seqs[i].c) | i);
  std::sort(f.by_k.begin(), f.by_k.end());
}

void remove_factored_term(factored_terms &f, uint32_t k, int32_t c, uint32_t n)
{
  // A sieve file's k is even, so its lowest bit is free for the sign.
  if (k % 2 != 0)
    return;
  const sieve_tables &t = *f.tables;
  uint64_t key = k_sign_key(k, c);
  auto at = std::lower_bound(f.by_k.begin(), f.by_k.end(), key);
  if (at == f.by_k.end() || (*at & ~(uint64_t)UINT32_MAX) != key)
    return;
  const sequence &seq = t.seqs.seqs[(uint32_t)*at];
  const subseq_table &split = t.split;
  uint32_t d = n % split.Q, m = n / split.Q;
  if (m < split.mmin || m > split.mmax)
    return;
  // A sequence's subsequences are in increasing order of d.
  const subsequence *first = split.subs + seq.first_subseq, *last = split.subs + seq.last_subseq + 1;
  const subsequence *sub =
      std::lower_bound(first, last, d, [](const subsequence &s, uint32_t value) { return s.d < value; });
  if (sub != last && sub->d == d)
    clear_bit(sub->m_bits, m - split.mmin);
}
