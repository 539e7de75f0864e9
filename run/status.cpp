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
#include "common/messages.h"
#include "common/replace_file.h"
#include "common/tuning.h"
#include "engine/engine.h"
#include "run/clocks.h"

static const char *status_name = nullptr;  // nullptr: no status file
static const char *sieve_name = "";
static const uint64_t process_start_ms = system_milliseconds();  // the summary's total time counts from here
static std::string range_label, range_source;
static uint32_t last_rate = 0;
static uint64_t last_running_ms = 0;  // when a running state was last written, 0: not yet

struct finished_range {
  std::string label, factors_file;
  uint32_t factors;
};
static std::vector<finished_range> finished;

void status_init(const char *status_file, const char *sieve_file)
{
  status_name = status_file;
  sieve_name = sieve_file;
}

void status_range(const char *label, const char *source)
{
  range_label = label;
  range_source = source != nullptr ? source : "command line";
  last_rate = 0;
  last_running_ms = 0;
}

void status_rate(uint32_t rate) { last_rate = rate; }

static const char *code_path_name(int path)
{
  switch (path) {
  case CODE_PATH_AVX512:
  case CODE_PATH_AVX512W:
    return "AVX-512";
  case CODE_PATH_AVX2:
    return "AVX2";
  case CODE_PATH_SSE2:
    return "SSE2";
  case CODE_PATH_AMD:
    return "AMD";
  default:
    return "Intel";
  }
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

void status_write(const char *state, uint64_t p)
{
  if (status_name == nullptr)
    return;
  uint64_t now_ms = system_milliseconds();
  bool running = strcmp(state, STATE_RUNNING) == 0;
  if (running && last_running_ms != 0 && now_ms - last_running_ms < STATUS_MIN_SECONDS * 1000ull)
    return;
  last_running_ms = running ? now_ms : 0;

  time_t now = time(nullptr);
  bool in_range = pmax > sieve_start && !range_label.empty();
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
  fprintf(r.file, "sieve_file=%s\n", sieve_name);
  fprintf(r.file, "range=%s\n", range_label.c_str());
  fprintf(r.file, "range_source=%s\n", range_source.c_str());
  if (in_range) {
    fprintf(r.file, "pmin=%" PRIu64 "\npmax=%" PRIu64 "\np=%" PRIu64 "\n", sieve_start, pmax, p);
    fprintf(r.file, "fraction_done=%.6f\n", fraction_done(p));
  } else {
    fprintf(r.file, "pmin=\npmax=\np=\nfraction_done=\n");
  }
  fprintf(r.file, "rate=%u\n", last_rate);
  fprintf(r.file, "eta=%s\nseconds_left=%s\n", eta.c_str(), left.c_str());
  fprintf(r.file, "factors=%u\n", in_range ? factor_count : 0);
  if (in_range)
    fprintf(r.file, "factors_expected=%.2f\n", expected_factors(term_count, sieve_start, pmax));
  else
    fprintf(r.file, "factors_expected=\n");
  fprintf(r.file, "threads=%u\n", thread_count);
  fprintf(r.file, "code_path=%s\n", code_path_name(in_range ? range_code_path() : code_path));
  fprintf(r.file, "written=%s\n", local_time_text(now).c_str());
  commit_replacement(r, status_name);
}

// Primes between a and b: the integral of 1/ln x by Simpson's rule, within
// a fraction of a percent for every range the program sieves.
static double primes_between(uint64_t a, uint64_t b)
{
  double x0 = (double)a, x1 = (double)b, xm = (x0 + x1) / 2;
  return (x1 - x0) / 6 * (1 / log(x0) + 4 / log(xm) + 1 / log(x1));
}

void estimate_report(uint64_t p, uint32_t rate)
{
  if (rate == 0 || p >= pmax)
    return;
  uint64_t seconds = (pmax - p) / rate;
  uint64_t minutes = (seconds + 30) / 60;
  logger("Range %s: about %.0f primes, estimated %02" PRIu64 ":%02" PRIu64 " at %u p/sec.", range_label.c_str(),
         primes_between(pmin, pmax), minutes / 60, minutes % 60, rate);
}

void summary_add(uint32_t factors, const char *factors_file)
{
  finished.push_back({range_label, factors_file, factors});
}

uint32_t summary_ranges() { return (uint32_t)finished.size(); }

void print_summary()
{
  uint64_t seconds = (system_milliseconds() - process_start_ms) / 1000;
  uint32_t n = (uint32_t)finished.size();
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
  if (to_send.empty()) {
    logger("No factors to send.");
    return;
  }
  logger("Files to send to %s:", TERVIN_FACTORS_EMAIL);
  for (const std::string &s : to_send)
    logger("  `%s'", s.c_str());
}
