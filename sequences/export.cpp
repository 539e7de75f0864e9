// NewPGen and ABC export of one sequence's terms N0 <= n < N1 to "<k>.txt".
// Both walk the exponent list as read from the sieve file (ascending), so
// they run before the terms are moved into subsequences.
#include "sequences/export.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "sequences/xfile.h"
#include "sequences/seqs.h"

enum { EXPORT_NAME_MAX = 260 };

enum export_format { NEWPGEN, ABC };

static bool write_export_file(const sequence &s, uint32_t n0, uint32_t n1, uint64_t pmin, export_format format,
                              run_error &err)
{
  char name[EXPORT_NAME_MAX];
  snprintf(name, sizeof name, "%u.txt", s.k);
  FILE *file = xfopen(name, "w", nullptr);
  if (file == nullptr) {
    set_error(err, "Failed to open %sput file `%s': %s.", "out", name, strerror(errno));
    return false;
  }
  if (format == NEWPGEN)
    fprintf(file, s.c > 0 ? "%" PRIu64 ":P:1:%u:257\n" : "%" PRIu64 ":M:1:%u:258\n", pmin, BASE);
  else
    fprintf(file, "ABC %u*%u^$a%+d\n", s.k, BASE, s.c);
  int count = 0;
  for (uint32_t i = 0; i < s.n_count && s.n_list[i] < n1; i++) {
    uint32_t n = s.n_list[i];
    if (n < n0)
      continue;
    if (format == NEWPGEN)
      fprintf(file, "%u %u\n", s.k, n);
    else
      fprintf(file, "%u\n", n);
    count++;
  }
  report(1, "Wrote %d term%s for sequence %s to %s format file `%s'.", count, count == 1 ? "" : "s", seq_str(s).text,
         format == NEWPGEN ? "NewPGen" : "ABC", name);
  // A write that failed earlier (a full disk) leaves the error indicator
  // set even when the final flush in fclose succeeds; the flush of what is
  // left names the system's reason.
  bool flushed = fflush(file) == 0;
  int reason = flushed ? EIO : errno;
  if (!flushed || ferror(file)) {
    fclose(file);
    warning("Problem closing file `%s': %s.", name, strerror(reason));
  } else {
    xfclose(file, name);
  }
  return true;
}

bool write_newpgen_file(const sequence &s, uint32_t n0, uint32_t n1, uint64_t pmin, run_error &err)
{
  return write_export_file(s, n0, n1, pmin, NEWPGEN, err);
}

bool write_abc_file(const sequence &s, uint32_t n0, uint32_t n1, run_error &err)
{
  return write_export_file(s, n0, n1, 0, ABC, err);
}
