// The grid layer of the usual build: no client exists, so names resolve to
// themselves, progress and checkpoints need no report, no request ever comes
// and a task ends as any process does. Kept out of line so that both builds
// share one header and callers need no conditional code.
#include "common/grid.h"

#include <cstdlib>

void grid_init() {}

bool grid_started() { return false; }

void grid_thread_init() {}

const char *grid_file_name(const char *logical) { return logical; }

void grid_fraction_done(double) {}

bool grid_time_to_checkpoint() { return true; }

void grid_checkpoint_completed(double) {}

void grid_checkpoint_failed() {}

int grid_request() { return GRID_NONE; }

void grid_quit() { exit(0); }

void grid_finish(int status) { exit(status); }

uint32_t grid_cpu_count() { return 0; }
bool grid_gpu(char (&)[64], int &) { return false; }
