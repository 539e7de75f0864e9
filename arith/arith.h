// Arithmetic modulo a p < 2^62. On x86-64 (TERVIN_X86) a product a*b mod p
// takes its quotient from an x87 extended-precision estimate (64-bit
// mantissa, rounding toward zero), forms the remainder in wrapping 64-bit
// integers and corrects it once; the SSE2, AVX2 and AVX-512 builds extend
// that context. The context (modulus, multiplier, stack of 1/p and b/p) is
// per thread, so several threads could each run a search. The exact integer
// arithmetic of portable.h is a build of every processor, with a context of
// its own; without the x86 arithmetic (every other processor, and the
// portable build on x86-64) it is the only one, and the shared operations
// below are its.
#pragma once
#include <cstdint>

#include "common/globals.h"
#include "common/limits.h"

// A vector multiply-mod routine: dst[i] = src[i]*b mod p, b being the
// multiplier of the innermost mul_init. See mulmod_methods.h.
typedef void (*mulmod_fn)(const uint64_t *src, uint64_t *dst, int32_t count);

struct mulmod_method {
  mulmod_fn routine;
  const char *name;
  int32_t width;
};

constexpr int ARITH_STACK_MAX = 8;

#ifdef TERVIN_X86
struct arith_context {
  alignas(16) uint64_t mod[2];     // p in both lanes (mod[0] is the one-value form)
  alignas(16) uint64_t mod_hi[2];  // p >> 32 in both lanes (SSE2 and AVX2 builds)
  alignas(16) uint64_t mul[2];     // multiplier b in both lanes
  alignas(16) uint64_t mul_hi[2];  // b >> 32 in both lanes (SSE2 and AVX2 builds)
  long double stack[ARITH_STACK_MAX];  // inv_p from mod_init, b_over_p from mul_init
  int depth;
  // AVX2 build: p and b as doubles, with 1/p and b/p rounded to nearest.
  double dbl_p, dbl_inv_p, dbl_b, dbl_b_over_p;
  // AVX-512 builds (avx512.h): p^-1 and -p^-1 mod 2^52, R^2 mod p for their
  // Montgomery radix R, and the multiplier's form: b*2^52 mod p (avx512) or
  // the two 52-bit digits of floor(b*2^104/p) (avx512w).
  uint64_t ifma_p_inv, ifma_p_neg_inv, ifma_r2;
  uint64_t ifma_b_scaled, ifma_w_hi, ifma_w_lo;
  // Wide AVX2 build (avx2w.h): floor(b*2^63/p) for its methods, and
  // p^-1 mod 2^64 and 2^128 mod p for its Montgomery products.
  uint64_t shoup_w, mont_p_inv, mont_r2;
};

// constinit: no dynamic initialisation, so other files reach these without
// a thread_local wrapper call on every access.
extern thread_local constinit arith_context arith_ctx;

// Top of the context stack: inv_p after mod_init, b_over_p after mul_init.
inline long double arith_top() { return arith_ctx.stack[arith_ctx.depth - 1]; }

// Truncating conversion under the current x87 rounding mode (toward zero
// while a context is open); a plain C++ cast would reload the control word.
inline int64_t x87_to_int(long double x)
{
  int64_t q;
  __asm__("fistpll %0" : "=m"(q) : "t"(x) : "st");
  return q;
}

// One multiply-mod step given the quotient estimate x of a*b/p.
inline uint64_t mulmod_finish(uint64_t a, uint64_t b, uint64_t p, long double x)
{
  uint64_t q = (uint64_t)x87_to_int(x);
  uint64_t r = a * b - q * p;
  int64_t t = (int64_t)(r - p);
  return t >= 0 ? (uint64_t)t : r;
}

// a*b mod p for a, b < p; needs inv_p of this p on top of the stack.
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p)
{
  long double x = (long double)(int64_t)a * (long double)(int64_t)b * arith_top();
  return mulmod_finish(a, b, p, x);
}

inline uint64_t sqrmod(uint64_t a, uint64_t p) { return mulmod(a, a, p); }
#endif

// The exact integer arithmetic, every build's: its context and products.
#include "arith/portable.h"

