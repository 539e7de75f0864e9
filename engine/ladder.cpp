// Making the ladder plan from the subsequence offsets, and following it. The
// plan is found greedily: each wanted exponent is reached from the highest
// rung below it when the gap is itself a rung; otherwise a rung halfway (or
// at the gap) is wanted first, and the rungs above it are checked again.
#include "engine/ladder.h"

#include <cstdlib>

#include "common/messages.h"
#include "engine/subseq.h"

enum : uint8_t { RUNG_UNWANTED = 0, RUNG_PENDING = 1, RUNG_PLACED = 2 };

uint32_t *make_ladder(const subseq_table &split, run_error &err)
{
  const uint32_t Q = split.Q;
  uint8_t *state = (uint8_t *)try_malloc(Q + 1, err);
  if (state == nullptr)
    return nullptr;
  for (uint32_t e = 0; e < Q; e++)
    state[e] = RUNG_UNWANTED;
  state[Q] = RUNG_PENDING;
  uint32_t pending = 1;
  for (uint32_t s = 0; s < split.count; s++) {
    uint32_t d = split.subs[s].d;
    if (state[d] == RUNG_UNWANTED) {
      state[d] = RUNG_PENDING;
      pending++;
    }
  }
  // 5^0, 5^1 and 5^2 are always computed directly.
  for (uint32_t e = 0; e <= 2; e++) {
    if (state[e] == RUNG_PENDING)
      pending--;
    state[e] = RUNG_PLACED;
  }

  while (pending > 0) {
    uint32_t last = 2, e = 3;
    for (; e <= Q; e++) {
      if (state[e] == RUNG_PENDING)
        break;
      if (state[e] == RUNG_PLACED)
        last = e;
    }
    uint32_t diff = e - last;
    if (state[diff] == RUNG_PLACED) {
      state[e] = RUNG_PLACED;
      pending--;
      continue;
    }
    // The gap is not a rung: want one at min(gap, half of e). The rungs
    // between it and last may now be reachable from a nearer predecessor.
    uint32_t h = diff < (e + 1) / 2 ? diff : (e + 1) / 2;
    state[h] = RUNG_PENDING;
    pending++;
    for (uint32_t i = h + 1; i <= last; i++) {
      if (state[i] == RUNG_PLACED) {
        state[i] = RUNG_PENDING;
        pending++;
      }
    }
  }

  uint32_t count = 2;
  for (uint32_t e = 3; e <= Q; e++)
    count += state[e] == RUNG_PLACED;

  uint32_t *ladder = (uint32_t *)try_malloc(sizeof(uint32_t) * (count - 1), err);
  if (ladder == nullptr) {
    free(state);
    return nullptr;
  }
  uint32_t n = 0, prev = 2;
  for (uint32_t e = 3; e <= Q; e++) {
    if (state[e] == RUNG_PLACED) {
      ladder[n++] = e - prev;
      prev = e;
    }
  }
  ladder[n] = 0;
  free(state);
  return ladder;
}

template <class S>
uint64_t ladder_add1(uint64_t *L, uint64_t base, uint64_t p, const uint32_t *ladder)
{
  L[0] = 1;
  L[1] = base;
  L[2] = S::mulmod(base, base, p);
  uint32_t e = 2;
  for (const uint32_t *delta = ladder; *delta != 0; delta++) {
    L[e + *delta] = S::mulmod(L[e], L[*delta], p);
    e += *delta;
  }
  return L[e];
}

template uint64_t ladder_add1<port_scalar>(uint64_t *, uint64_t, uint64_t, const uint32_t *);
#ifdef TERVIN_X86
template uint64_t ladder_add1<x87_scalar>(uint64_t *, uint64_t, uint64_t, const uint32_t *);
#endif
