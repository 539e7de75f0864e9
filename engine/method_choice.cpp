// Method lookup by name and the tie rule of the timing.
#include "engine/method_choice.h"

#include <cstring>

int32_t find_method(const mulmod_method *table, uint32_t count, const char *name)
{
  for (uint32_t i = 0; i < count; i++)
    if (strcmp(table[i].name, name) == 0)
      return (int32_t)i;
  return -1;
}

uint32_t fastest_method(const uint64_t *figures, uint32_t count)
{
  uint32_t best = 0;
  for (uint32_t i = 1; i < count; i++)
    if (figures[i] < figures[best])  // a later entry must be strictly faster
      best = i;
  return best;
}
