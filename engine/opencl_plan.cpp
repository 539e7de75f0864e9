// The device plan and records: see opencl_plan.h.
#include "engine/opencl_plan.h"

#include <cmath>
#include <initializer_list>

// Keeps the last width that fits, so 0 remains when none does.
uint32_t bucket_bits_for(uint64_t local_memory)
{
  uint32_t bits = 0;
  for (uint32_t b = BUCKET_BITS_MIN; b <= BUCKET_BITS_MAX; b++)
    if (table_bytes(b) <= local_memory)
      bits = b;
  return bits;
}

namespace {

// Counts rounds of a work-group, with giant steps rounded up. Baby 64, cover 1000, group 64 and
// one round give 64/64 + 16 = 17.
uint64_t steps_cost(uint64_t baby, uint64_t cover, uint64_t group, uint64_t rounds)
{
  uint64_t giant = (cover + baby - 1) / baby;
  return baby / group + rounds * giant;
}

}  // namespace

void make_device_plan(device_steps *plan, const bsgs_entry *cpu, uint32_t count, uint32_t group, uint32_t bits_max)
{
  uint64_t limit = (uint64_t)1 << bits_max;
  if (limit > BSGS_MAX_BABY)
    limit = BSGS_MAX_BABY;
  uint64_t top = limit / group * group;  // the largest baby count
  if (top == 0)
    top = group;
  // For cover 10000, group 64 and s = 1, the ideal is sqrt(640000) = 800, between the multiples
  // 768 and 832. They cost 12 + 14 and 13 + 13, both 26, and the tie goes to the smaller, so baby
  // is 768 and giant 14, if top allows.
  for (uint32_t s = 1; s <= count; s++) {
    uint64_t cover = (uint64_t)cpu[s].baby * cpu[s].giant;
    uint64_t rounds = (s + group - 1) / group;
    double ideal = std::sqrt((double)cover * group * rounds);
    uint64_t low = (uint64_t)ideal / group * group;
    uint64_t best = 0, best_cost = UINT64_MAX;
    // The two multiples of the group around the ideal, within bounds: the
    // cost is convex in baby, so one of them is the least.
    for (uint64_t b : {low, low + group}) {
      // An ideal below the group size rounds down to 0, which would divide by zero in steps_cost.
      if (b < group)
        b = group;
      if (b > top)
        b = top;
      uint64_t c = steps_cost(b, cover, group, rounds);
      if (c < best_cost || (c == best_cost && b < best)) {
        best = b;
        best_cost = c;
      }
    }
    // No more baby steps than the cover needs.
    uint64_t needed = (cover + group - 1) / group * group;
    // With many candidates the ideal can exceed the cover: cover 100, group 64 and s = 1000 give
    // 320, where 128 already suffices with one giant step.
    if (best > needed && needed <= top)
      best = needed;
    uint32_t bits = BUCKET_BITS_MIN;
    while (((uint64_t)1 << bits) < best)
      bits++;
    plan[s] = device_steps{(uint32_t)best, (uint32_t)((cover + best - 1) / best), bits};
  }
}

uint64_t pow_with(uint64_t base, uint64_t e, uint64_t p, mod_mul_fn mul)
{
  uint64_t r = 1 % p;
  while (e != 0) {
    if (e & 1)
      r = mul(r, base, p);
    e >>= 1;
    // The squaring after the last bit would go unused, so it is skipped.
    if (e != 0)
      base = mul(base, base, p);
  }
  return r;
}

// mul must already be set up for the modulus p, as refill_record does with mod_init.
void fill_record(uint64_t *rec, const record_input &in, const device_steps &steps, uint32_t group, mod_mul_fn mul)
{
  const uint64_t p = in.p;
  uint32_t log_group = 0;
  while ((1u << log_group) < group)
    log_group++;
  rec[REC_P] = p;
  rec[REC_B0] = in.b_mmin;
  uint64_t power = in.b;  // b^(2^k)
  // Each pass stores one power and squares it, so a group of 64 stores six and leaves b^64 for the
  // stride.
  for (uint32_t k = 0; k < log_group; k++) {
    rec[REC_POWERS + 2 * k] = power;
    rec[REC_POWERS + 2 * k + 1] = shoup_companion(power, p);
    power = mul(power, power, p);
  }
  rec[REC_STRIDE] = power;  // b^group
  rec[REC_STRIDE + 1] = shoup_companion(power, p);
  uint64_t G = pow_with(in.five_pow_q, steps.baby, p, mul);
  rec[REC_GIANT] = G;
  rec[REC_GIANT + 1] = shoup_companion(G, p);
  rec[REC_ONE] = shoup_companion(1, p);
  rec[REC_CANDIDATES] = in.count | (uint64_t)in.key_offset << 32;
  rec[REC_STEPS] = steps.baby | (uint64_t)steps.giant << 32;
  rec[REC_SHAPE] = steps.bits | (uint64_t)log_group << 32;
}
