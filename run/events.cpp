// Event flags and the periodic tasks. Signal handlers and timers only set
// flags; process_events, called by the prime generator between primes, does
// the work, so every checkpoint names the first prime not yet searched. A
// volunteer-computing client's quit and abort requests take the signals' way.
#include "run/events.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "run/checkpoint.h"
#include "run/clocks.h"
#include "run/run_state.h"
#include "run/status.h"

void signal_handler(int sig)
{
  if (sig == SIGINT)
    notify_event(EVENT_SIGINT);
  else if (sig == SIGTERM)
    notify_event(EVENT_SIGTERM);
  else if (sig == SIGHUP)
    notify_event(EVENT_SIGHUP);
  else if (sig == SIGPIPE)
    notify_event(EVENT_SIGPIPE);
}

// Timers run on the monotonic clock: a clock stepped back must not hold
// back the checkpoints, nor one stepped forward bring them all at once.
static uint64_t now_seconds() { return monotonic_seconds(); }

void reset_timers(run_state &rs, uint64_t p)
{
  rs.last_report_p = p;
  rs.last_report_ms = (uint32_t)monotonic_milliseconds();
  uint64_t now = now_seconds();
  rs.next_checkpoint_time = now + rs.save_interval;
  rs.next_report_time = now + REPORT_INTERVAL;
  rs.next_grid_time = now;  // the client hears at once where the range starts
  rs.next_estimate_time = now + ESTIMATE_DELAY_SECONDS;
  rs.estimate_base_p = p;
  rs.estimate_base_ms = monotonic_milliseconds();
}

void check_timers(run_state &rs)
{
  uint64_t now = now_seconds();
  if (now >= rs.next_checkpoint_time) {
    rs.next_checkpoint_time = now + rs.save_interval;
    notify_event(EVENT_CHECKPOINT);
  }
  if (now >= rs.next_report_time) {
    rs.next_report_time = now + REPORT_INTERVAL;
    notify_event(EVENT_REPORT);
  }
  if (rs.next_estimate_time != 0 && now >= rs.next_estimate_time) {
    rs.next_estimate_time = 0;
    notify_event(EVENT_ESTIMATE);
  }
  // The status file of a running range is rewritten at its own interval,
  // between the progress lines.
  if (status_due(rs))
    notify_event(EVENT_STATUS);
  if (grid_build && now >= rs.next_grid_time) {
    rs.next_grid_time = now + GRID_INTERVAL;
    notify_event(EVENT_GRID);
  }
}

