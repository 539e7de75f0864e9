// Sieve entry: runs the build of the engine a job names over the job's range
// with the job's threads, in engine states the caller owns. What
// happens between primes (events, timers, reports) belongs to the caller,
// which hands it in as hooks with a context pointer.
#pragma once
#include <cstdint>

#include "engine/engine_settings.h"
#include "engine/method_choice.h"
#ifdef TERVIN_OPENCL
#include "engine/opencl_settings.h"
#endif
#include "engine/report.h"
#include "engine/tables.h"

// Why the caller's event handling stops a range (STOP_NONE: go on).
enum stop_reason {
  STOP_NONE = 0,
  STOP_SIGINT,
  STOP_SIGTERM,
  STOP_SIGHUP,
  STOP_SIGPIPE,       // the standard output was closed
  STOP_CLIENT_QUIT,   // a volunteer-computing client asked the task to quit
  STOP_CLIENT_ABORT,  // ... or aborted it
  STOP_FAILED,        // an error, whose text the caller keeps
};

struct sieve_hooks {
  void *ctx;  // handed to every hook
  // After the engine's set-up and the prime generator's, before the first
  // prime (the start report).
  void (*range_started)(void *ctx);
  // Called when events_pending is set, with the first prime not yet
  // searched and committed: every prime of the range below p is done.
  // Anything but STOP_NONE ends the range there.
  stop_reason (*process_events)(void *ctx, uint64_t p);
  // After every batch of primes.
  void (*check_timers)(void *ctx);
};

// One range to sieve: first .. last of the tables *tables on the build of
// code_path (or the one its row names for a range that reaches its bound:
// range_code_path of builds.h) with `threads` threads (1: the calling thread alone); worker i
// is pinned to CPU first_cpu + i when first_cpu >= 0. Factors go to *out. A
// build sets itself up (plan, methods, hashtable from the settings) on its
// first range and keeps that for later ones of the same tables; the
// settings are the same for every range of a run.
struct sieve_job {
  const sieve_tables *tables = nullptr;
  uint64_t first = 0, last = 0;
  int code_path = 0;
  uint32_t threads = 1;
  long first_cpu = -1;
  method_names methods;  // named on the command line, else timed at the first range
  engine_settings settings;
  factor_output *out = nullptr;
#ifdef TERVIN_OPENCL
  opencl_settings opencl;  // enabled: the search runs on an OpenCL device
#endif
};

enum sieve_outcome { SIEVE_COMPLETE, SIEVE_STOPPED, SIEVE_FAILED };

// How a range ended: complete, or stopped by the events at the prime `at`
// (every prime below it searched and committed) for `reason`, or failed with
// the error in the job's factor output. Every worker has been joined and
// the pool freed when the sieve returns.
struct sieve_result {
  sieve_outcome outcome = SIEVE_COMPLETE;
  stop_reason reason = STOP_NONE;
  uint64_t at = 0;
  // A failure after which a checkpoint at `at` is sound (a device lost
  // part way: every prime below `at` is committed).
  bool write_checkpoint = false;
};

// The engine states of a run, one per row of the table of builds: each is
// made and set up on its build's first range (plan, ladder, methods) and
// kept for the later ranges of the run; the workers of a range share its
// plan read-only. Made and freed by the caller.
struct sieve_engines;
sieve_engines *make_engines();
void free_engines(sieve_engines *engines);

sieve_result sieve(sieve_engines &engines, const sieve_job &job, const sieve_hooks &hooks);
#ifdef TERVIN_OPENCL
// The device search's state of a run, made when it has none yet (the
// device itself is opened on the first range that asks for it).
struct opencl_engine;
opencl_engine &opencl_engine_of(sieve_engines &engines);
#endif
// The result of a range that the events stopped for `reason` at p
// (STOP_NONE: complete).
inline sieve_result sieve_result_of(stop_reason reason, uint64_t p)
{
  sieve_result r;
  r.reason = reason;
  r.at = p;
  r.outcome = reason == STOP_NONE ? SIEVE_COMPLETE : reason == STOP_FAILED ? SIEVE_FAILED : SIEVE_STOPPED;
  return r;
}

// Work done by the search of this run, over every range and thread, for the
// benchmarks: primes searched, baby steps taken, keys multiplied and looked
// up by the giant steps (giant step 0 included).
struct sieve_work {
  uint64_t primes, baby_steps, giant_keys;
};
sieve_work sieve_work_done(const sieve_engines &engines);
