// The status file, the estimate line and the summary. The status file is
// replaced through a temporary file (common/replace_file), so a reader sees
// the old file or the new one, never part of one. A failure to write it
// leaves the old file and is not reported: the run does not need the file,
// and where it cannot be written (a read-only folder, a full disk) the log
// or the factors file already says so.
#include "run/status.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/globals.h"
#include "engine/builds.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "common/tuning.h"
#include "engine/engine.h"
#include "run/checkpoint.h"
#include "run/clocks.h"
#include "run/run_state.h"

void status_init(run_state &rs, const char *status_file, const char *sieve_file)
{
  rs.status.file = status_file;
  rs.status.sieve_name = sieve_file;
}

void status_range(run_state &rs, const char *label, const char *source)
{
  status_record &st = rs.status;
  st.range_label = label;
  st.range_source = source != nullptr ? source : "command line";
  st.last_rate = 0;
  st.first_rate = false;
  st.last_running_ms = 0;
}

void status_rate(run_state &rs, uint32_t rate)
{
  status_record &st = rs.status;
  st.first_rate = st.first_rate || (st.last_rate == 0 && rate != 0);
  st.last_rate = rate;
}

bool status_due(const run_state &rs)
{
  const status_record &st = rs.status;
  return st.file != nullptr && st.last_running_ms != 0 &&
         monotonic_milliseconds() - st.last_running_ms >= STATUS_MIN_SECONDS * 1000ull;
}

