// Checkpoint of the current range: one line naming the first prime not yet
// searched, the factors found so far and both clocks.
#pragma once
#include <cstdint>

struct run_state;

// The prime to start the range range_start .. range_end from: the stored one
// when it lies strictly inside (its factor count and clocks then go into
// rs), else range_start. A checkpoint that records another range or sieve
// file is not resumed (a warning says what differs); one of this range may
// also stand at range_end + 1, the range complete. A checkpoint written
// before the owner was recorded is taken as this run's.
uint64_t read_checkpoint(run_state &rs, uint64_t range_start, uint64_t range_end);
// Syncs the factor files first, then replaces the checkpoint. A checkpoint
// that cannot be written is a warning; false, with the error in
// rs.out.error, when the factor files could not be synced.
bool write_checkpoint(run_state &rs, uint64_t p);
void remove_checkpoint(const run_state &rs);
