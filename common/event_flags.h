// Event flags: one-byte flags raised by the signal handlers, the timers and
// factor reporting, and the word events_pending that the sieve tests between
// primes. Only plain stores, so a signal handler may raise them; the run
// control (run/events.h) handles them.
#pragma once
#include <csignal>

enum {
  EVENT_START = 0,
  EVENT_SIGTERM = 1,
  EVENT_SIGINT = 2,
  EVENT_SIGHUP = 3,  // the terminal closed: stopped as for SIGTERM
  EVENT_REPORT = 4,
  EVENT_CHECKPOINT = 5,
  EVENT_RESET = 6,
  EVENT_FACTOR = 7,
  EVENT_GRID = 8,  // time to tell a volunteer-computing client the progress and hear its requests
  EVENT_ESTIMATE = 9,  // a few seconds into a range: the estimate line
  EVENT_SIGPIPE = 10,  // the standard output was closed: stopped as for SIGTERM
  EVENT_STATUS = 11,   // time to rewrite the status file of a running range
  EVENT_COUNT = 12
};

extern volatile sig_atomic_t events_pending;

void notify_event(int e);
int check_event(int e);
