// The x87 vector multiply-mod methods ("gen"), the method tables of the
// builds and the timing moduli. Each chunk reads all of its source elements
// before it writes any result, and chunks ascend, so a routine works in
// place and as a recurrence dst = src + width alike.
#include "arith/mulmod_methods.h"

#include "arith/avx2.h"
#include "arith/avx2w.h"
#include "arith/avx512.h"
#include "arith/x87.h"

#define ALWAYS_INLINE inline __attribute__((always_inline))

namespace {

struct gen_operands {
  uint64_t b, p;
  long double b_over_p;
};

ALWAYS_INLINE gen_operands load_gen_operands()
{
  return {arith_ctx.mul[0], arith_ctx.mod[0], arith_top()};
}

// C elements, quotient estimates src[i]*b_over_p.
template <int C>
ALWAYS_INLINE void gen_chunk(const uint64_t *src, uint64_t *dst, const gen_operands &o)
{
  uint64_t a[C];
  int64_t q[C];
  for (int i = 0; i < C; i++)
    q[i] = x87_to_int((long double)(int64_t)src[i] * o.b_over_p);
  for (int i = 0; i < C; i++)
    a[i] = src[i];
  for (int i = 0; i < C; i++)
    dst[i] = reduce_once<false>(a[i] * o.b - (uint64_t)q[i] * o.p, o.p);
}

// Chunks of 2 while elements remain, at least one.
ALWAYS_INLINE void gen_run2(const uint64_t *src, uint64_t *dst, int32_t count, const gen_operands &o)
{
  int32_t i = 0;
  do {
    gen_chunk<2>(src + i, dst + i, o);
    i += 2;
  } while (i < count);
}

// Chunks of 4 while more than 2 remain, then one of 2 if any remain.
ALWAYS_INLINE void gen_run4(const uint64_t *src, uint64_t *dst, int32_t count, const gen_operands &o)
{
  if (count <= 2)
    return gen_run2(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 2; i += 4)
    gen_chunk<4>(src + i, dst + i, o);
  if (i < count)
    gen_chunk<2>(src + i, dst + i, o);
}

// Chunks of 8 while more than 4 remain, then one of 4 if any remain.
ALWAYS_INLINE void gen_run8(const uint64_t *src, uint64_t *dst, int32_t count, const gen_operands &o)
{
  if (count <= 4)
    return gen_run4(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 4; i += 8)
    gen_chunk<8>(src + i, dst + i, o);
  if (i < count)
    gen_chunk<4>(src + i, dst + i, o);
}

}  // namespace

void gen_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count)
{
  gen_run2(src, dst, count, load_gen_operands());
}

void gen_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count)
{
  gen_run4(src, dst, count, load_gen_operands());
}

void gen_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count)
{
  gen_run8(src, dst, count, load_gen_operands());
}

// New methods join the end of a table; the order breaks ties in the timing.
// A build's table ends with the methods of the builds it extends, whose
// forms its context fills too.
#define GEN_METHODS {gen_mulmod_2, "gen/2", 2}, {gen_mulmod_4, "gen/4", 4}, {gen_mulmod_8, "gen/8", 8}
#define SSE2_METHODS \
  {sse2_mulmod_2, "sse2/2", 2}, {sse2_mulmod_4, "sse2/4", 4}, {sse2_mulmod_8, "sse2/8", 8}, {sse2_mulmod_16, "sse2/16", 16}
#define AVX2_METHODS                                                                                   \
  {avx2_mulmod_2, "avx2/2", 2}, {avx2_mulmod_4, "avx2/4", 4}, {avx2_mulmod_8, "avx2/8", 8},            \
      {avx2_mulmod_16, "avx2/16", 16}, {avx2_mulmod_32, "avx2/32", 32}

const mulmod_method gen_mulmod_methods[] = {GEN_METHODS};
const uint32_t gen_mulmod_method_count = sizeof gen_mulmod_methods / sizeof gen_mulmod_methods[0];

const mulmod_method sse2_mulmod_methods[] = {SSE2_METHODS, GEN_METHODS};
const uint32_t sse2_mulmod_method_count = sizeof sse2_mulmod_methods / sizeof sse2_mulmod_methods[0];

