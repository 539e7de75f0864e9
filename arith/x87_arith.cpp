// The arithmetic context (control word, stack of 1/p and b/p, recorded
// modulus and multiplier), the operations shared by every build, and the
// generic and AMD builds, which differ only in the selection instructions
// the templates of x87.h are allowed to use.
#include "arith/arith.h"

#include <cassert>

#include "arith/mulmod_methods.h"
#include "arith/x87.h"

thread_local constinit arith_context arith_ctx = {};

uint16_t mod_init_scalar(uint64_t p)
{
  assert(p < (1ULL << 62) && arith_ctx.depth < ARITH_STACK_MAX);
  uint16_t old = read_fpu_cw();
  load_fpu_cw((uint16_t)(old | FPU_MODE_BITS));
  // Keep the division behind the fldcw so that 1/p is truncated to 64 bits.
  __asm__ volatile("" : "+r"(p));
  arith_ctx.stack[arith_ctx.depth++] = 1.0L / (long double)(int64_t)p;
  return old;
}

void mod_fini(uint16_t saved)
{
  assert(arith_ctx.depth > 0);
  arith_ctx.depth--;
  load_fpu_cw((uint16_t)((read_fpu_cw() & ~FPU_MODE_BITS) | (saved & FPU_MODE_BITS)));
}

void mul_fini()
{
  assert(arith_ctx.depth > 0);
  arith_ctx.depth--;
}

uint64_t powmod(uint64_t a, uint64_t e, uint64_t p) { return x87_powmod<false>(a, e, p); }

void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  x87_vec_powmod<false>(X, n, e, p);
}

// lfence waits until every earlier instruction has completed and holds back
// later ones, so the first keeps the timed operation's start from leaking
// past the read and the second keeps it from starting before. CPUID would
// serialise too, but costs hundreds to thousands of cycles under a
// hypervisor (it traps), more than the operations being timed. lfence is
// part of SSE2, so of every x86-64 processor; Intel documents it as ordering
// rdtsc, and AMD processors do so from Zen on (and earlier ones when the OS
// enables it, as Linux does).
uint64_t read_cycles()
{
  uint32_t lo, hi;
  __asm__ volatile("lfence\n\trdtsc\n\tlfence" : "=a"(lo), "=d"(hi)::"memory");
  return ((uint64_t)hi << 32) | lo;
}

// The generic and AMD builds keep p and b as single values.

uint16_t gen_arith::mod_init(uint64_t p)
{
  arith_ctx.mod[0] = p;
  return mod_init_scalar(p);
}

void gen_arith::mul_init(uint64_t b)
{
  arith_ctx.mul[0] = b;
  push_b_over_p(b);
}

uint64_t gen_arith::powmod(uint64_t a, uint64_t e, uint64_t p) { return x87_powmod<false>(a, e, p); }

void gen_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  x87_vec_powmod<false>(X, n, e, p);
}

const mulmod_method *gen_arith::methods() { return gen_mulmod_methods; }
uint32_t gen_arith::method_count() { return gen_mulmod_method_count; }
mulmod_fn gen_arith::fill2() { return gen_mulmod_2; }
const uint64_t *gen_arith::timing_table() { return timing_moduli; }

// One x87 multiply-mod per element: the products are independent, so they
// overlap in the pipeline.
static void x87_vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  for (uint32_t i = 0; i < n; i++)
    X[i] = mulmod(X[i], Y[i], p);
}

void gen_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p) { x87_vec_mulmod(X, Y, n, p); }
void amd_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p) { x87_vec_mulmod(X, Y, n, p); }
void sse2_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p) { x87_vec_mulmod(X, Y, n, p); }

uint16_t amd_arith::mod_init(uint64_t p) { return gen_arith::mod_init(p); }
void amd_arith::mul_init(uint64_t b) { gen_arith::mul_init(b); }

uint64_t amd_arith::powmod(uint64_t a, uint64_t e, uint64_t p) { return x87_powmod<true>(a, e, p); }

void amd_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  x87_vec_powmod<true>(X, n, e, p);
}

const mulmod_method *amd_arith::methods() { return gen_mulmod_methods; }
uint32_t amd_arith::method_count() { return gen_mulmod_method_count; }
mulmod_fn amd_arith::fill2() { return gen_mulmod_2; }
const uint64_t *amd_arith::timing_table() { return timing_moduli; }
