// The left-to-right exponentiation shared by every build's vec_powmod. The
// elements go through in blocks, so each build's scratch copy of the bases
// fits on the stack; a kernel holds one block and squares it, or multiplies
// it by its bases, one whole step at a time, which keeps the per-bit branch
// out of the inner loops (it goes the same way for every element).
#pragma once
#include <cstdint>

#include "common/tuning.h"


// X[i] = X[i]^e mod p for i < n. Kernel k provides
//   load(x, count)  take x[0 .. count-1] as the block and as its bases
//   square()        every element of the block squared
//   multiply()      every element times its base
//   store()         write the block back to x (as far as the kernel's step)
// All operands stay below p, so any e works; e = 0 gives 1.
template <class Kernel>
inline void vec_powmod_blocks(Kernel &k, uint64_t *X, uint32_t n, uint64_t e)
{
  if (e == 0) {
    for (uint32_t i = 0; i < n; i++)
      X[i] = 1;
    return;
  }
  int top_bit = 63 - __builtin_clzll(e);  // the bits below it, high to low
  for (uint32_t start = 0; start < n; start += VEC_POWMOD_BLOCK) {
    uint32_t count = n - start < VEC_POWMOD_BLOCK ? n - start : VEC_POWMOD_BLOCK;
    k.load(X + start, count);
    for (int bit = top_bit - 1; bit >= 0; bit--) {
      k.square();
      if ((e >> bit) & 1)
        k.multiply();
    }
    k.store();
  }
}