#ifndef TERVIN_X86
// Without the x86 arithmetic the portable context is that of every
// operation: the products of the factor checks and the tables too.
inline uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return port_scalar::mulmod(a, b, p); }
inline uint64_t sqrmod(uint64_t a, uint64_t p) { return mulmod(a, a, p); }
#endif

// The shared context: x87 on x86-64, else the portable one.
uint16_t mod_init_scalar(uint64_t p);  // pushes inv_p, leaves the recorded modulus
void mod_fini(uint16_t saved);         // pops; restores precision and rounding
void mul_fini();                       // pops b_over_p
uint64_t invmod(uint32_t a, int32_t sign, uint64_t p);  // sign -1: a^-1, +1: p - a^-1
uint64_t read_cycles();                // time-stamp counter, fenced on both sides
                                       // (without x86: the architecture's counter)

// Generic forms, used by every build where the search does not ask for the
// build's own (factor checks, tables), in the shared context.
uint64_t powmod(uint64_t a, uint64_t e, uint64_t p);
void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p);

#ifdef TERVIN_X86
// The scalar operations of the x87 context, which every x86 build keeps.
struct x87_scalar {
  static uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return ::mulmod(a, b, p); }
  static void mod_fini(uint16_t saved) { ::mod_fini(saved); }
  static void mul_fini() { ::mul_fini(); }
};
#endif

// The bounds of the builds: every modulus of the AVX2 build must lie below
// AVX2_MODULUS_LIMIT (avx2_kernels.h proves its arithmetic exact there),
// those of the two AVX-512 builds below theirs (proved in
// avx512_kernels.h), those of the wide AVX2 build below its own (proved in
// avx2w_kernels.h). The AVX2 build's general products balance their
// operands from AVX2_NARROW_LIMIT on.
constexpr uint64_t AVX2_MODULUS_LIMIT = 1ULL << 52;
constexpr uint64_t AVX2_NARROW_LIMIT = 1ULL << 50;
constexpr uint64_t AVX512_MODULUS_LIMIT = 1ULL << 52;
constexpr uint64_t AVX512W_MODULUS_LIMIT = 1ULL << 62;
constexpr uint64_t AVX2W_MODULUS_LIMIT = 1ULL << 62;
constexpr uint64_t MODULUS_LIMIT = P_LIMIT;  // of every other build

// The builds. The engine is a template over one of these policies; each is
// a type of its own with the same members:
//   name           the build's name: the prefix of its own methods and the
//                  name of its power routines ("sse2")
//   code_path      the code path it is (common/globals.h)
//   modulus_limit  it takes every odd p below this
//   extends        the policy whose context forms it fills as well, so that
//                  its power routines and methods run in this one's context
//                  (void: none); its method table ends with that one's
//   scalar         the context of its scalar products: mulmod(a, b, p)
//                  with inv_p on top, and the mod_fini and mul_fini that
//                  close its mod_init and mul_init (also members of the
//                  policy itself)
//   mod_init(p)    records p, sets the mode, pushes inv_p; returns the old mode
//   mul_init(b)    records b, pushes b_over_p
//   powmod, vec_powmod   the build's own forms (vec_powmod needs e >= 1 in
//                  the search; X must have room for, and readable values in,
//                  n rounded up to vec_powmod_step)
//   methods(), method_count()   the build's method table, in tie-breaking order
//   vec_mulmod(X, Y, n, p)   X[i] = X[i]*Y[i] mod p for i < n (the keys of
//                  the candidates), inside the context of p
//   fill2()        the fixed two-wide routine that starts every recurrence
//   timing_table() the TIMING_MODULUS_COUNT moduli its methods are timed on
// A new build is one such policy and one row of the engine's table of
// builds (engine/builds.cpp).
#define TERVIN_ARITH_POLICY(policy, build_name, path, powmod_step, limit, base, scalar_context) \
  struct policy {                                                              \
    static constexpr const char *name = build_name;                            \
    static constexpr int code_path = path;                                     \
    static constexpr uint64_t modulus_limit = limit;                           \
    using extends = base;                                                      \
    using scalar = scalar_context;                                             \
    static uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return scalar::mulmod(a, b, p); } \
    static void mod_fini(uint16_t saved) { scalar::mod_fini(saved); }          \
    static void mul_fini() { scalar::mul_fini(); }                             \
    static constexpr uint32_t vec_powmod_step = powmod_step;                   \
    static uint16_t mod_init(uint64_t p);                                      \
    static void mul_init(uint64_t b);                                          \
    static uint64_t powmod(uint64_t a, uint64_t e, uint64_t p);                \
    static void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p);   \
    static void vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p); \
    static const mulmod_method *methods();                                     \
    static uint32_t method_count();                                            \
    static mulmod_fn fill2();                                                  \
    static const uint64_t *timing_table();                                     \
  }

