// Handling of the event flags (common/event_flags.h) between primes: the
// signal handlers, the progress and checkpoint timers and process_events.
#pragma once
#include <csignal>
#include <cstdint>

#include "common/event_flags.h"

constexpr uint32_t REPORT_INTERVAL = 60;  // seconds between progress lines
// Seconds between looks at a volunteer-computing client (BOINC build only):
// its library sends the fraction done once a second, and a quit or abort
// request is answered within about this long.
constexpr uint32_t GRID_INTERVAL = 1;
// Seconds until a timed checkpoint that the client refused is asked for
// again: its answer changes only as its own clock passes its disk interval,
// so the checkpoint follows within a second of being allowed, not a whole
// save interval later.
constexpr uint32_t CHECKPOINT_RETRY = 1;

void signal_handler(int sig);
void check_timers();
void process_events(uint64_t p);
void reset_timers(uint64_t p);

// Timer state: calendar seconds of the next progress line and checkpoint,
// and the rate base (prime and low 32 bits of system_milliseconds).
extern uint64_t next_report_time, next_checkpoint_time, next_grid_time;
extern uint64_t last_report_p;
extern uint32_t last_report_ms;