// Local date and time with the zone, "2027-01-05 13:05:00 +0100".
static std::string local_time_text(time_t t)
{
  char buf[64];
  struct tm *tm = localtime(&t);
  if (tm == nullptr || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", tm) == 0)
    return "";
  return buf;
}

void status_write(run_state &rs, const char *state, uint64_t p)
{
  status_record &st = rs.status;
  const char *status_name = st.file;
  if (status_name == nullptr)
    return;
  uint64_t sieve_start = rs.sieve_start, pmax = rs.pmax;
  uint32_t last_rate = st.last_rate;
  uint64_t now_ms = monotonic_milliseconds();
  bool running = strcmp(state, STATE_RUNNING) == 0;
  if (running && !st.first_rate && st.last_running_ms != 0 &&
      now_ms - st.last_running_ms < STATUS_MIN_SECONDS * 1000ull)
    return;
  st.last_running_ms = running ? now_ms : 0;
  st.first_rate = false;

  time_t now = time(nullptr);
  bool in_range = pmax > sieve_start && !st.range_label.empty();
  std::string eta, left;
  if (running && last_rate != 0 && p <= pmax) {
    uint64_t seconds = (pmax - p) / last_rate;
    eta = local_time_text(now + (time_t)seconds);
    left = std::to_string(seconds);
  } else if (in_range && p >= pmax) {
    left = "0";
  }
  replacement r;
  if (!open_replacement(r, status_name))
    return;
  fprintf(r.file, "state=%s\n", state);
  fprintf(r.file, "sieve_file=%s\n", st.sieve_name);
  fprintf(r.file, "range=%s\n", st.range_label.c_str());
  fprintf(r.file, "range_source=%s\n", st.range_source.c_str());
  if (in_range) {
    fprintf(r.file, "pmin=%" PRIu64 "\npmax=%" PRIu64 "\np=%" PRIu64 "\n", sieve_start, pmax, p);
    fprintf(r.file, "fraction_done=%.6f\n", fraction_done(rs, p));
  } else {
    fprintf(r.file, "pmin=\npmax=\np=\nfraction_done=\n");
  }
  fprintf(r.file, "rate=%u\n", last_rate);
  fprintf(r.file, "eta=%s\nseconds_left=%s\n", eta.c_str(), left.c_str());
  fprintf(r.file, "factors=%u\n", in_range ? rs.out.factor_count : 0);
  if (in_range)
    fprintf(r.file, "factors_expected=%.2f\n", expected_factors(rs.term_count, sieve_start, pmax));
  else
    fprintf(r.file, "factors_expected=\n");
  fprintf(r.file, "threads=%u\n", rs.threads);
  fprintf(r.file, "code_path=%s\n", build_for(in_range ? range_code_path(rs.code_path, pmax) : rs.code_path).path_name);
  fprintf(r.file, "written=%s\n", local_time_text(now).c_str());
  // Added after the first keys, so that a reader of the lines by their
  // place still finds those where they were.
  bool unfinished = running || strcmp(state, STATE_STOPPED) == 0;
  if (in_range && unfinished)
    fprintf(r.file, "resume_from=%" PRIu64 "\n", resume_point(rs));
  else
    fprintf(r.file, "resume_from=\n");
  fprintf(r.file, "checkpoint_error=%s\n", rs.checkpoint.failure != 0 ? strerror(rs.checkpoint.failure) : "");
  commit_replacement(r, status_name);
}

// Primes between a and b: the integral of 1/ln x by Simpson's rule, within
// a fraction of a percent for every range the program sieves.
static double primes_between(uint64_t a, uint64_t b)
{
  double x0 = (double)a, x1 = (double)b, xm = (x0 + x1) / 2;
  return (x1 - x0) / 6 * (1 / log(x0) + 4 / log(xm) + 1 / log(x1));
}

void duration_text(uint64_t seconds, char *out, size_t size)
{
  if (seconds < 60)
    snprintf(out, size, "%" PRIu64 " sec", seconds);
  else if (seconds < 3600)
    snprintf(out, size, "%" PRIu64 " min %" PRIu64 " sec", seconds / 60, seconds % 60);
  else if (seconds < 86400)
    snprintf(out, size, "%" PRIu64 " h %" PRIu64 " min", seconds / 3600, seconds / 60 % 60);
  else
    snprintf(out, size, "%" PRIu64 " day%s %" PRIu64 " h", seconds / 86400, seconds < 2 * 86400 ? "" : "s",
             seconds / 3600 % 24);
}

// Latest calendar time an ETA is shown for: past it the line has none.
static constexpr uint64_t ETA_SECONDS_MAX = 100ull * 365 * 86400;

void estimate_report_at(const run_state &rs, uint64_t p, uint32_t rate, time_t now)
{
  if (rate == 0 || p >= rs.pmax)
    return;
  // The rate counts primes, as the count does: those that one second's
  // advance of p passes over.
  double primes_per_second = primes_between(p, p + rate);
  uint64_t seconds = (rs.pmax - p) / rate;
  char duration[48], eta[32] = "";
  duration_text(seconds, duration, sizeof duration);
  time_t t = now + (time_t)seconds;
  struct tm *tm = seconds < ETA_SECONDS_MAX ? localtime(&t) : nullptr;
  if (tm == nullptr || strftime(eta, sizeof eta, ", ETA %d %b %H:%M", tm) == 0)
    eta[0] = '\0';
  logger("Range %s: about %.0f primes to search at %.0f primes/sec: about %s%s.", rs.status.range_label.c_str(),
         primes_between(p, rs.pmax), primes_per_second, duration, eta);
}

void estimate_report(const run_state &rs, uint64_t p, uint32_t rate) { estimate_report_at(rs, p, rate, time(nullptr)); }

void summary_add(run_state &rs, uint32_t factors, const char *factors_file)
{
  rs.status.finished.push_back({rs.status.range_label, factors_file, factors});
}

uint32_t summary_ranges(const run_state &rs) { return (uint32_t)rs.status.finished.size(); }

void print_summary(const run_state &rs, uint64_t stopped_at)
{
  const std::vector<finished_range> &finished = rs.status.finished;
  uint64_t seconds = (monotonic_milliseconds() - rs.status.process_start_ms) / 1000;
  uint32_t n = (uint32_t)finished.size();
  if (n == 0)
    logger("This run finished no ranges in %" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".", seconds / 3600,
           seconds / 60 % 60, seconds % 60);
  else
    logger("This run finished %u range%s in %" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ":", n, n == 1 ? "" : "s",
           seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::vector<std::string> to_send;
  for (const finished_range &f : finished) {
    if (f.factors == 0) {
      logger("  Range %s: no factors.", f.label.c_str());
      continue;
    }
    logger("  Range %s: %u factor%s in `%s'.", f.label.c_str(), f.factors, f.factors == 1 ? "" : "s",
           f.factors_file.c_str());
    bool seen = false;
    for (const std::string &s : to_send)
      seen = seen || s == f.factors_file;
    if (!seen)
      to_send.push_back(f.factors_file);
  }
  // The stopped range's factors are sent once it is done, by the run that
  // finishes it.
  uint32_t stopped_factors = stopped_at != 0 ? rs.out.factor_count : 0;
  if (stopped_at != 0 && stopped_factors == 0)
    logger("  Range %s: stopped at p=%" PRIu64 ", no factors so far.", rs.status.range_label.c_str(), stopped_at);
  else if (stopped_at != 0)
    logger("  Range %s: stopped at p=%" PRIu64 "; %u factor%s so far in `%s', to send once the range is done.",
           rs.status.range_label.c_str(), stopped_at, stopped_factors, stopped_factors == 1 ? "" : "s",
           rs.out.factors_file);
  if (to_send.empty()) {
    logger(stopped_factors != 0 ? "No factors to send yet." : "No factors to send.");
    return;
  }
  logger("Files to send to %s:", TERVIN_FACTORS_EMAIL);
  for (const std::string &s : to_send)
    logger("  `%s'", s.c_str());
}
