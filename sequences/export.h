// NewPGen and ABC export of one sequence's terms N0 <= n < N1 to "<k>.txt".
#pragma once
#include <cstdint>

void write_newpgen_file(uint32_t seq, uint32_t n0, uint32_t n1);
void write_abc_file(uint32_t seq, uint32_t n0, uint32_t n1);
