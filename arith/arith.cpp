// PLACEHOLDER: simple working forms so that the rest of the program links and
// runs; to be replaced by the real context and builds.
#include "arith/arith.h"

#include <x86intrin.h>

#include "arith/mulmod_methods.h"

// Modular arithmetic for 64-bit operands rests on a per-thread context whose stack holds 1/p and,
// above it, b/p. Opening a modulus sets the x87 mode and pushes 1/p; setting a multiplier pushes
// b/p computed from that top entry. Closing must therefore run in reverse order, mul_fini before
// mod_fini.
thread_local arith_context arith_ctx;
thread_local uint16_t saved_fpu_mode;

static uint16_t read_cw()
{
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

static void load_cw(uint16_t cw) { __asm__ volatile("fldcw %0" ::"m"(cw)); }

uint16_t mod_init_scalar(uint64_t p)
{
  uint16_t old = read_cw();
  // Sets the precision field to the 64-bit mantissa and the rounding field to toward zero; the
  // truncating quotient in mulmod depends on both.
  load_cw((uint16_t)(old | 0x0F00));
  arith_ctx.stack[arith_ctx.depth++] = 1.0L / (long double)(int64_t)p;
  return old;
}

void mod_fini(uint16_t saved)
{
  arith_ctx.depth--;
  // Restores just the precision and rounding bits, keeping the current exception masks.
  load_cw((uint16_t)((read_cw() & 0xF0FF) | (saved & 0x0F00)));
}

void mul_fini() { arith_ctx.depth--; }

// Right-to-left binary powering: e = 5 (binary 101) multiplies r by a, then by a^4. Needs 1/p on
// top of the stack, not b/p; e = 0 yields 1.
uint64_t powmod(uint64_t a, uint64_t e, uint64_t p)
{
  uint64_t r = 1;
  while (e != 0) {
    if (e & 1)
      r = mulmod(r, a, p);
    a = mulmod(a, a, p);
    e >>= 1;
  }
  return r;
}

void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  for (uint32_t i = 0; i < n; i++)
    X[i] = powmod(X[i], e, p);
}

uint64_t invmod(uint32_t a, int32_t sign, uint64_t p)
{
  // extended Euclid on (p, a)
  __int128 r0 = p, r1 = a, s0 = 0, s1 = 1;
  // Keeps r ≡ s*a (mod p) for both pairs. With a = 3, p = 7, s0 ends at -2, so inv becomes 5.
  while (r1 != 0) {
    __int128 q = r0 / r1, t = r0 - q * r1;
    r0 = r1;
    r1 = t;
    t = s0 - q * s1;
    s0 = s1;
    s1 = t;
  }
  __int128 inv = s0 % (__int128)p;
  if (inv < 0)
    inv += p;
  return sign < 0 ? (uint64_t)inv : p - (uint64_t)inv;
}

uint64_t read_cycles()
{
  unsigned a, b, c, d;
  // cpuid serialises, so earlier instructions complete before the counter is read.
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0));
  return __rdtsc();
}

static void record_mod(uint64_t p)
{
  arith_ctx.mod[0] = arith_ctx.mod[1] = p;
  arith_ctx.mod_hi[0] = arith_ctx.mod_hi[1] = p >> 32;
}

static void push_mul(uint64_t b)
{
  arith_ctx.mul[0] = arith_ctx.mul[1] = b;
  arith_ctx.mul_hi[0] = arith_ctx.mul_hi[1] = b >> 32;
  // Must be read before the push, while 1/p is still on top.
  long double top = arith_top();
  arith_ctx.stack[arith_ctx.depth++] = (long double)(int64_t)b * top;
}

// The :: prefix reaches the shared functions; without it the members would call themselves.
#define PLACEHOLDER_BUILD(A, table, count, two)                                         \
  uint16_t A::mod_init(uint64_t p) { record_mod(p); return mod_init_scalar(p); }        \
  void A::mul_init(uint64_t b) { push_mul(b); }                                         \
  uint64_t A::powmod(uint64_t a, uint64_t e, uint64_t p) { return ::powmod(a, e, p); }  \
  void A::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p) { ::vec_powmod(X, n, e, p); } \
  const mulmod_method *A::methods() { return table; }                                   \
  uint32_t A::method_count() { return count; }                                          \
  mulmod_fn A::fill2() { return two; }

PLACEHOLDER_BUILD(gen_arith, gen_mulmod_methods, gen_mulmod_method_count, gen_mulmod_2)
PLACEHOLDER_BUILD(amd_arith, gen_mulmod_methods, gen_mulmod_method_count, gen_mulmod_2)
PLACEHOLDER_BUILD(sse2_arith, sse2_mulmod_methods, sse2_mulmod_method_count, gen_mulmod_2)
