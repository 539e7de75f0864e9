// The vector multiply-mod methods of the portable arithmetic ("port"): Shoup products
// by the multiplier of the innermost mul_init, C elements per chunk. Each
// chunk reads all of its sources before it writes a result, and chunks
// ascend, so a routine works in place and as a recurrence dst = src + width.
#include "arith/mulmod_methods.h"

#define ALWAYS_INLINE inline __attribute__((always_inline))

namespace {

struct port_operands {
  uint64_t b, w, p;
};

ALWAYS_INLINE port_operands load_port_operands() { return {port_ctx.mul, port_top(), port_ctx.mod}; }

template <int C>
ALWAYS_INLINE void port_chunk(const uint64_t *src, uint64_t *dst, const port_operands &o)
{
  uint64_t a[C];
  for (int i = 0; i < C; i++)
    a[i] = src[i];
  for (int i = 0; i < C; i++)
    dst[i] = port_shoup_mulmod(a[i], o.b, o.w, o.p);
}

// Chunks of C while more than C/2 remain, then the rest by the next smaller
// width; chunks of 2 while any remain, at least one.
template <int C>
ALWAYS_INLINE void port_run(const uint64_t *src, uint64_t *dst, int32_t count, const port_operands &o)
{
  if constexpr (C == 2) {
    int32_t i = 0;
    do {
      port_chunk<2>(src + i, dst + i, o);
      i += 2;
    } while (i < count);
  } else {
    if (count <= C / 2)
      return port_run<C / 2>(src, dst, count, o);
    int32_t i = 0;
    for (; count - i > C / 2; i += C)
      port_chunk<C>(src + i, dst + i, o);
    if (i < count)
      port_chunk<C / 2>(src + i, dst + i, o);
  }
}

}  // namespace

void port_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count) { port_run<2>(src, dst, count, load_port_operands()); }
void port_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count) { port_run<4>(src, dst, count, load_port_operands()); }
void port_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count) { port_run<8>(src, dst, count, load_port_operands()); }
void port_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count)
{
  port_run<16>(src, dst, count, load_port_operands());
}

// In tie-breaking order.
const mulmod_method port_mulmod_methods[] = {
    {port_mulmod_2, "port/2", 2}, {port_mulmod_4, "port/4", 4}, {port_mulmod_8, "port/8", 8}, {port_mulmod_16, "port/16", 16}};
const uint32_t port_mulmod_method_count = sizeof port_mulmod_methods / sizeof port_mulmod_methods[0];
