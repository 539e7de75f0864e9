// Checkpoint of the current range: one line naming the first prime not yet
// searched, the factors found so far and both clocks.
#pragma once
#include <cstdint>
#include <ctime>

struct run_state;

// Whether the checkpoint of the current range is on disk, and since when
// and why not (part of run_state): what a stop says and the status file
// shows, and what the warnings of a failing checkpoint count.
struct checkpoint_health {
  uint64_t on_disk = 0;      // the prime the range's checkpoint on disk names; 0: none
  int failure = 0;           // errno of the last write, when it failed; 0 when it worked
  uint32_t failed_writes = 0;  // since the last one that worked
  time_t failing_since = 0;  // local time of the first of them
  uint64_t warned_ms = 0;    // monotonic milliseconds of the last warning
};

// The prime to start the range range_start .. range_end from: the stored one
// when it lies strictly inside (its factor count and clocks then go into
// rs), else range_start. A checkpoint that records another range or sieve
// file is not resumed (a warning says what differs); one of this range may
// also stand at range_end + 1, the range complete. A checkpoint written
// before the owner was recorded is taken as this run's.
uint64_t read_checkpoint(run_state &rs, uint64_t range_start, uint64_t range_end);
// Syncs the factor files first, then replaces the checkpoint. A checkpoint
// that cannot be written is recorded in rs.checkpoint (and said by
// warn_of_failed_checkpoint); false, with the error in rs.out.error, when
// the factor files could not be synced.
bool write_checkpoint(run_state &rs, uint64_t p);
// After a timed checkpoint: the warning of one that could not be written,
// with the system's reason, at once for the first and for a new reason, and
// then at most every CHECKPOINT_WARNING_SECONDS while it lasts; the line
// that says when one could be written again.
void warn_of_failed_checkpoint(run_state &rs);
// Where a new run would start the current range: the prime of its
// checkpoint on disk, or the range's start.
uint64_t resume_point(const run_state &rs);
void remove_checkpoint(const run_state &rs);
