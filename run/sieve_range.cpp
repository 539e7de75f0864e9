// The engine sieves; the run control decides what happens around and between
// the primes: the start report once the engine is ready, the events and
// timers during the range, and the stop report when it is complete.
#include "run/sieve_range.h"

#include "common/globals.h"
#include "engine/engine.h"
#include "run/clocks.h"
#include "run/events.h"
#include "run/status.h"
#include "sequences/present_lines.h"

static void range_started()
{
  start_report();
  status_write(STATE_RUNNING, pmin);
}

void sieve_current_range()
{
  static const sieve_hooks hooks = {range_started, process_events, check_timers};
  // What a killed run, or an earlier run of this range, already wrote from
  // here on is not written again.
  forget_present_lines();
  note_present_lines(factors_file_name, pmin, pmax);
  if (duplicates_file_name != nullptr)
    note_present_lines(duplicates_file_name, pmin, pmax);
  sieve(hooks);
  stop_report("range is complete", pmax);
  forget_present_lines();
  status_write(STATE_DONE, pmax);
}
