// Factor reporting: every hit of the search is verified, turned back into
// its term, counted and appended to the factors (or duplicates) file.
#pragma once
#include <cstdint>

void report_factor(uint32_t subseq, uint32_t m, uint64_t p);
bool is_factor(uint32_t k, int32_t c, uint32_t n, uint64_t p);
void save_factor(const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p);
