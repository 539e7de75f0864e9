// The portable build of the arithmetic: its context, power routines and
// policy, in every build; without the x86 arithmetic also the shared
// operations (the generic power routines, the context of the factor checks)
// and the cycle source.
#include <time.h>

#include <cassert>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "arith/vec_powmod.h"

thread_local constinit port_context port_ctx = {};

uint16_t port_mod_init_scalar(uint64_t p)
{
  assert(p > 1 && p < (1ULL << 62) && port_ctx.depth < ARITH_STACK_MAX);
  port_ctx.stack[port_ctx.depth++] = port_reciprocal(p);
  return 0;
}

namespace {

// Right-to-left square-and-multiply on the reciprocal v of p.
uint64_t port_powmod(uint64_t a, uint64_t e, uint64_t p, uint64_t v)
{
  uint64_t result = 1;
  while (e != 0) {
    if (e & 1)
      result = port_reduce((port_u128)result * a, p, v);
    a = port_reduce((port_u128)a * a, p, v);
    e >>= 1;
  }
  return result;
}

// vec_powmod kernel: the block raised in place, one independent product
// per element, so they overlap in the pipeline.
struct port_powmod_kernel {
  uint64_t p, v;
  uint64_t *x = nullptr;
  uint32_t m = 0;
  uint64_t Y[VEC_POWMOD_BLOCK];

  port_powmod_kernel(uint64_t modulus, uint64_t reciprocal) : p(modulus), v(reciprocal) {}

  void load(uint64_t *block, uint32_t count)
  {
    x = block;
    m = count;
    for (uint32_t i = 0; i < m; i++)
      Y[i] = x[i];
  }
  void square()
  {
    for (uint32_t i = 0; i < m; i++)
      x[i] = port_reduce((port_u128)x[i] * x[i], p, v);
  }
  void multiply()
  {
    for (uint32_t i = 0; i < m; i++)
      x[i] = port_reduce((port_u128)x[i] * Y[i], p, v);
  }
  void store() {}
};

void port_vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  port_powmod_kernel k(p, port_top());
  vec_powmod_blocks(k, X, n, e);
}

}  // namespace

#ifndef TERVIN_X86
uint16_t mod_init_scalar(uint64_t p) { return port_mod_init_scalar(p); }
void mod_fini(uint16_t saved) { port_scalar::mod_fini(saved); }
void mul_fini() { port_scalar::mul_fini(); }

uint64_t powmod(uint64_t a, uint64_t e, uint64_t p) { return port_powmod(a, e, p, port_top()); }

void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p) { port_vec_powmod(X, n, e, p); }

// aarch64: the virtual counter, which runs at a fixed rate (cntfrq_el0)
// independent of the clock speed; isb keeps the timed instructions on their
// side of the read. Elsewhere the monotonic clock, in nanoseconds. Both are
// coarser than a cycle counter: the method timing runs each operation
// TIMING_RUNS times between two reads.
uint64_t read_cycles()
{
#if defined(__aarch64__)
  uint64_t t;
  __asm__ volatile("isb\n\tmrs %0, cntvct_el0\n\tisb" : "=r"(t)::"memory");
  return t;
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
#endif
}
#endif

uint16_t port_arith::mod_init(uint64_t p)
{
  port_ctx.mod = p;
  return port_mod_init_scalar(p);
}

void port_arith::mul_init(uint64_t b)
{
  assert(port_ctx.depth > 0 && port_ctx.depth < ARITH_STACK_MAX);
  uint64_t p = port_ctx.mod;
  port_ctx.mul = b;
  port_ctx.stack[port_ctx.depth] = port_shoup(b, p, port_top());
  port_ctx.depth++;
}

uint64_t port_arith::powmod(uint64_t a, uint64_t e, uint64_t p) { return port_powmod(a, e, p, port_top()); }

void port_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p) { port_vec_powmod(X, n, e, p); }

void port_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  uint64_t v = port_top();
  for (uint32_t i = 0; i < n; i++)
    X[i] = port_reduce((port_u128)X[i] * Y[i], p, v);
}

const mulmod_method *port_arith::methods() { return port_mulmod_methods; }
uint32_t port_arith::method_count() { return port_mulmod_method_count; }
mulmod_fn port_arith::fill2() { return port_mulmod_2; }
const uint64_t *port_arith::timing_table() { return timing_moduli; }
