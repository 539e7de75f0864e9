// The engine sieves; the run control decides what happens around and between
// the primes: the start report once the engine is ready, the events and
// timers during the range, and the stop report when it is complete.
#include "run/sieve_range.h"

#include "common/messages.h"
#include "run/clocks.h"
#include "run/events.h"
#include "run/method_names.h"
#include "run/run_state.h"
#include "run/status.h"
#include "sequences/present_lines.h"
#include "sequences/torn_line.h"

static void started_hook(void *ctx)
{
  run_state &rs = *(run_state *)ctx;
  // The start line is what a script or a client waits for before it may
  // stop the run: its signals are handled from before that line is out
  // (the log first, then the screen), not from the first prime on.
  install_stop_handlers();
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

// A line of the factors file below the resume: its term was factored
// before the checkpoint.
struct resumed_lines {
  uint64_t first, last;  // the range's primes searched before the resume
  factored_terms terms;
};

static void take_resumed_line(const factor_line &f, void *ctx)
{
  resumed_lines &r = *(resumed_lines *)ctx;
  if (f.p >= r.first && f.p <= r.last)
    remove_factored_term(r.terms, f.k, f.c, f.n);
}

// The range starts from the sieve file's terms, whatever ranges the process
// sieved before, and takes over what earlier runs of this range left in its
// factor files: a last line cut short is mended, the lines from the resume
// on are noted so that they are not written again, and the terms of the
// lines below it, factored before the checkpoint, leave the sieve as if this
// run had found them.
static bool take_over_factor_files(run_state &rs)
{
  factor_output &out = rs.out;
  run_error &err = out.error;
  if (!reset_term_bits(*rs.tables, err))
    return false;
  if (!mend_torn_line(out.factors_file, err) ||
      (out.duplicates_file != nullptr && !mend_torn_line(out.duplicates_file, err)))
    return false;
  present_lines &present = out.files.present;
  forget_present_lines(present);
  if (!note_present_lines(present, out.factors_file, rs.pmin, rs.pmax, err) ||
      (out.duplicates_file != nullptr && !note_present_lines(present, out.duplicates_file, rs.pmin, rs.pmax, err)))
    return false;
  if (rs.pmin <= rs.sieve_start)
    return true;
  resumed_lines r{rs.sieve_start, rs.pmin - 1, {}};
  start_factored_terms(r.terms, *rs.tables);
  return read_written_lines(out.factors_file, take_resumed_line, &r, err);
}

sieve_result sieve_current_range(run_state &rs)
{
  const sieve_hooks hooks = {&rs, started_hook, events_hook, timers_hook};
  // A method named for a build this range does not run on (a work file's
  // range past the bound of the one named) ends the run before the range.
  char why[MESSAGE_MAX + 1];
  if (!method_names_serve(rs.methods, rs.code_path, rs.pmax, why, sizeof why)) {
    set_error(rs.out.error, "%s", why);
    return sieve_result_of(STOP_FAILED, rs.pmin);
  }
  present_lines &present = rs.out.files.present;
  if (!take_over_factor_files(rs)) {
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
