// What this process is doing and has done, for people and monitoring
// scripts: the status file `tervin[-uid].status' (one key=value a line,
// replaced whole), the estimate line a few seconds into a range, and the
// summary of the ranges this process finished.
#pragma once
#include <cstdint>

// The states the status file names.
constexpr const char *STATE_RUNNING = "running";
constexpr const char *STATE_STOPPED = "stopped";
constexpr const char *STATE_DONE = "done";
constexpr const char *STATE_NO_MORE_WORK = "no more work";

// Call once at start-up: the status file's name (nullptr: write none, as in
// the BOINC build) and the sieve file. The summary's total time counts from
// the start of the process.
void status_init(const char *status_file, const char *sieve_file);
// The range about to be sieved: its label ("A,B" of a work-file line, or
// "P0,P1" of the command line) and where it came from (the work file's name,
// or nullptr for the command line).
void status_range(const char *label, const char *source);

// Writes the status file at p (the first prime not yet searched) with the
// last rate seen. A running state is written at most every
// STATUS_MIN_SECONDS, any other state at once.
void status_write(const char *state, uint64_t p);
// A progress report's rate (advance of p per second) for the next write.
void status_rate(uint32_t rate);

// "Range A,B: about N primes, estimated HH:MM at R p/sec." for the rest of
// the range from p (screen and log); nothing without a rate.
void estimate_report(uint64_t p, uint32_t rate);

// A range this process finished, with its factor count and file.
void summary_add(uint32_t factors, const char *factors_file);
// How many ranges summary_add has recorded.
uint32_t summary_ranges();
// The summary: each finished range, the files to send, the total time
// (screen and log).
void print_summary();
