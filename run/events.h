// Event flags raised by the signal handlers, the timers and factor reporting,
// and handled between primes by process_events.
#pragma once
#include <csignal>
#include <cstdint>

enum {
  EVENT_START = 0,
  EVENT_SIGTERM = 1,
  EVENT_SIGINT = 2,
  EVENT_REPORT = 4,
  EVENT_CHECKPOINT = 5,
  EVENT_RESET = 6,
  EVENT_FACTOR = 7,
  EVENT_COUNT = 8
};

constexpr uint32_t REPORT_INTERVAL = 60;  // seconds between progress lines

extern volatile sig_atomic_t events_pending;

void notify_event(int e);
int check_event(int e);
void signal_handler(int sig);
void check_timers();
void process_events(uint64_t p);
void reset_timers(uint64_t p);

// Timer state: calendar seconds of the next progress line and checkpoint,
// and the rate base (prime and low 32 bits of system_milliseconds).
extern uint64_t next_report_time, next_checkpoint_time;
extern uint64_t last_report_p;
extern uint32_t last_report_ms;
