// The portable build's context and its inline products; portable_ops.h has
// the arithmetic and the proofs of its bounds.
#pragma once
#include <cstdint>

#include "arith/portable_ops.h"

struct arith_context {
  uint64_t mod[2];  // p (mod[0])
  uint64_t mul[2];  // multiplier b (mul[0])
  // v of p from mod_init, w of b from mul_init.
  uint64_t stack[ARITH_STACK_MAX];
  int depth;
};

// constinit: no dynamic initialisation, so other files reach these without
// a thread_local wrapper call on every access.
extern thread_local constinit arith_context arith_ctx;

// Top of the context stack: v after mod_init, w after mul_init.
inline uint64_t arith_top() { return arith_ctx.stack[arith_ctx.depth - 1]; }

// a*b mod p for a, b < p; needs v of this p on top of the stack.
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return port_reduce((port_u128)a * b, p, arith_top()); }

inline uint64_t sqrmod(uint64_t a, uint64_t p) { return mulmod(a, a, p); }