// Exact integer arithmetic for every p < 2^62 (portable.h), every build's.
TERVIN_ARITH_POLICY(port_arith, "port", CODE_PATH_PORTABLE, 1, MODULUS_LIMIT, void, port_scalar);
#ifdef TERVIN_X86
TERVIN_ARITH_POLICY(gen_arith, "gen", CODE_PATH_INTEL, 2, MODULUS_LIMIT, void, x87_scalar);
TERVIN_ARITH_POLICY(amd_arith, "amd", CODE_PATH_AMD, 2, MODULUS_LIMIT, gen_arith, x87_scalar);
TERVIN_ARITH_POLICY(sse2_arith, "sse2", CODE_PATH_SSE2, 4, MODULUS_LIMIT, gen_arith, x87_scalar);
// Double-precision FMA arithmetic for p < AVX2_MODULUS_LIMIT, on processors
// with AVX2 and FMA only (avx2.h). vec_powmod reads and writes exactly n
// elements. Its twin runs the same on the lane model (tests).
TERVIN_ARITH_POLICY(avx2_arith, "avx2", CODE_PATH_AVX2, 1, AVX2_MODULUS_LIMIT, sse2_arith, x87_scalar);
TERVIN_ARITH_POLICY(avx2_model_arith, "avx2", CODE_PATH_AVX2, 1, AVX2_MODULUS_LIMIT, sse2_arith, x87_scalar);
// AVX-512 IFMA arithmetic (avx512.h), on processors with AVX512F, DQ, VL
// and IFMA only: Montgomery products for odd p < AVX512_MODULUS_LIMIT, and
// the wide form for odd p < 2^62. vec_powmod reads and writes exactly n
// elements. The _model twins run the same kernels on a plain C++ model of
// the instructions, on any processor (for the tests), under the same names.
TERVIN_ARITH_POLICY(avx512_arith, "avx512", CODE_PATH_AVX512, 1, AVX512_MODULUS_LIMIT, sse2_arith, x87_scalar);
TERVIN_ARITH_POLICY(avx512w_arith, "avx512w", CODE_PATH_AVX512W, 1, AVX512W_MODULUS_LIMIT, sse2_arith, x87_scalar);
TERVIN_ARITH_POLICY(avx512_model_arith, "avx512", CODE_PATH_AVX512, 1, AVX512_MODULUS_LIMIT, sse2_arith, x87_scalar);
TERVIN_ARITH_POLICY(avx512w_model_arith, "avx512w", CODE_PATH_AVX512W, 1, AVX512W_MODULUS_LIMIT, sse2_arith, x87_scalar);
// Exact four-lane AVX2 arithmetic for odd p < AVX2W_MODULUS_LIMIT, on
// processors with AVX2 (avx2w.h), and its lane model (tests). vec_powmod
// reads and writes exactly n elements.
TERVIN_ARITH_POLICY(avx2w_arith, "avx2w", CODE_PATH_AVX2W, 1, AVX2W_MODULUS_LIMIT, sse2_arith, x87_scalar);
TERVIN_ARITH_POLICY(avx2w_model_arith, "avx2w", CODE_PATH_AVX2W, 1, AVX2W_MODULUS_LIMIT, sse2_arith, x87_scalar);
#endif

#undef TERVIN_ARITH_POLICY

// The policies whose kernels run on the lane model rather than on the
// instructions.
template <class A>
constexpr bool is_lane_model = false;
#ifdef TERVIN_X86
template <>
inline constexpr bool is_lane_model<avx2_model_arith> = true;
template <>
inline constexpr bool is_lane_model<avx512_model_arith> = true;
template <>
inline constexpr bool is_lane_model<avx512w_model_arith> = true;
template <>
inline constexpr bool is_lane_model<avx2w_model_arith> = true;
#endif
