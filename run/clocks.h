// Clocks of a range (process CPU time and elapsed time, both able to
// continue from a checkpoint) and the start, progress and stop reports.
// Every interval is measured on the monotonic clock, which a step of the
// system's clock (NTP after boot, a resumed virtual machine) leaves alone;
// the wall clock is read only for a date that is shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

struct run_state;

double process_cpu_seconds();
double cpu_seconds(const run_state &rs);
void set_cpu_seconds(run_state &rs, double x);
// The monotonic clock: milliseconds and whole seconds since a fixed point.
uint64_t monotonic_milliseconds();
uint64_t monotonic_seconds();
// Elapsed time of the range, on the monotonic clock.
double elapsed_seconds(const run_state &rs);
void set_elapsed_seconds(run_state &rs, double x);
// Both clocks read 0 from now on.
void start_clocks(run_state &rs);

double fraction_done(const run_state &rs, uint64_t p);
double expected_factors(uint32_t n, uint64_t p0, uint64_t p1);
void start_report(run_state &rs);
void progress_report(run_state &rs, uint64_t p, uint32_t rate);
// The stop lines; below pmax also the checkpoint at p. At pmax the factor
// files are synced and the checkpoint is left for the caller to remove. A
// factor file that cannot be synced ends the run.
void stop_report(run_state &rs, const char *reason, uint64_t p);

// The log gets a progress line at most this often (seconds), the first an
// interval after the start report.
constexpr uint64_t PROGRESS_LOG_INTERVAL = 3600;

// The tail of a progress line: "N sec/factor" (or "N factors/sec" where a
// factor takes less than a second) when `toggle` is set and there are
// factors and a rate, else "ETA %d %b %H:%M": the wall-clock time `now`
// plus what is left, projected from the monotonic time since the start
// report (`mono_now` against rs.start_time); empty when there has been no
// progress since pmin or the estimate cannot be formatted. `size` is at
// least 32.
void progress_tail(const run_state &rs, char *tail, size_t size, uint64_t p, uint32_t rate, int toggle, time_t now,
                   uint64_t mono_now);
// progress_report with the current times given: the wall clock's and the
// monotonic clock's seconds.
void progress_report_at(run_state &rs, uint64_t p, uint32_t rate, time_t now, uint64_t mono_now);
