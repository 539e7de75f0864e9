// PLACEHOLDER: factor reporting.
#include "sequences/factors.h"

void report_factor(uint32_t, uint32_t, uint64_t) {}
bool is_factor(uint32_t, int32_t, uint32_t, uint64_t) { return false; }
void save_factor(const char *, uint32_t, int32_t, uint32_t, uint64_t) {}
