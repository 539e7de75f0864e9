// Clocks of a range (process CPU time and wall-clock time, both able to
// continue from a checkpoint) and the start, progress and stop reports.
#pragma once
#include <cstdint>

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
void stop_report(const char *reason, uint64_t p);
