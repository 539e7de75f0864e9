// Baby-step giant-step plan: for every number s of candidate subsequences the
// baby and giant counts that cover M exponents m with about sqrt(M*s) baby
// steps, then the same plan fitted to the width of the chosen baby-step
// method. Pure functions of their arguments, so the engine and the tests
// share them.
#pragma once
#include <cstdint>

#include "common/tuning.h"

// Hashtable indices are 15 bits wide, and one index stays free for the
// empty marker, so no prime may have more baby steps than this.
constexpr uint32_t BSGS_MAX_BABY = 32766;

struct bsgs_entry {
  uint32_t baby;
  uint32_t giant;
};

// The balance of the plan, F: what a baby step costs against a giant step's
// multiply and lookup of one key, in BSGS_BALANCE_ONE-ths (common/tuning.h).
// A prime with s candidates and baby*giant >= M costs about F*baby +
// giant*s giant-step keys, least at giant = sqrt(F*M/s).
// F from timed figures: baby_cycles for baby_steps steps, giant_cycles for
// giant_keys keys, rounded to the nearest BSGS_BALANCE_ONE-th and kept within
// BSGS_BALANCE_MIN and BSGS_BALANCE_MAX; BSGS_BALANCE_ONE when a count or
// figure is 0.
uint32_t step_balance(uint64_t baby_cycles, uint64_t baby_steps, uint64_t giant_cycles, uint64_t giant_keys);

// Fills table[1 .. count] for M exponents (M >= 1); table[0] is untouched.
// Entry s: giant = sqrt(F*M/s) rounded to nearest, ties to even, at least
// 1, with F = balance/BSGS_BALANCE_ONE (1 by default); baby = ceil(M/giant);
// above max_baby (at most BSGS_MAX_BABY), giant = ceil(M/max_baby) and baby =
// ceil(M/giant). All exact. Returns the largest baby count.
uint32_t make_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M, uint32_t balance = BSGS_BALANCE_ONE,
                        uint32_t max_baby = BSGS_MAX_BABY);

// Raises every baby count that is not a multiple of W to one, takes the giant
// count down as far as the product still covers M, then the baby count again;
// an entry whose new baby count would exceed max_baby keeps its old plan.
void fit_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M, uint32_t W, uint32_t max_baby);
