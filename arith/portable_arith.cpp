// The portable build's context, power routines, cycle source and policy.
#include <time.h>

#include <cassert>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "arith/vec_powmod.h"

thread_local constinit arith_context arith_ctx = {};

uint16_t mod_init_scalar(uint64_t p)
{
  assert(p > 1 && p < (1ULL << 62) && arith_ctx.depth < ARITH_STACK_MAX);
  arith_ctx.stack[arith_ctx.depth++] = port_reciprocal(p);
  return 0;
}

void mod_fini(uint16_t)
{
  assert(arith_ctx.depth > 0);
  arith_ctx.depth--;
}

void mul_fini()
{
  assert(arith_ctx.depth > 0);
  arith_ctx.depth--;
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

}  // namespace

uint64_t powmod(uint64_t a, uint64_t e, uint64_t p) { return port_powmod(a, e, p, arith_top()); }

void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  port_powmod_kernel k(p, arith_top());
  vec_powmod_blocks(k, X, n, e);
}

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

uint16_t port_arith::mod_init(uint64_t p)
{
  arith_ctx.mod[0] = p;
  return mod_init_scalar(p);
}

void port_arith::mul_init(uint64_t b)
{
  assert(arith_ctx.depth > 0 && arith_ctx.depth < ARITH_STACK_MAX);
  uint64_t p = arith_ctx.mod[0];
  arith_ctx.mul[0] = b;
  arith_ctx.stack[arith_ctx.depth] = port_shoup(b, p, arith_top());
  arith_ctx.depth++;
}

uint64_t port_arith::powmod(uint64_t a, uint64_t e, uint64_t p) { return ::powmod(a, e, p); }

void port_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p) { ::vec_powmod(X, n, e, p); }

void port_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  uint64_t v = arith_top();
  for (uint32_t i = 0; i < n; i++)
    X[i] = port_reduce((port_u128)X[i] * Y[i], p, v);
}

const mulmod_method *port_arith::methods() { return port_mulmod_methods; }
uint32_t port_arith::method_count() { return port_mulmod_method_count; }
mulmod_fn port_arith::fill2() { return port_mulmod_2; }
const uint64_t *port_arith::timing_table() { return timing_moduli; }
