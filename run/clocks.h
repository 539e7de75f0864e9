// Clocks of a range (process CPU time and wall-clock time, both able to
// continue from a checkpoint) and the start, progress and stop reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

double process_cpu_seconds();
double cpu_seconds();
void set_cpu_seconds(double x);
uint64_t system_milliseconds();
double elapsed_seconds();
void set_elapsed_seconds(double x);

double fraction_done(uint64_t p);
double expected_factors(uint32_t n, uint64_t p0, uint64_t p1);
void start_report();
void progress_report(uint64_t p, uint32_t rate);
// The stop lines; below pmax also the checkpoint at p. At pmax the factor
// files are synced and the checkpoint is left for the caller to remove.
void stop_report(const char *reason, uint64_t p);

// Report state: when the current range's start report was written, and the
// flag that alternates the tail of the progress line (clear at start).
extern time_t start_time;
extern int report_toggle;

// The log gets a progress line at most this often (seconds), the first an
// interval after the start report.
constexpr time_t PROGRESS_LOG_INTERVAL = 3600;
extern time_t progress_logged_time;

// The tail of a progress line: "N sec/factor" when `toggle` is set and there
// are factors and a rate, else "ETA %d %b %H:%M" projected from `start` to
// `now`, empty when there has been no progress since pmin or the estimate
// cannot be formatted. `size` is at least 32.
void progress_tail(char *tail, size_t size, uint64_t p, uint32_t rate, int toggle, time_t now);
// progress_report with the current time given.
void progress_report_at(uint64_t p, uint32_t rate, time_t now);
