// The context of the exact integer arithmetic and its inline products; a
// build of every processor, kept apart from the x87 context of x86-64 so
// that both can run in one program. portable_ops.h has the arithmetic and
// the proofs of its bounds.
#pragma once
#include <cassert>
#include <cstdint>

#include "arith/portable_ops.h"

struct port_context {
  uint64_t mod;  // p
  uint64_t mul;  // multiplier b
  // v of p from mod_init, w of b from mul_init.
  uint64_t stack[ARITH_STACK_MAX];
  int depth;
};

// constinit: no dynamic initialisation, so other files reach these without
// a thread_local wrapper call on every access.
extern thread_local constinit port_context port_ctx;

// Top of the context stack: v after mod_init, w after mul_init.
inline uint64_t port_top() { return port_ctx.stack[port_ctx.depth - 1]; }

// The scalar operations of the portable context.
struct port_scalar {
  // a*b mod p for a, b < p; needs v of this p on top of the stack.
  static uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return port_reduce((port_u128)a * b, p, port_top()); }
  static void mod_fini(uint16_t)
  {
    assert(port_ctx.depth > 0);
    port_ctx.depth--;
  }
  static void mul_fini()
  {
    assert(port_ctx.depth > 0);
    port_ctx.depth--;
  }
};

// Pushes v of p; leaves the recorded modulus.
uint16_t port_mod_init_scalar(uint64_t p);
