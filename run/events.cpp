// Event flags and the periodic tasks. Signal handlers and timers only set
// flags; process_events, called by the prime generator between primes, does
// the work, so every checkpoint names the first prime not yet searched. A
// volunteer-computing client's quit and abort requests take the signals' way.
#include "run/events.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "run/checkpoint.h"
#include "run/clocks.h"
#include "run/status.h"

uint64_t next_report_time = 0, next_checkpoint_time = 0, next_grid_time = 0;
uint64_t last_report_p = 0;
uint32_t last_report_ms = 0;
// The estimate line's time (0: given, or not due) and its rate base: the
// prime and the milliseconds where this range's timers started.
static uint64_t next_estimate_time = 0;
static uint64_t estimate_base_p = 0, estimate_base_ms = 0;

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

static uint64_t now_seconds() { return (uint64_t)time(nullptr); }

void reset_timers(uint64_t p)
{
  last_report_p = p;
  last_report_ms = (uint32_t)system_milliseconds();
  uint64_t now = now_seconds();
  next_checkpoint_time = now + save_interval;
  next_report_time = now + REPORT_INTERVAL;
  next_grid_time = now;  // the client hears at once where the range starts
  next_estimate_time = now + ESTIMATE_DELAY_SECONDS;
  estimate_base_p = p;
  estimate_base_ms = system_milliseconds();
}

void check_timers()
{
  uint64_t now = now_seconds();
  if (now >= next_checkpoint_time) {
    next_checkpoint_time = now + save_interval;
    notify_event(EVENT_CHECKPOINT);
  }
  if (now >= next_report_time) {
    next_report_time = now + REPORT_INTERVAL;
    notify_event(EVENT_REPORT);
  }
  if (next_estimate_time != 0 && now >= next_estimate_time) {
    next_estimate_time = 0;
    notify_event(EVENT_ESTIMATE);
  }
  if (grid_build && now >= next_grid_time) {
    next_grid_time = now + GRID_INTERVAL;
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

// Writes the stop lines and the checkpoint at p, then delivers the signal
// again with its default action, so the process ends by that signal.
[[noreturn]] static void stop_by_signal(int sig, const char *reason, uint64_t p)
{
  stop_report(reason, p);
  status_write(STATE_STOPPED, p);
  if (summary_ranges() != 0)
    print_summary();
  if (!grid_build)
    report(1, "Run tervin again in this folder to resume from p=%" PRIu64 ".", p);
  fflush(stdout);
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

// The client's quit or abort request at p: the stop lines and the checkpoint
// as for SIGTERM, then the end the client expects. After a quit the task is
// not finished, and the client starts it again from the checkpoint.
[[noreturn]] static void stop_for_client(int request, uint64_t p)
{
  stop_report(request == GRID_QUIT ? "the client asked to quit" : "the client aborted the task", p);
  fflush(stdout);
  if (request == GRID_QUIT)
    grid_quit();
  grid_finish(GRID_ABORT_STATUS);
}

void process_events(uint64_t p)
{
  events_pending = 0;
  if (check_event(EVENT_START)) {
    install_handler(SIGINT);
    install_handler(SIGTERM);
    // A closed terminal or a dropped ssh session stops the run as SIGTERM
    // does, with a checkpoint, instead of killing it outright.
    install_handler(SIGHUP);
    // So does the end of a pipe the output goes to (`tervin | tee log`
    // whose reader died): the log and the checkpoint still get the stop.
    install_handler(SIGPIPE);
    reset_timers(p);
  }
  if (check_event(EVENT_RESET))
    reset_timers(p);
  if (check_event(EVENT_SIGTERM))
    stop_by_signal(SIGTERM, "SIGTERM was received", p);
  if (check_event(EVENT_SIGINT))
    stop_by_signal(SIGINT, "SIGINT was received", p);
  if (check_event(EVENT_SIGHUP))
    stop_by_signal(SIGHUP, "SIGHUP was received", p);
  if (check_event(EVENT_SIGPIPE))
    stop_by_signal(SIGPIPE, "the standard output was closed", p);
  if (grid_build && check_event(EVENT_GRID)) {
    grid_fraction_done(fraction_done(p));
    // While the client has the task suspended this waits, every prime
    // below p committed and the workers idle.
    int request = grid_request();
    if (request != GRID_NONE)
      stop_for_client(request, p);
  }
  if (check_event(EVENT_ESTIMATE)) {
    uint64_t ms = system_milliseconds() - estimate_base_ms;
    if (ms != 0 && p > estimate_base_p) {
      uint64_t rate = (p - estimate_base_p) * 1000 / ms;
      status_rate((uint32_t)rate);
      estimate_report(p, (uint32_t)rate);
    }
  }
  if (check_event(EVENT_FACTOR))
    next_report_time = now_seconds();
  if (check_event(EVENT_REPORT)) {
    uint32_t now = (uint32_t)system_milliseconds();
    if (now != last_report_ms) {
      // Advance of p per second; the millisecond difference wraps modulo 2^32.
      uint64_t rate = ((p - last_report_p) * 1000) / (uint32_t)(now - last_report_ms);
      progress_report(p, (uint32_t)rate);
      last_report_ms = now;
      last_report_p = p;
      status_rate((uint32_t)rate);
      status_write(STATE_RUNNING, p);
    }
  }
  if (check_event(EVENT_CHECKPOINT)) {
    if (grid_time_to_checkpoint())
      write_checkpoint(p);  // which tells the client of it
    else
      next_checkpoint_time = now_seconds() + CHECKPOINT_RETRY;
  }
}
