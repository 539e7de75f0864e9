// Factor files and the proof of a factor. Every hit of the search is proved
// here with scalar arithmetic, independently of the search's own methods.
// Each factor line is handed to the system in one write as soon as it is
// found, and put on disk before any checkpoint that passes its prime: a
// crash or a power cut can lose only lines that the resumed run finds again.
#include "sequences/factors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "arith/arith.h"
#include "common/append_file.h"
#include "common/grid.h"
#include "common/messages.h"
#include "sequences/factor_line.h"
#include "sequences/present_lines.h"

// The lines before the last checkpoint are on disk, and a resumed run finds
// the others again. A client's task is restarted by the client instead.
const char *const FACTOR_FILE_WRITE_HINT =
    grid_build ? nullptr
               : "Nothing found is lost: once the file can be written (room on its disk, the right to write it), run "
                 "tervin again; it resumes from the last checkpoint and finds the rest again.";

bool divides_term(uint32_t k, int32_t c, uint64_t n, uint64_t p)
{
  // Nests inside whatever context the search has open: mod_init_scalar
  // leaves the recorded modulus alone and mod_fini pops only our 1/p.
  uint16_t w = mod_init_scalar(p);
  uint64_t x = powmod(5 % p, n, p);
  uint64_t r = mulmod(k % p, x, p);
  if ((int64_t)r < 0)
    r += p;
  if (r >= p)
    r -= p;
  mod_fini(w);
  return c >= 0 ? r == p - (uint64_t)c : r == (uint64_t)-(int64_t)c;
}

bool is_factor(uint32_t k, int32_t c, uint32_t n, uint64_t p) { return divides_term(k, c, n, p); }

static bool note_unsynced(factor_files &files, const char *path, run_error &err)
{
  for (char *&name : files.unsynced)
    if (name != nullptr && strcmp(name, path) == 0)
      return true;
  for (char *&name : files.unsynced)
    if (name == nullptr) {
      size_t len = strlen(path) + 1;
      name = (char *)try_malloc(len, err);
      if (name == nullptr)
        return false;
      memcpy(name, path, len);
      return true;
    }
  return sync_factor_files(files, err) && note_unsynced(files, path, err);
}

bool save_factor(factor_files &files, const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p,
                 run_error &err)
{
  // Already in the file (written before a kill, or by an earlier run of the
  // range): not sent twice. It may not be on disk yet, so the file is synced
  // before the next checkpoint as if it had been appended now.
  if (line_present(files.present, path, k, c, n, p))
    return note_unsynced(files, path, err);
  factor_line_text line = format_factor_line(factor_line{p, k, c, n}, true);
  append_result r = append_line(path, line.text, line.len);
  if (r == APPEND_OPEN_FAILED) {
    set_error_hint(err, FACTOR_FILE_WRITE_HINT, "Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
    return false;
  }
  if (r != APPEND_OK) {
    set_error_hint(err, FACTOR_FILE_WRITE_HINT, "Could not write factor to file `%s': %s.", path, strerror(errno));
    return false;
  }
  return note_unsynced(files, path, err);
}

bool sync_factor_files(factor_files &files, run_error &err)
{
  bool ok = true;
  for (char *&name : files.unsynced) {
    if (name == nullptr)
      continue;
    char *path = name;
    name = nullptr;
    if (ok && !sync_appended(path)) {
      set_error_hint(err, FACTOR_FILE_WRITE_HINT, "Could not write factor to file `%s': %s.", path, strerror(errno));
      ok = false;
    }
    free(path);
  }
  return ok;
}

void free_factor_files(factor_files &files)
{
  forget_present_lines(files.present);
  for (char *&name : files.unsynced) {
    free(name);
    name = nullptr;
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
