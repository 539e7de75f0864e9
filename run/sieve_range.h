// Sieving the current range rs.pmin .. rs.pmax with the run control's
// reports and event handling between primes: start report, sieve, stop
// report.
#pragma once
#include "engine/engine.h"

struct run_state;

// The engine's job for the current range of rs.
sieve_job range_job(run_state &rs);
// Sieves the range; a complete one gets its stop report. A stopped or
// failed one returns as it is, for end_interrupted_run (run/events.h).
sieve_result sieve_current_range(run_state &rs);
