// The work-file loop. A range line is read with the same scan a project's
// work file has always been read with (numbers separated by any of "-, \t");
// after the range is sieved the line is dropped by rewriting the file through
// a temporary file, so the remaining ranges survive a crash at any moment.
#include "run/workfile.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/globals.h"
#include "common/limits.h"
#include "common/messages.h"
#include "engine/engine.h"
#include "run/sieve_range.h"
#include "run/checkpoint.h"
#include "run/events.h"
#include "run/names.h"
#include "run/run_state.h"
#include "run/status.h"
#include "common/replace_file.h"
#include "sequences/abcd.h"
#include "sequences/number_text.h"
#include "sequences/seqs.h"

// TERVIN_FACTORS_EMAIL, the address named in the please-send line, is a
// build setting (CMakeLists.txt, -DTERVIN_FACTORS_EMAIL=...).

// The range of a line: two whole numbers separated by any run of "-, \t",
// the second one ending the line or followed by a blank or a separator
// (free text may follow). Nothing glued to a number ("1,2x"), and no sign.
static bool scan_range(const char *line, uint64_t &a, uint64_t &b)
{
  const char *p = line;
  while (isspace((unsigned char)*p))
    p++;
  p = read_whole(p, UINT64_MAX, a);
  if (p == nullptr || strchr("-, \t", *p) == nullptr || *p == '\0')
    return false;
  p += strspn(p, "-, \t");
  p = read_whole(p, UINT64_MAX, b);
  return p != nullptr && (*p == '\0' || *p == ',' || *p == '-' || isspace((unsigned char)*p));
}

bool take_work_range(run_state &rs)
{
  const char *work_file_name = rs.work_file_name;
  uint64_t a = 0, b = 0;
  FILE *file = xfopen(work_file_name, "r", error);
  // The first line holding text, read whole (a NUL byte anywhere in it makes
  // it malformed); its start is kept, enough to read a range from and to
  // quote.
  char line[LINE_MAX_CHARS + 1];
  size_t len = 0;
  int line_number = 0;
  bool nul = false, text = false;
  for (int ch = 0; !text && ch != EOF;) {
    len = 0;
    nul = false;
    line_number++;
    while ((ch = getc(file)) != EOF && ch != '\n') {
      if (len < LINE_MAX_CHARS)
        line[len++] = (char)ch;
      nul = nul || ch == '\0';
      text = text || !isspace(ch);
    }
  }
  line[len] = '\0';
  xfclose(file, work_file_name);
  if (!text)
    return false;
  if (nul)
    error("Malformed first line in `%s': line %d holds a NUL byte, expected a range A,B of whole numbers.",
          work_file_name, line_number);
  if (!scan_range(line, a, b)) {
    const char *shown = line + strspn(line, " \t\r");
    error("Malformed first line in `%s': line %d has `%s', expected a range A,B of whole numbers.", work_file_name,
          line_number, quoted(shown, strcspn(shown, "\r")).text);
  }
  if (a >= b)
    error("Bad range %" PRIu64 ",%" PRIu64 " in `%s'.", a, b, work_file_name);
  if (b > WORK_RANGE_MAX)
    error("Range end %" PRIu64 " too high in `%s'.", b, work_file_name);
  if (!rs.factors_file_given) {
    free(rs.range_factors_name);
    char base[32];
    snprintf(base, sizeof base, "factors%" PRIu64, a);
    rs.range_factors_name = make_file_name(base, "txt", rs.uid);
    rs.out.factors_file = rs.range_factors_name;
  }
  rs.range_a = a;
  rs.range_b = b;
  rs.pmin = a * 1000000000;
  rs.pmax = b * 1000000000;
  // Primes at or below the bound lie outside what the search handles (5
  // divides the base, a k or the class modulus); a work-file range never
  // starts there.
  uint64_t bound = range_start_bound(rs.tables->seqs.kmax);
  if (rs.pmin <= bound) {
    rs.pmin = bound + 1;
    warning("Range start %" PRIu64 " too low in `%s'.", a, work_file_name);
    warning("Starting sieve at p=%" PRIu64 ".", rs.pmin);
  }
  if (rs.pmax <= rs.pmin)
    error("Range end %" PRIu64 " too low in `%s'.", b, work_file_name);
  return true;
}

// Reads the whole file; a read error ends the run with the file unchanged.
static char *read_whole_file(const char *path, size_t *len)
{
  FILE *file = xfopen(path, "r", error);
  size_t size = 0, alloc = 4096;
  char *buf = (char *)checked_malloc(alloc);
  for (;;) {
    size += fread(buf + size, 1, alloc - size, file);
    if (size < alloc)
      break;
    alloc *= 2;
    buf = (char *)checked_realloc(buf, alloc);
  }
  if (ferror(file))
    error("Failed to open %sput file `%s'.", "in", path);
  xfclose(file, path);
  *len = size;
  return buf;
}

// The range a line holds, read as take_work_range reads the first line;
// false when it holds none.
static bool line_range(const char *line, size_t len, uint64_t &a, uint64_t &b)
{
  if (memchr(line, '\0', len) != nullptr)
    return false;
  std::string text(line, len);
  return scan_range(text.c_str(), a, b);
}

