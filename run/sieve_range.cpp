// The engine sieves; the run control decides what happens around and between
// the primes: the start report once the engine is ready, the events and
// timers during the range, and the stop report when it is complete.
#include "run/sieve_range.h"

#include "common/messages.h"
#include "run/clocks.h"
#include "run/events.h"
#include "run/run_state.h"
#include "run/status.h"
#include "sequences/present_lines.h"

static void started_hook(void *ctx)
{
  run_state &rs = *(run_state *)ctx;
  start_report(rs);
  status_write(rs, STATE_RUNNING, rs.pmin);
}

static stop_reason events_hook(void *ctx, uint64_t p) { return process_events(*(run_state *)ctx, p); }
static void timers_hook(void *ctx) { check_timers(*(run_state *)ctx); }

sieve_job range_job(run_state &rs)
{
  sieve_job job;
  job.tables = rs.tables;
  job.first = rs.pmin;
  job.last = rs.pmax;
  job.code_path = rs.code_path;
  job.threads = rs.threads;
  job.first_cpu = rs.first_cpu;
  job.methods = rs.methods;
  job.settings = rs.settings;
  job.out = &rs.out;
#ifdef TERVIN_OPENCL
  job.opencl = rs.opencl;
#endif
  return job;
}

// What a killed run, or an earlier run of this range, already wrote from
// here on is noted, so that it is not written again.
static bool note_factor_files(run_state &rs)
{
  factor_output &out = rs.out;
  present_lines &present = out.files.present;
  forget_present_lines(present);
  return note_present_lines(present, out.factors_file, rs.pmin, rs.pmax, out.error) &&
         (out.duplicates_file == nullptr ||
          note_present_lines(present, out.duplicates_file, rs.pmin, rs.pmax, out.error));
}

sieve_result sieve_current_range(run_state &rs)
{
  const sieve_hooks hooks = {&rs, started_hook, events_hook, timers_hook};
  present_lines &present = rs.out.files.present;
  if (!note_factor_files(rs)) {
    forget_present_lines(present);
    return sieve_result_of(STOP_FAILED, rs.pmin);
  }
  if (rs.engines == nullptr)
    rs.engines = make_engines();
  sieve_result r = sieve(*rs.engines, range_job(rs), hooks);
  if (r.outcome == SIEVE_COMPLETE)
    stop_report(rs, "range is complete", rs.pmax);
  forget_present_lines(present);
  if (r.outcome == SIEVE_COMPLETE)
    status_write(rs, STATE_DONE, rs.pmax);
  return r;
}
