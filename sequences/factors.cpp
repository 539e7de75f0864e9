// Factor files and the proof of a factor. Every hit of the search is proved
// here with scalar arithmetic, independently of the search's own methods.
// Each factor line is handed to the system in one write as soon as it is
// found, and put on disk before any checkpoint that passes its prime: a
// crash or a power cut can lose only lines that the resumed run finds again.
#include "sequences/factors.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arith/arith.h"
#include "common/append_file.h"
#include "common/messages.h"
#include "sequences/present_lines.h"
#include "sequences/seqs.h"

// "p | k*5^n+c\n": at most 19 + 3 + 10 + 3 + 10 + 2 + 1 characters.
enum { LINE_MAX_CHARS = 64 };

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

// Factor files appended to since they were last synced: the factors file of
// the range and the duplicates file, with room for a factors file given by
// -f that is also the duplicates file and for a range's name changing.
enum { UNSYNCED_MAX = 4 };
static char *unsynced[UNSYNCED_MAX];

static void note_unsynced(const char *path)
{
  for (char *&name : unsynced)
    if (name != nullptr && strcmp(name, path) == 0)
      return;
  for (char *&name : unsynced)
    if (name == nullptr) {
      size_t len = strlen(path) + 1;
      name = (char *)checked_malloc(len);
      memcpy(name, path, len);
      return;
    }
  sync_factor_files();
  note_unsynced(path);
}

void save_factor(const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  // Already in the file (written before a kill, or by an earlier run of the
  // range): not sent twice. It may not be on disk yet, so the file is synced
  // before the next checkpoint as if it had been appended now.
  if (line_present(path, k, c, n, p)) {
    note_unsynced(path);
    return;
  }
  char line[LINE_MAX_CHARS];
  int len = snprintf(line, sizeof line, "%" PRIu64 " | %s\n", p, term_str(k, n, c));
  append_result r = append_line(path, line, (size_t)len);
  if (r == APPEND_OPEN_FAILED)
    error("Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
  if (r != APPEND_OK)
    error("Could not write factor to file `%s'.", path);
  note_unsynced(path);
}

void sync_factor_files()
{
  for (char *&name : unsynced) {
    if (name == nullptr)
      continue;
    char *path = name;
    name = nullptr;
    if (!sync_appended(path))
      error("Could not write factor to file `%s'.", path);
    free(path);
  }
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
