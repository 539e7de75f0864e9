// Ladder of powers: a plan, made once from the subsequence offsets d and Q,
// that reaches every needed power 5^d (and 5^Q) with one multiplication per
// rung, each rung being the previous one times a power already computed.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "common/messages.h"
#include "engine/subseq.h"

// Differences d1, d2, ... ending in 0; rungs a0 = 2, a_i = a_(i-1) + d_i,
// last rung Q. The rungs are distinct exponents 3 .. Q, so the list holds at
// most Q - 1 entries with its 0, for the offsets and Q of split. Allocated;
// the caller frees it. nullptr, with the error in err, when memory runs out.
uint32_t *make_ladder(const subseq_table &split, run_error &err);

// L[e] = base^e mod p for every e of the ladder set; returns base^Q, with
// the products of the scalar context S (a policy's `scalar`: x87_scalar or
// port_scalar, instantiated in ladder.cpp). Needs inv_p of p on top of that
// context's stack.
template <class S>
uint64_t ladder_add1(uint64_t *L, uint64_t base, uint64_t p, const uint32_t *ladder);

// L[0 .. Q] = base^0 .. base^Q with a vector method of width w (L[1] must be
// 16-byte aligned for the SSE2 methods); returns base^Q. A method at least
// as wide as Q would write its start far past L[Q]: the two-wide start
// alone then fills L[3 .. Q] (Q is even), with the same values.
template <class A>
uint64_t ladder_dense(uint64_t *L, uint64_t base, uint64_t p, const mulmod_method &method, uint32_t Q)
{
  int32_t w = method.width;
  L[0] = 1;
  L[1] = base;
  L[2] = A::mulmod(base, base, p);
  if (w >= (int32_t)Q) {
    A::mul_init(L[2]);
    A::fill2()(L + 1, L + 3, (int32_t)Q - 2);
    A::mul_fini();
    return L[Q];
  }
  if (w > 2) {
    A::mul_init(L[2]);
    A::fill2()(L + 1, L + 3, w - 2);
    A::mul_fini();
  }
  A::mul_init(L[w]);
  method.routine(L + 1, L + w + 1, (int32_t)Q - w);
  A::mul_fini();
  return L[Q];
}
