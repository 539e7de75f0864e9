// PLACEHOLDER: checkpoint.
#include "run/checkpoint.h"

uint64_t read_checkpoint(uint64_t pmin, uint64_t) { return pmin; }
void write_checkpoint(uint64_t) {}
void remove_checkpoint() {}