const mulmod_method avx2_mulmod_methods[] = {AVX2_METHODS, SSE2_METHODS, GEN_METHODS};
const uint32_t avx2_mulmod_method_count = sizeof avx2_mulmod_methods / sizeof avx2_mulmod_methods[0];
const mulmod_method avx2_model_mulmod_methods[] = {
    {avx2_model_mulmod_2, "avx2/2", 2}, {avx2_model::mulmod_method<1>, "avx2/4", 4},
    {avx2_model::mulmod_method<2>, "avx2/8", 8}, {avx2_model::mulmod_method<4>, "avx2/16", 16},
    {avx2_model::mulmod_method<8>, "avx2/32", 32}, SSE2_METHODS, GEN_METHODS};
static_assert(sizeof avx2_model_mulmod_methods == sizeof avx2_mulmod_methods);

// The AVX-512 builds, on the instructions and on their model: the same
// names, so that a test or benchmark can set one beside the other.
#define AVX512_METHODS(ns, op, prefix)                                                                   \
  {ns::mulmod_method<ns::op, 1>, prefix "/8", 8}, {ns::mulmod_method<ns::op, 2>, prefix "/16", 16},     \
      {ns::mulmod_method<ns::op, 4>, prefix "/32", 32}, {ns::mulmod_method<ns::op, 8>, prefix "/64", 64}

const mulmod_method avx512_mulmod_methods[] = {AVX512_METHODS(avx512_ifma, mont1_by, "avx512"), SSE2_METHODS,
                                               GEN_METHODS};
const mulmod_method avx512w_mulmod_methods[] = {AVX512_METHODS(avx512_ifma, shoup_by, "avx512w"), SSE2_METHODS,
                                                GEN_METHODS};
const mulmod_method avx512_model_mulmod_methods[] = {AVX512_METHODS(avx512_model, mont1_by, "avx512"),
                                                     SSE2_METHODS, GEN_METHODS};
const mulmod_method avx512w_model_mulmod_methods[] = {AVX512_METHODS(avx512_model, shoup_by, "avx512w"),
                                                      SSE2_METHODS, GEN_METHODS};
const uint32_t avx512_mulmod_method_count = sizeof avx512_mulmod_methods / sizeof avx512_mulmod_methods[0];
static_assert(sizeof avx512w_mulmod_methods == sizeof avx512_mulmod_methods &&
              sizeof avx512_model_mulmod_methods == sizeof avx512_mulmod_methods &&
              sizeof avx512w_model_mulmod_methods == sizeof avx512_mulmod_methods);

// The wide AVX2 build, on the instructions and on the model.
const mulmod_method avx2w_mulmod_methods[] = {{avx2w_mulmod_4, "avx2w/4", 4}, {avx2w_mulmod_8, "avx2w/8", 8},
                                              {avx2w_mulmod_16, "avx2w/16", 16}, {avx2w_mulmod_32, "avx2w/32", 32},
                                              SSE2_METHODS, GEN_METHODS};
const uint32_t avx2w_mulmod_method_count = sizeof avx2w_mulmod_methods / sizeof avx2w_mulmod_methods[0];
const mulmod_method avx2w_model_mulmod_methods[] = {
    {avx2w_model::mulmod_method<1>, "avx2w/4", 4}, {avx2w_model::mulmod_method<2>, "avx2w/8", 8},
    {avx2w_model::mulmod_method<4>, "avx2w/16", 16}, {avx2w_model::mulmod_method<8>, "avx2w/32", 32},
    SSE2_METHODS, GEN_METHODS};
static_assert(sizeof avx2w_model_mulmod_methods == sizeof avx2w_mulmod_methods);

// Below 2^50 for the AVX2 build: the first seven primes above 10^15, then
// the next three odd composites with no prime factor below 100 (their
// smallest are 28819423, 281 and 5387).
const uint64_t avx2_timing_moduli[TIMING_MODULUS_COUNT] = {
    1000000000000037ULL, 1000000000000091ULL, 1000000000000159ULL, 1000000000000187ULL,
    1000000000000223ULL, 1000000000000241ULL, 1000000000000249ULL, 1000000000000283ULL,
    1000000000000291ULL, 1000000000000301ULL,
};
static_assert(1000000000000301ULL < AVX2_MODULUS_LIMIT);
