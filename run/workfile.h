// Unattended operation: ranges "A,B" (A*10^9 <= p <= B*10^9) are taken one
// at a time from the first line of the work file; each range is sieved into
// a factors file of its own and the finished line is removed.
#pragma once
#include <cstdint>

#include "common/limits.h"  // WORK_RANGE_MAX
#include "engine/engine.h"

struct run_state;

// Sieves the current range of rs; sieve_current_range unless a test
// stands in for it.
typedef sieve_result (*range_sieve)(run_state &rs);

// Sieves the ranges of the work file one after the other. Returns a
// complete result when the file has no more ranges, or the result of the
// range that was stopped or failed; a bad work file ends the run through
// error.
sieve_result work_file_loop(run_state &rs, range_sieve sieve_range);

// The steps of one pass, for work_file_loop and its tests.
// Reads and checks the first range of rs.work_file_name; sets the factors
// file (unless -f), pmin and pmax. Returns false when the file holds no
// range.
bool take_work_range(run_state &rs);
// Removes the finished range a,b: its line, which is the first one holding
// text (it goes with the blank lines before it) unless the file was edited
// while the range ran. An edited file loses only the first line that holds
// the range, and one that no longer holds it stays as it is; either is said
// in a warning. The file is replaced through a temporary file.
void remove_work_range(const char *path, uint64_t a, uint64_t b);

// Warns when a range starts below the depth the sieve file has already been
// sieved to: the participant was probably sent the wrong range.
void warn_if_below_depth(uint64_t start, uint64_t depth, const char *sieve_file);