// A signal that was ignored when the process started stays ignored (a run
// started in the background with SIGINT ignored must not stop on ^C).
static void install_handler(int sig)
{
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
    return;
  struct sigaction sa = {};
  sa.sa_handler = signal_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Delivers the signal again with its default action, so the process ends
// by that signal.
[[noreturn]] static void exit_by_signal(int sig)
{
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  exit(1);  // not reached: the default action ends the process
}

static void say_checkpoint_lost(const run_state &rs)
{
  warning("No checkpoint could be written (%s): a new run starts this range at p=%" PRIu64 ".",
          strerror(rs.checkpoint.failure), resume_point(rs));
}

void end_interrupted_run(run_state &rs, const sieve_result &r)
{
  if (r.outcome == SIEVE_FAILED || r.reason == STOP_FAILED) {
    // A device lost part way: everything below r.at is committed, and a
    // resumed run starts there.
    if (r.write_checkpoint)
      write_checkpoint(rs, r.at);
    report_error(rs.out.error);
  }
  static const struct {
    stop_reason reason;
    int sig;
    const char *text;
  } stops[] = {
      {STOP_SIGTERM, SIGTERM, "SIGTERM was received"},
      {STOP_SIGINT, SIGINT, "SIGINT was received"},
      {STOP_SIGHUP, SIGHUP, "SIGHUP was received"},
      {STOP_SIGPIPE, SIGPIPE, "the standard output was closed"},
      {STOP_CLIENT_QUIT, 0, "the client asked to quit"},
      {STOP_CLIENT_ABORT, 0, "the client aborted the task"},
  };
  uint64_t p = r.at;
  for (const auto &s : stops) {
    if (s.reason != r.reason)
      continue;
    end_status_line();
    stop_report(rs, s.text, p);
    // The stop's checkpoint could not be written: the one on disk (or none)
    // is where a new run starts, and the run says so instead of promising
    // the resume at p.
    bool lost = rs.checkpoint.failure != 0;
    if (s.sig != 0) {
      status_write(rs, STATE_STOPPED, p);
      if (summary_ranges(rs) != 0)
        print_summary(rs, p);
      if (lost)
        say_checkpoint_lost(rs);
      else if (!grid_build)
        report(1, "Run tervin again in this folder to resume from p=%" PRIu64 ".", p);
      fflush(stdout);
      // A stop that lost the work since the last checkpoint is no orderly
      // end: status 1, not the signal's, which a shell or a service manager
      // takes for one.
      if (lost && !grid_build)
        exit(1);
      exit_by_signal(s.sig);
    }
    // A client restarts the task from the checkpoint it last heard of.
    if (lost)
      say_checkpoint_lost(rs);
    // After a quit the task is not finished, and the client starts it
    // again from the checkpoint.
    fflush(stdout);
    if (r.reason == STOP_CLIENT_QUIT)
      grid_quit();
    grid_finish(GRID_ABORT_STATUS);
  }
  abort();  // no other reason stops a range
}

void install_stop_handlers()
{
  install_handler(SIGINT);
  install_handler(SIGTERM);
  // A closed terminal or a dropped ssh session stops the run as SIGTERM
  // does, with a checkpoint, instead of killing it outright.
  install_handler(SIGHUP);
  // So does the end of a pipe the output goes to (`tervin | tee log`
  // whose reader died): the log and the checkpoint still get the stop.
  install_handler(SIGPIPE);
}

stop_reason process_events(run_state &rs, uint64_t p)
{
  events_pending = 0;
  if (check_event(EVENT_START))
    reset_timers(rs, p);
  if (check_event(EVENT_RESET))
    reset_timers(rs, p);
  if (check_event(EVENT_SIGTERM))
    return STOP_SIGTERM;
  if (check_event(EVENT_SIGINT))
    return STOP_SIGINT;
  if (check_event(EVENT_SIGHUP))
    return STOP_SIGHUP;
  if (check_event(EVENT_SIGPIPE))
    return STOP_SIGPIPE;
  if (grid_build && check_event(EVENT_GRID)) {
    grid_fraction_done(fraction_done(rs, p));
    // While the client has the task suspended this waits, every prime
    // below p committed and the workers idle.
    int request = grid_request();
    if (request != GRID_NONE)
      return request == GRID_QUIT ? STOP_CLIENT_QUIT : STOP_CLIENT_ABORT;
  }
  if (check_event(EVENT_ESTIMATE)) {
    uint64_t ms = monotonic_milliseconds() - rs.estimate_base_ms;
    if (ms != 0 && p > rs.estimate_base_p) {
      uint64_t rate = (p - rs.estimate_base_p) * 1000 / ms;
      // The status file first: once the line is there, so are the rate
      // and the ETA.
      status_rate(rs, (uint32_t)rate);
      status_write(rs, STATE_RUNNING, p);
      estimate_report(rs, p, (uint32_t)rate);
    }
  }
  if (check_event(EVENT_STATUS))
    status_write(rs, STATE_RUNNING, p);
  if (check_event(EVENT_FACTOR))
    rs.next_report_time = now_seconds();
  if (check_event(EVENT_REPORT)) {
    uint32_t now = (uint32_t)monotonic_milliseconds();
    if (now != rs.last_report_ms) {
      // Advance of p per second; the millisecond difference wraps modulo 2^32.
      uint64_t rate = ((p - rs.last_report_p) * 1000) / (uint32_t)(now - rs.last_report_ms);
      progress_report(rs, p, (uint32_t)rate);
      rs.last_report_ms = now;
      rs.last_report_p = p;
      status_rate(rs, (uint32_t)rate);
      status_write(rs, STATE_RUNNING, p);
    }
  }
  if (check_event(EVENT_CHECKPOINT)) {
    if (!grid_time_to_checkpoint())
      rs.next_checkpoint_time = now_seconds() + CHECKPOINT_RETRY;
    else if (!write_checkpoint(rs, p))  // which tells the client of it
      return STOP_FAILED;
    warn_of_failed_checkpoint(rs);
  }
  return STOP_NONE;
}
