// The work-file loop. A range line is read with the same scan a project's
// work file has always been read with (numbers separated by any of "-, \t");
// after the range is sieved the line is dropped by rewriting the file through
// a temporary file, so the remaining ranges survive a crash at any moment.
#include "run/workfile.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/globals.h"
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
#include "sequences/seqs.h"

// TERVIN_FACTORS_EMAIL, the address named in the please-send line, is a
// build setting (CMakeLists.txt, -DTERVIN_FACTORS_EMAIL=...).

// Primes at or below this bound lie outside what the search handles (5
// divides the base, small moduli break the arithmetic); a work-file range
// never starts there.
static constexpr uint64_t SMALLEST_START_BOUND = 720;

bool take_work_range(run_state &rs)
{
  const char *work_file_name = rs.work_file_name;
  uint64_t a = 0, b = 0;
  FILE *file = xfopen(work_file_name, "r", error);
  int n = fscanf(file, "%" SCNu64 "%*[-,\t ]%" SCNu64, &a, &b);
  // The scan stops at a NUL byte, so one before the second number already
  // fails it; one later on the line makes the line malformed just as well.
  bool nul = false;
  for (int ch; n == 2 && (ch = getc(file)) != EOF && ch != '\n';)
    nul = nul || ch == '\0';
  xfclose(file, work_file_name);
  if (n == EOF)
    return false;
  if (n < 2 || nul)
    error("Malformed first line in `%s'.", work_file_name);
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
  const uint32_t kmax = rs.tables->seqs.kmax;
  uint64_t bound = kmax > SMALLEST_START_BOUND ? kmax : SMALLEST_START_BOUND;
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

void remove_work_range(const char *path)
{
  size_t len;
  char *buf = read_whole_file(path, &len);
  // The range was scanned from the first line holding text, so that line
  // goes together with any empty lines before it.
  size_t keep = 0;
  bool text = false;
  while (keep < len && !text) {
    char ch = buf[keep++];
    if (ch == '\n')
      continue;
    if (!isspace((unsigned char)ch)) {
      text = true;
      while (keep < len && buf[keep++] != '\n') {
      }
    }
  }
  replacement r;
  if (!open_replacement(r, path))
    error("Failed to open %sput file `%s'.", "out", path);
  bool ok = fwrite(buf + keep, 1, len - keep, r.file) == len - keep;
  free(buf);
  if (!ok) {
    abandon_replacement(r);
    error("Failed to open %sput file `%s'.", "out", path);
  }
  if (!commit_replacement(r, path))
    error("Failed to open %sput file `%s'.", "out", path);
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
    remove_work_range(work_file_name);
    remove_checkpoint(rs);
  }
}