static bool blank(const char *line, size_t len)
{
  for (size_t i = 0; i < len; i++)
    if (!isspace((unsigned char)line[i]))
      return false;
  return true;
}

void remove_work_range(const char *path, uint64_t a, uint64_t b)
{
  size_t len;
  char *buf = read_whole_file(path, &len);
  // The finished range is the first line holding text unless the file was
  // edited while the range ran. That line goes, together with any blank
  // lines before it; a line further down that holds the range goes alone;
  // with none, the file stays as it is.
  size_t cut_from = 0, cut_to = 0;
  int line_number = 0, first_text = 0;
  bool found = false;
  for (size_t at = 0; at < len && !found;) {
    const char *end = (const char *)memchr(buf + at, '\n', len - at);
    size_t line_len = (end != nullptr ? (size_t)(end - buf) : len) - at;
    size_t next = at + line_len + (end != nullptr ? 1 : 0);
    line_number++;
    if (!blank(buf + at, line_len)) {
      uint64_t la, lb;
      if (first_text == 0)
        first_text = line_number;
      else
        cut_from = at;
      if (line_range(buf + at, line_len, la, lb) && la == a && lb == b) {
        found = true;
        cut_to = next;
      }
    }
    at = next;
  }
  if (!found) {
    free(buf);
    warning("Range %" PRIu64 ",%" PRIu64 " is done, but `%s' no longer holds it (the file was changed while the "
            "range ran): the file is left as it is, and the work goes on with its first line.",
            a, b, path);
    return;
  }
  if (line_number != first_text)
    warning("`%s' was changed while range %" PRIu64 ",%" PRIu64 " ran: the range is removed from its line %d, "
            "and the work goes on with its first line.",
            path, a, b, line_number);
  // Each failure names the system's reason.
  replacement r;
  if (!open_replacement(r, path))
    error("Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
  bool ok = fwrite(buf, 1, cut_from, r.file) == cut_from && fwrite(buf + cut_to, 1, len - cut_to, r.file) == len - cut_to;
  int reason = errno;
  free(buf);
  if (!ok) {
    abandon_replacement(r);
    error("Failed to open %sput file `%s': %s.", "out", path, strerror(reason));
  }
  if (!commit_replacement(r, path))
    error("Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
}

void warn_if_below_depth(uint64_t start, uint64_t depth, const char *sieve_file)
{
  if (start < depth)
    warning("Sieving from p=%" PRIu64 ", below the depth %" PRIu64 " of `%s': check that this is the range you "
            "were sent.",
            start, depth, sieve_file);
}

sieve_result work_file_loop(run_state &rs, range_sieve sieve_range)
{
  // Owned by the run state from here on.
  rs.work_file_name = rs.owned_work_file_name = make_file_name("tvnwork", "txt", rs.uid);
  const char *work_file_name = rs.work_file_name;
  for (;;) {
    report(0, "Reading project work file `%s' ...", work_file_name);
    if (!take_work_range(rs)) {
      report(1, "No more work in `%s'.", work_file_name);
      log_only("No more work in `%s'.", work_file_name);
      status_write(rs, STATE_NO_MORE_WORK, rs.pmax);
      print_summary(rs);
      return sieve_result{};
    }
    log_only("Range %" PRIu64 ",%" PRIu64 " from `%s'.", rs.range_a, rs.range_b, work_file_name);
    char label[48];
    snprintf(label, sizeof label, "%" PRIu64 ",%" PRIu64, rs.range_a, rs.range_b);
    status_range(rs, label, work_file_name);
    warn_if_below_depth(rs.pmin, rs.tables->seqs.depth, rs.sieve_file);
    rs.out.factor_count = 0;
    rs.sieve_start = rs.pmin;
    rs.pmin = read_checkpoint(rs, rs.pmin, rs.pmax);
    notify_event(EVENT_RESET);  // rate and timers restart from this range
    if (rs.pmin <= rs.pmax) {  // else a checkpoint of this range at its end: it was complete
      sieve_result r = sieve_range(rs);
      if (r.outcome != SIEVE_COMPLETE)
        return r;
    }
    uint32_t factor_count = rs.out.factor_count;
    const char *factors_file_name = rs.out.factors_file;
    if (factor_count != 0) {
      log_only("Range %" PRIu64 ",%" PRIu64 " is done: %u factor%s in `%s'.", rs.range_a, rs.range_b,
               factor_count, factor_count == 1 ? "" : "s", factors_file_name);
      report(1, "Please send `%s' to %s.", factors_file_name, TERVIN_FACTORS_EMAIL);
      log_only("Please send `%s' to %s.", factors_file_name, TERVIN_FACTORS_EMAIL);
    } else {
      // No factors file was made: nothing to name or to send.
      logger("Range %" PRIu64 ",%" PRIu64 " is done: no factors.", rs.range_a, rs.range_b);
    }
    summary_add(rs, factor_count, factors_file_name);
    // The line goes first: a kill between the two leaves the range recorded
    // as done and a checkpoint that the next range ignores, never a range
    // without its checkpoint that would be sieved again from its start.
    remove_work_range(work_file_name, rs.range_a, rs.range_b);
    remove_checkpoint(rs);
  }
}
