// Factor reporting. A hit of the search is proved independently with scalar
// arithmetic before anything is recorded: a false hit is a fault of the
// search and ends the run. Each factor is on disk (flushed and synced)
// before the search goes on, so a crash never loses a reported factor.
#include "sequences/factors.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

#include "arith/arith.h"
#include "common/bitmap.h"
#include "common/globals.h"
#include "common/messages.h"
#include "engine/subseq.h"
#include "run/events.h"
#include "sequences/files.h"
#include "sequences/seqs.h"

// p | k*5^n+c, for any 64-bit exponent n.
static bool divides(uint32_t k, int32_t c, uint64_t n, uint64_t p)
{
  // Nests inside whatever context the search has open: mod_init_scalar
  // leaves the recorded modulus alone and mod_fini pops only our 1/p.
  uint16_t outer_mode = saved_fpu_mode;
  uint16_t w = mod_init_scalar(p);
  saved_fpu_mode = w;
  uint64_t x = powmod(5 % p, n, p);
  uint64_t r = mulmod(k % p, x, p);
  if ((int64_t)r < 0)
    r += p;
  if (r >= p)
    r -= p;
  mod_fini(w);
  saved_fpu_mode = outer_mode;
  return c >= 0 ? r == p - (uint64_t)c : r == (uint64_t)-(int64_t)c;
}

bool is_factor(uint32_t k, int32_t c, uint32_t n, uint64_t p) { return divides(k, c, n, p); }

void save_factor(const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  FILE *f = xfopen(path, "a", error);
  bool ok = fprintf(f, "%" PRIu64 " | %s\n", p, term_str(k, n, c)) > 0 && fflush(f) == 0;
  // Files that cannot be synced (a pipe, a terminal) have nothing to sync.
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP)
    ok = false;
  if (!ok)
    error("Could not write factor to file `%s'.", path);
  xfclose(f, path);
}

// p equals k*5^n+c (only possible for small n, as p < 2^62).
static bool is_the_term(uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  if (n > 64)
    return false;
  uint64_t y = p - (uint64_t)(int64_t)c;
  if (y % k != 0)
    return false;
  y /= k;
  int64_t t = n;
  while (y % 5 == 0) {
    y /= 5;
    t--;
  }
  return t == 0 && y == 1;
}

void report_factor(uint32_t subseq, uint32_t m, uint64_t p)
{
  if (timing_methods)
    return;
  const subsequence &sub = subsequences[subseq];
  const sequence &seq = sequences[sub.seq];
  uint32_t k = seq.k;
  int32_t c = seq.c;
  uint64_t n64 = (uint64_t)m * subseq_Q + sub.d;
  if (n64 > UINT32_MAX) {
    // The last giant step runs past mmax, and there n can pass 2^32 - 1,
    // where no term of a sieve file lies. The hit is still proved (a false
    // one is a fault of the search), then dropped: it names no term.
    if (!divides(k, c, n64, p))
      error("%" PRIu64 " DOES NOT DIVIDE %u*5^%" PRIu64 "%+d.", p, k, n64, c);
    return;
  }
  uint32_t n = (uint32_t)n64;
  if (!is_factor(k, c, n, p))
    error("%" PRIu64 " DOES NOT DIVIDE %s.", p, term_str(k, n, c));

  bool present = m >= mmin && m <= mmax && test_bit(sub.m_bits, m - mmin);
  if (present) {
    if (is_the_term(k, c, n, p)) {
      logger("%s is prime.", term_str(k, n, c));
      return;
    }
    factor_count++;
    save_factor(factors_file_name, k, c, n, p);
    if (!quiet) {
      report(1, "%" PRIu64 " | %s", p, term_str(k, n, c));
      notify_event(EVENT_FACTOR);
    }
    clear_bit(sub.m_bits, m - mmin);
    return;
  }
  // Factored earlier in this run, or never in the sieve.
  if (duplicates_file_name == nullptr)
    return;
  save_factor(duplicates_file_name, k, c, n, p);
  if (!quiet) {
    report(1, "%" PRIu64 " | %s (duplicate)", p, term_str(k, n, c));
    notify_event(EVENT_FACTOR);
  }
}
