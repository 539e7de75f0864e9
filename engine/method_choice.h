// The rules by which the start-up timing picks a multiply-mod method: a name
// given on the command line must match a table entry exactly, and among timed
// figures the earliest of the smallest wins, so the table order breaks ties.
#pragma once
#include <cstdint>

#include "arith/arith.h"

// The methods named on the command line (-B, -G, --ladder); nullptr: timed.
struct method_names {
  const char *baby = nullptr, *giant = nullptr, *ladder = nullptr;
};

// Index of the first entry named exactly `name', or -1.
int32_t find_method(const mulmod_method *table, uint32_t count, const char *name);

// Index of the first smallest of figures[0 .. count-1] (count >= 1).
uint32_t fastest_method(const uint64_t *figures, uint32_t count);
