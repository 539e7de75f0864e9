// The x87 vector multiply-mod methods ("gen") and their table, which the
// generic and AMD builds use alone. Each chunk reads all of its source elements
// before it writes any result, and chunks ascend, so a routine works in
// place and as a recurrence dst = src + width alike.
#include "arith/mulmod_methods.h"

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

const mulmod_method gen_mulmod_methods[] = {GEN_METHODS};
const uint32_t gen_mulmod_method_count = sizeof gen_mulmod_methods / sizeof gen_mulmod_methods[0];
