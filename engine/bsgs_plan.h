// Baby-step giant-step plan: for every number s of candidate subsequences the
// baby and giant counts that cover M exponents m with about sqrt(M*s) baby
// steps, then the same plan fitted to the width of the chosen baby-step
// method. Pure functions of their arguments, so the engine and the tests
// share them.
#pragma once
#include <cstdint>

// Hashtable indices are 15 bits wide, and one index stays free for the
// empty marker, so no prime may have more baby steps than this.
constexpr uint32_t BSGS_MAX_BABY = 32766;

struct bsgs_entry {
  uint32_t baby;
  uint32_t giant;
};

// Fills table[1 .. count] for M exponents (M >= 1); table[0] is untouched.
// Entry s: giant = sqrt(M/s) rounded to nearest, ties to even, at least 1;
// baby = ceil(M/giant); above BSGS_MAX_BABY, giant = ceil(M/BSGS_MAX_BABY)
// and baby = ceil(M/giant). All exact. Returns the largest baby count.
uint32_t make_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M);

// Raises every baby count that is not a multiple of W to one, takes the giant
// count down as far as the product still covers M, then the baby count again;
// an entry whose new baby count would exceed max_baby keeps its old plan.
void fit_bsgs_plan(bsgs_entry *table, uint32_t count, uint32_t M, uint32_t W, uint32_t max_baby);
