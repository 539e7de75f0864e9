// Checkpoint of the current range: one line naming the first prime not yet
// searched, the factors found so far and both clocks.
#pragma once
#include <cstdint>

uint64_t read_checkpoint(uint64_t pmin, uint64_t pmax);
// Syncs the factor files first, then replaces the checkpoint.
void write_checkpoint(uint64_t p);
void remove_checkpoint();
