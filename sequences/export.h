// NewPGen and ABC export of one sequence's terms N0 <= n < N1 to "<k>.txt".
#pragma once
#include <cstdint>

#include "sequences/seqs.h"

#include "common/messages.h"

// The NewPGen header names pmin as the depth sieved to. False, with the
// error in err, when "<k>.txt" cannot be created; a failed write or close
// is a warning.
bool write_newpgen_file(const sequence &s, uint32_t n0, uint32_t n1, uint64_t pmin, run_error &err);
bool write_abc_file(const sequence &s, uint32_t n0, uint32_t n1, run_error &err);
