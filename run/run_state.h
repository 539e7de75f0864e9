// The state of one run of the sieve: the range, the settings the run control
// reads during it, the factor output handed to the engine, the names of the
// per-process files, the clocks, the report state and the timers. main owns
// the one of the program; a test may run several, one after the other.
#pragma once
#include <cstdint>
#include <ctime>

#include "engine/engine.h"
#include "engine/report.h"
#include "engine/tables.h"
#include "run/checkpoint.h"
#include "run/status.h"

struct run_state {
  // The range: pmin moves on a resume, sieve_start is where the range began.
  uint64_t pmin = 0, pmax = 0, sieve_start = 0;
  uint32_t term_count = 0;  // terms read from the sieve file
  int code_path = 0;        // the chosen code path, before the range's own rule
  uint32_t threads = 1;     // worker threads of the search (1: the calling thread alone)
  long first_cpu = -1;      // -A: worker i runs on CPU first_cpu + i, -1 when not given
  uint32_t save_interval = 300;  // checkpoint interval, seconds
  method_names methods;          // -B, -G, --ladder
  sieve_tables *tables = nullptr;    // the sieve file's tables, made and freed by the caller
  engine_settings settings;      // -H, the cache sizes, -v: handed to the engine with each range
  sieve_engines *engines = nullptr;  // owned: the engine states of the run
#ifdef TERVIN_OPENCL
  opencl_settings opencl;  // --opencl and its sizes: handed to the engine with each range
#endif

  // Factors file, duplicates file, quiet flag, the range's factor count.
  factor_output out;
  bool factors_file_given = false;  // -f: every range appends to it
  const char *uid = nullptr;        // -u
  const char *sieve_file = nullptr;
  const char *checkpoint_file_name = nullptr;
  checkpoint_health checkpoint;  // the range's checkpoint on disk, or why it is not
  const char *work_file_name = nullptr;
  char *owned_work_file_name = nullptr;  // the work file's name as the loop made it
  char *range_factors_name = nullptr;    // owned: the work-file range's factors file
  uint64_t range_a = 0, range_b = 0;     // the work-file range A,B last taken

  // Clocks: seconds added to the process CPU time and to the monotonic
  // clock, so each can be set to a value (0 at the start of a range, the
  // checkpoint's figures on a resume).
  double cpu_offset = 0.0, elapsed_offset = 0.0;
  // Reports: when the range's start report was written, the flag that
  // alternates the tail of the progress line, when the log last got one
  // (seconds of the monotonic clock).
  uint64_t start_time = 0;
  int report_toggle = 0;
  uint64_t progress_logged_time = 0;

  // Timers, in seconds of the monotonic clock: the next progress line,
  // checkpoint and look at a client; and the rate base (prime and low 32
  // bits of monotonic_milliseconds).
  uint64_t next_report_time = 0, next_checkpoint_time = 0, next_grid_time = 0;
  uint64_t last_report_p = 0;
  uint32_t last_report_ms = 0;
  // The estimate line's time (0: given, or not due) and its rate base: the
  // prime and the monotonic milliseconds where this range's timers started.
  uint64_t next_estimate_time = 0;
  uint64_t estimate_base_p = 0, estimate_base_ms = 0;

  // The status file and the summary of the ranges this process finished.
  status_record status;
};

// Releases what the run state owns, the engine states included.
void free_run_state(run_state &rs);
