// The baby-step giant-step plan, in exact integer arithmetic: the giant
// count is sqrt(F*M/s) rounded to the nearest integer, ties to even, found
// from a floating-point estimate by integer checks, and every quotient is an
// integer ceiling, so the plan is the same on every machine and build.
#include "engine/bsgs_plan.h"

#include <cmath>

namespace {

// ceil(a / b), b >= 1.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a + b - 1) / b); }

// sqrt(F*M/s) >= g - 1/2 with F = f/BSGS_BALANCE_ONE, that is
// s*ONE*(2g - 1)^2 <= 4*f*M for g >= 1: rounded half up, sqrt(F*M/s) gives
// at least g. s < 2^32, g < 2^18 and f < 2^8, so 128 bits hold it.
bool rounds_to_at_least(uint32_t g, uint32_t s, uint32_t M, uint32_t f)
{
  if (g == 0)
    return true;
  unsigned __int128 d = 2 * (uint64_t)g - 1;
  return (unsigned __int128)s * BSGS_BALANCE_ONE * d * d <= (unsigned __int128)4 * f * M;
}

// sqrt(F*M/s) rounded to the nearest integer, ties to even: the largest g
// with sqrt(F*M/s) >= g - 1/2, lowered by one on a tie (s*ONE*(2g - 1)^2 =
// 4*f*M) when g is odd. The double estimate is off by one at most; the
// checks settle it.
uint32_t rounded_sqrt_quotient(uint32_t M, uint32_t s, uint32_t f)
{
  uint32_t g = (uint32_t)std::lround(std::sqrt((double)M * f / ((double)s * BSGS_BALANCE_ONE)));
  while (!rounds_to_at_least(g, s, M, f))
    g--;
  while (rounds_to_at_least(g + 1, s, M, f))
    g++;
  uint64_t d = 2 * (uint64_t)g - 1;
  if (g % 2 == 1 && (unsigned __int128)s * BSGS_BALANCE_ONE * d * d == (unsigned __int128)4 * f * M)
    g--;
  return g;
}

}  // namespace

uint32_t make_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M, uint32_t balance, uint32_t max_baby)
{
  uint32_t largest = 0;
  for (uint32_t s = 1; s <= count; s++) {
    uint32_t giant = rounded_sqrt_quotient(M, s, balance);
    if (giant < 1)
      giant = 1;
    uint32_t baby = ceil_div(M, giant);  // at most M, as giant >= 1
    if (baby > max_baby) {
      giant = ceil_div(M, max_baby);
      baby = ceil_div(M, giant);
    }
    table[s].baby = baby;
    table[s].giant = giant;
    if (baby > largest)
      largest = baby;
  }
  return largest;
}

uint32_t step_balance(uint64_t baby_cycles, uint64_t baby_steps, uint64_t giant_cycles, uint64_t giant_keys)
{
  if (baby_cycles == 0 || baby_steps == 0 || giant_cycles == 0 || giant_keys == 0)
    return BSGS_BALANCE_ONE;
  double f = std::floor((double)baby_cycles / (double)baby_steps / ((double)giant_cycles / (double)giant_keys) *
                            BSGS_BALANCE_ONE +
                        0.5);
  if (!(f >= BSGS_BALANCE_MIN))
    return BSGS_BALANCE_MIN;
  return f > BSGS_BALANCE_MAX ? BSGS_BALANCE_MAX : (uint32_t)f;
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
