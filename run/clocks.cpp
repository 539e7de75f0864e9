// PLACEHOLDER: clocks and reports.
#include "run/clocks.h"

double process_cpu_seconds() { return 0; }
double cpu_seconds() { return 0; }
void set_cpu_seconds(double) {}
uint64_t system_milliseconds() { return 0; }
double elapsed_seconds() { return 0; }
void set_elapsed_seconds(double) {}
double fraction_done(uint64_t) { return 0; }
double expected_factors(uint32_t, uint64_t, uint64_t) { return 0; }
void start_report() {}
void progress_report(uint64_t, uint32_t) {}
void stop_report(const char *, uint64_t) {}
