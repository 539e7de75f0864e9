// What this process is doing and has done, for people and monitoring
// scripts: the status file `tervin[-uid].status' (one key=value a line,
// replaced whole), the estimate line a few seconds into a range, and the
// summary of the ranges this process finished.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "run/clocks.h"

struct run_state;

// The states the status file names.
constexpr const char *STATE_RUNNING = "running";
constexpr const char *STATE_STOPPED = "stopped";
constexpr const char *STATE_DONE = "done";
constexpr const char *STATE_NO_MORE_WORK = "no more work";

struct finished_range {
  std::string label, factors_file;
  uint32_t factors;
};

// The run's record for the status file and the summary (part of run_state).
struct status_record {
  const char *file = nullptr;  // nullptr: no status file
  const char *sieve_name = "";
  std::string range_label, range_source;
  uint32_t last_rate = 0;
  bool first_rate = false;       // the range's first rate, not written yet: it is at once
  uint64_t last_running_ms = 0;  // when a running state was last written, 0: not yet
  std::vector<finished_range> finished;
  // The summary's total time counts from here: when the record was made,
  // which for main's run state is the start of the process.
  uint64_t process_start_ms = monotonic_milliseconds();
};

// Call once at start-up: the status file's name (nullptr: write none, as in
// the BOINC build) and the sieve file. The summary's total time counts from
// the start of the process.
void status_init(run_state &rs, const char *status_file, const char *sieve_file);
// The range about to be sieved: its label ("A,B" of a work-file line, or
// "P0,P1" of the command line) and where it came from (the work file's name,
// or nullptr for the command line).
void status_range(run_state &rs, const char *label, const char *source);

// Writes the status file at p (the first prime not yet searched) with the
// last rate seen. A running state is written at most every
// STATUS_MIN_SECONDS (the range's first rate at once), any other state at
// once.
void status_write(run_state &rs, const char *state, uint64_t p);
// Whether the status file of a running range is STATUS_MIN_SECONDS old, so
// that the timers ask for it to be written again.
bool status_due(const run_state &rs);
// A rate (advance of p per second), from the estimate or a progress report,
// for the next write.
void status_rate(run_state &rs, uint32_t rate);

// "Range A,B: about N primes to search at R primes/sec: about 1 h 5 min,
// ETA 24 Dec 13:05." for the rest of the range from p (screen and log),
// from a rate in p per second; nothing without a rate.
void estimate_report(const run_state &rs, uint64_t p, uint32_t rate);
// The same with the wall clock's time given.
void estimate_report_at(const run_state &rs, uint64_t p, uint32_t rate, time_t now);
// A span of time as the estimate says it: "33 sec", "12 min 5 sec",
// "3 h 7 min", "1 day 4 h", "172 days 13 h".
void duration_text(uint64_t seconds, char *out, size_t size);

// A range this process finished, with its factor count and file.
void summary_add(run_state &rs, uint32_t factors, const char *factors_file);
// How many ranges summary_add has recorded.
uint32_t summary_ranges(const run_state &rs);
// The summary: each finished range, the files to send, the total time
// (screen and log). After a stop at p (stopped_at, 0: none) also the range
// it stopped, with the factors found so far, which are not yet to send.
void print_summary(const run_state &rs, uint64_t stopped_at = 0);
