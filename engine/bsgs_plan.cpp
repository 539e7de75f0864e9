// The baby-step giant-step plan. The quotients are taken in double precision
// as M * (1/s): for every M below 2^32 this rounds exactly as the integer
// quotients would, and it keeps the plan the same on every build.
#include "engine/bsgs_plan.h"

#include <cmath>

uint32_t make_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M)
{
  uint32_t max_baby = 0;
  for (uint32_t s = 1; s <= count; s++) {
    double giant = std::nearbyint(std::sqrt(M * (1.0 / s)));  // ties to even
    if (giant < 1)
      giant = 1;
    double baby = std::ceil(M * (1.0 / giant));
    if (baby > M)
      baby = M;
    if (baby > BSGS_MAX_BABY) {
      giant = std::ceil(M * (1.0 / BSGS_MAX_BABY));
      baby = std::ceil(M * (1.0 / giant));
    }
    table[s].baby = (uint32_t)baby;
    table[s].giant = (uint32_t)giant;
    if (table[s].baby > max_baby)
      max_baby = table[s].baby;
  }
  return max_baby;
}

void fit_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M, uint32_t W, uint32_t max_baby)
{
  for (uint32_t s = 1; s <= count; s++) {
    if (table[s].baby % W == 0)
      continue;
    uint64_t baby = (table[s].baby + W - 1) / W * W;
    uint64_t giant = table[s].giant;
    while (giant > 1 && (giant - 1) * baby >= M)
      giant--;
    while ((baby - 1) * giant >= M)
      baby--;
    if (baby <= max_baby) {
      table[s].baby = (uint32_t)baby;
      table[s].giant = (uint32_t)giant;
    }
  }
}
