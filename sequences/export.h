// NewPGen and ABC export of one sequence's terms N0 <= n < N1 to "<k>.txt".
#pragma once
#include <cstdint>

#include "sequences/seqs.h"

// The NewPGen header names pmin as the depth sieved to.
void write_newpgen_file(const sequence &s, uint32_t n0, uint32_t n1, uint64_t pmin);
void write_abc_file(const sequence &s, uint32_t n0, uint32_t n1);
