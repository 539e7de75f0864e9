// Factor files and the proof of a factor. Every hit of the search is proved
// here with scalar arithmetic, independently of the search's own methods.
// Each factor line is on disk (flushed and synced) before the search goes
// on, so a crash never loses a reported factor.
#include "sequences/factors.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

#include "arith/arith.h"
#include "common/messages.h"
#include "sequences/files.h"
#include "sequences/seqs.h"

bool divides_term(uint32_t k, int32_t c, uint64_t n, uint64_t p)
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

bool is_factor(uint32_t k, int32_t c, uint32_t n, uint64_t p) { return divides_term(k, c, n, p); }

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
bool is_the_term(uint32_t k, int32_t c, uint32_t n, uint64_t p)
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
