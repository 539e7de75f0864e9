// The AVX2 vector multiply-mod methods ("avx2/2" to "avx2/32"), exact for
// p < AVX2_MODULUS_LIMIT (see avx2.h): four residues per register, every
// step branch-free. Chunks ascend and load all their source elements before
// they store, so the in-place and the recurrence form both work. Loads and
// stores are unaligned, which costs nothing on aligned arrays.
#include "arith/avx2.h"
#include "arith/mulmod_methods.h"

namespace {

struct avx2_operands {
  avx2_modulus m;
  __m256d b, b_over_p;
};

AVX2_INLINE avx2_operands load_avx2_operands()
{
  return {avx2_load_modulus(), _mm256_set1_pd(arith_ctx.dbl_b), _mm256_set1_pd(arith_ctx.dbl_b_over_p)};
}

// 4V elements.
template <int V>
AVX2_INLINE void avx2_chunk(const uint64_t *src, uint64_t *dst, const avx2_operands &o)
{
  __m256d a[V];
  for (int j = 0; j < V; j++)
    a[j] = avx2_load_residues(src + 4 * j, o.m);
  for (int j = 0; j < V; j++)
    avx2_store_residues(dst + 4 * j, avx2_mul_by(a[j], o.b, o.b_over_p, o.m.p), o.m);
}

// Chunks of 2 while elements remain, at least one; the upper two lanes
// repeat the lower ones and are not stored.
AVX2_INLINE void avx2_run2(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  int32_t i = 0;
  do {
    __m256d a = avx2_load_residue_pair(src + i, o.m);
    avx2_store_residue_pair(dst + i, avx2_mul_by(a, o.b, o.b_over_p, o.m.p), o.m);
    i += 2;
  } while (i < count);
}

// Chunks of 4 while elements remain, at least one.
AVX2_INLINE void avx2_run4(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  int32_t i = 0;
  do {
    avx2_chunk<1>(src + i, dst + i, o);
    i += 4;
  } while (i < count);
}

// Chunks of 8 while more than 4 remain, then one of 4 if any remain.
AVX2_INLINE void avx2_run8(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  if (count <= 4)
    return avx2_run4(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 4; i += 8)
    avx2_chunk<2>(src + i, dst + i, o);
  if (i < count)
    avx2_chunk<1>(src + i, dst + i, o);
}

// Chunks of 16 while more than 12 remain, then the rest as avx2_run8.
AVX2_INLINE void avx2_run16(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  if (count <= 12)
    return avx2_run8(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 12; i += 16)
    avx2_chunk<4>(src + i, dst + i, o);
  if (i < count)
    avx2_run8(src + i, dst + i, count - i, o);
}

// Chunks of 32 while more than 28 remain, then the rest as avx2_run16.
AVX2_INLINE void avx2_run32(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  if (count <= 28)
    return avx2_run16(src, dst, count, o);
  int32_t i = 0;
  for (; count - i > 28; i += 32)
    avx2_chunk<8>(src + i, dst + i, o);
  if (i < count)
    avx2_run16(src + i, dst + i, count - i, o);
}

// The recurrence form dst = src + 4V: every chunk's sources are the results
// of the chunk before, so they stay in registers, as signed remainders
// (valid operands, avx2.h step 5), instead of going through memory and two
// conversions. Same results and the same count rounded up to a multiple of
// 4 as the chunked routines; only src[0 .. 4V-1] is read.
template <int V>
AVX2_INLINE void avx2_recurrence(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  constexpr int32_t W = 4 * V;
  int32_t n = count <= 0 ? 4 : (count + 3) & ~3;
  __m256d a[V];
  for (int j = 0; j < V; j++)
    a[j] = avx2_load_residues(src + 4 * j, o.m);
  int32_t i = 0;
  for (; n - i >= W; i += W)
    for (int j = 0; j < V; j++) {
      a[j] = avx2_mul_by(a[j], o.b, o.b_over_p, o.m.p);
      avx2_store_residues(dst + i + 4 * j, a[j], o.m);
    }
  for (int j = 0; i + 4 * j < n; j++)
    avx2_store_residues(dst + i + 4 * j, avx2_mul_by(a[j], o.b, o.b_over_p, o.m.p), o.m);
}

// The recurrence dst = src + 2, in the lower half of one register.
AVX2_INLINE void avx2_recurrence2(const uint64_t *src, uint64_t *dst, int32_t count, const avx2_operands &o)
{
  __m256d a = avx2_load_residue_pair(src, o.m);
  int32_t i = 0;
  do {
    a = avx2_mul_by(a, o.b, o.b_over_p, o.m.p);
    avx2_store_residue_pair(dst + i, a, o.m);
    i += 2;
  } while (i < count);
}

}  // namespace

AVX2_TARGET void avx2_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 2)
    return avx2_recurrence2(src, dst, count, load_avx2_operands());
  avx2_run2(src, dst, count, load_avx2_operands());
}

AVX2_TARGET void avx2_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 4)
    return avx2_recurrence<1>(src, dst, count, load_avx2_operands());
  avx2_run4(src, dst, count, load_avx2_operands());
}

AVX2_TARGET void avx2_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 8)
    return avx2_recurrence<2>(src, dst, count, load_avx2_operands());
  avx2_run8(src, dst, count, load_avx2_operands());
}

AVX2_TARGET void avx2_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 16)
    return avx2_recurrence<4>(src, dst, count, load_avx2_operands());
  avx2_run16(src, dst, count, load_avx2_operands());
}

AVX2_TARGET void avx2_mulmod_32(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 32)
    return avx2_recurrence<8>(src, dst, count, load_avx2_operands());
  avx2_run32(src, dst, count, load_avx2_operands());
}
