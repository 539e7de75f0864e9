// Process CPU time and elapsed time of a range, each with an offset so it
// can be set to a value (0 at program start and after each range, the
// checkpoint's figures on a resume), and the reports written from them.
// Elapsed time is monotonic: a clock stepped back or forward while a range
// runs changes neither it nor what a checkpoint stores of it.
#include "run/clocks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "run/checkpoint.h"
#include "run/run_state.h"
#include "sequences/factors.h"
#include "sequences/seqs.h"


double process_cpu_seconds()
{
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double cpu_seconds(const run_state &rs) { return process_cpu_seconds() + rs.cpu_offset; }

void set_cpu_seconds(run_state &rs, double x) { rs.cpu_offset = x - process_cpu_seconds(); }

static double monotonic_seconds_exact()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

uint64_t monotonic_milliseconds()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

uint64_t monotonic_seconds()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec;
}

double elapsed_seconds(const run_state &rs) { return monotonic_seconds_exact() + rs.elapsed_offset; }

void set_elapsed_seconds(run_state &rs, double x) { rs.elapsed_offset = x - monotonic_seconds_exact(); }

void start_clocks(run_state &rs)
{
  set_elapsed_seconds(rs, 0.0);
  set_cpu_seconds(rs, 0.0);
}

// Measured from sieve_start, where the range began before any resume.
double fraction_done(const run_state &rs, uint64_t p)
{
  return (double)(p - rs.sieve_start) / (double)(rs.pmax - rs.sieve_start);
}

// Expected number of the n terms that get a factor between p0 and p1.
double expected_factors(uint32_t n, uint64_t p0, uint64_t p1)
{
  return n * (1.0 - log((double)p0) / log((double)p1));
}

void start_report(run_state &rs)
{
  report(1, "Expecting to find factors for about %.2f terms in this range.",
         expected_factors(rs.term_count, rs.sieve_start, rs.pmax));
  logger("%s started: %u <= n <= %u, %" PRIu64 " <= p <= %" PRIu64, PROGRAM_NAME_VERSION, rs.tables->seqs.nmin, rs.tables->seqs.nmax, rs.pmin,
         rs.pmax);
  log_only("Factors go to `%s'.", rs.out.factors_file);
  rs.start_time = monotonic_seconds();
  rs.progress_logged_time = rs.start_time;
}

// Latest calendar time that localtime and strftime are asked to handle; an
// estimate beyond it (almost no progress yet) is left out of the line.
static constexpr double ETA_LIMIT = 1e12;

void progress_tail(const run_state &rs, char *tail, size_t size, uint64_t p, uint32_t rate, int toggle, time_t now,
                   uint64_t mono_now)
{
  tail[0] = '\0';
  uint32_t factor_count = rs.out.factor_count;
  if (toggle && factor_count != 0 && rate != 0 && p > rs.sieve_start) {
    uint64_t seconds = ((p - rs.sieve_start) / factor_count) / rate;
    // Faster than one a second: the factors per second instead of 0.
    if (seconds != 0)
      snprintf(tail, size < 32 ? size : 32, "%" PRIu64 " sec/factor", seconds);
    else
      snprintf(tail, size < 32 ? size : 32, "%.0f factors/sec",
               (double)factor_count * rate / (double)(p - rs.sieve_start));
    return;
  }
  // pmin is where this process began the range, so a resume projects from
  // its own start time and start prime.
  double r = (double)(p - rs.pmin) / (double)(rs.pmax - rs.pmin);
  if (!(r > 0))
    return;
  double eta = (double)now + (double)(mono_now - rs.start_time) * (1 / r - 1);
  if (!(eta < ETA_LIMIT))
    return;
  time_t t = (time_t)eta;
  struct tm *tm = localtime(&t);
  if (tm == nullptr || strftime(tail, size < 32 ? size : 32, "ETA %d %b %H:%M", tm) == 0)
    tail[0] = '\0';
}

void progress_report_at(run_state &rs, uint64_t p, uint32_t rate, time_t now, uint64_t mono_now)
{
  rs.report_toggle = !rs.report_toggle;
  char tail[32], line[128];
  progress_tail(rs, tail, sizeof tail, p, rate, rs.report_toggle, now, mono_now);
  uint32_t factor_count = rs.out.factor_count;
  snprintf(line, sizeof line, "p=%" PRIu64 ", %u p/sec, %u factor%s, %.1f%% done, %s", p, rate, factor_count,
           factor_count == 1 ? "" : "s", 100 * fraction_done(rs, p), tail);
  report(0, "%s", line);
  // The screen's line is rewritten every minute; the log keeps one an hour,
  // so that a run of weeks can be followed afterwards.
  if (mono_now - rs.progress_logged_time >= PROGRESS_LOG_INTERVAL) {
    log_only("%s", line);
    rs.progress_logged_time = mono_now;
  }
}

void progress_report(run_state &rs, uint64_t p, uint32_t rate)
{
  progress_report_at(rs, p, rate, time(nullptr), monotonic_seconds());
}

void stop_report(run_state &rs, const char *reason, uint64_t p)
{
  uint32_t factor_count = rs.out.factor_count;
  logger("%s stopped: at p=%" PRIu64 " because %s.", PROGRAM_NAME_VERSION, p, reason);
  logger("Found factors for %u term%s in %.3f sec. (expected about %.2f)", factor_count,
         factor_count == 1 ? "" : "s", elapsed_seconds(rs), expected_factors(rs.term_count, rs.sieve_start, p));
  // A stopped range is checkpointed (after its factor lines are on disk).
  // A complete one keeps its checkpoint until the caller has recorded the
  // range as done (dropped its work-file line): a kill in between must not
  // make the whole range run again. A client's task records its end in the
  // checkpoint itself (the first prime past the range), which stays until the
  // task is finished: a restart then only finishes.
  bool synced;
  if (p < rs.pmax)
    synced = write_checkpoint(rs, p);
  else if (grid_build)
    synced = write_checkpoint(rs, rs.pmax + 1);
  else
    synced = sync_factor_files(rs.out.files, rs.out.error);
  if (!synced)
    report_error(rs.out.error);
  start_clocks(rs);
}
