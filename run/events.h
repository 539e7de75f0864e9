// Handling of the event flags (common/event_flags.h) between primes: the
// signal handlers, the progress and checkpoint timers and process_events.
#pragma once
#include <csignal>
#include <cstdint>

#include "common/event_flags.h"
#include "engine/engine.h"

struct run_state;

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
// Puts signal_handler on the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE),
// except one ignored since the process started. Called before a range is
// announced: from the " started: " line on, a stop writes its checkpoint
// and stop lines at the first prime not yet searched.
void install_stop_handlers();
void check_timers(run_state &rs);
// Handles the pending events at p, the first prime not yet searched; returns
// why the range stops there, or STOP_NONE.
stop_reason process_events(run_state &rs, uint64_t p);
void reset_timers(run_state &rs, uint64_t p);

// Ends the run after a range that did not complete, once the engine has
// returned (every worker joined): a failure is reported as the error it is
// (status 1); a stop writes the stop lines and the checkpoint, then ends the
// process by its signal, or as a volunteer-computing client expects.
[[noreturn]] void end_interrupted_run(run_state &rs, const sieve_result &r);
