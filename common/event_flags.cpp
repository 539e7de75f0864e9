// The event flags. The start event is pending from program start: the first
// prime handed over starts the timers.
#include "common/event_flags.h"

static volatile sig_atomic_t event_flags[EVENT_COUNT] = {1};
volatile sig_atomic_t events_pending = 1;

void notify_event(int e)
{
  if ((unsigned)e >= EVENT_COUNT)
    return;
  event_flags[e] = 1;
  events_pending = 1;
}

int check_event(int e)
{
  if ((unsigned)e >= EVENT_COUNT)
    return 0;
  int set = event_flags[e];
  event_flags[e] = 0;
  return set;
}
