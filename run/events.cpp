// PLACEHOLDER: events.
#include "run/events.h"

volatile sig_atomic_t events_pending = 0;

void notify_event(int) {}
int check_event(int) { return 0; }
void signal_handler(int) {}
void check_timers() {}
void process_events(uint64_t) {}
void reset_timers(uint64_t) {}
