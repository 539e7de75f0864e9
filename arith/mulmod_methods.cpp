// PLACEHOLDER: scalar forms with the element counts of the real methods.
#include "arith/mulmod_methods.h"

// Multiplies arrays by the context's multiplier modulo its modulus, one scalar at a time but in
// the step widths of vector methods. Each exported method passes its chunk and tail widths to run,
// which calls mm_chunk at ascending offsets. The context must be set up before a call, since each
// chunk reads it afresh.
static inline void mm_chunk(const uint64_t *src, uint64_t *dst, int n)
{
  uint64_t b = arith_ctx.mul[0], p = arith_ctx.mod[0];
  long double bop = arith_top();
  // Holds the results until the whole chunk is read, so dst may overlap src; n must not exceed 16.
  uint64_t tmp[16];
  for (int i = 0; i < n; i++)
    tmp[i] = mulmod_finish(src[i], b, p, (long double)(int64_t)src[i] * bop);
  for (int i = 0; i < n; i++)
    dst[i] = tmp[i];
}

static void run(const uint64_t *src, uint64_t *dst, int32_t count, int chunk, int tail)
{
  int32_t done = 0;
  if (count <= 0)
    count = 1;
  // Full chunks run while more than a tail remains, so the end can be overshot: with widths 16 and
  // 4, a count of 5 writes 16 elements, a count of 4 only 4. Equal widths skip this loop.
  while (count - done > tail && chunk > tail) {
    mm_chunk(src + done, dst + done, chunk);
    done += chunk;
  }
  while (done < count) {
    mm_chunk(src + done, dst + done, tail);
    done += tail;
  }
}

void gen_mulmod_2(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 2, 2); }
void gen_mulmod_4(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 4, 2); }
void gen_mulmod_8(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 8, 4); }
void sse2_mulmod_2(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 2, 2); }
void sse2_mulmod_4(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 4, 4); }
void sse2_mulmod_8(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 8, 4); }
void sse2_mulmod_16(const uint64_t *s, uint64_t *d, int32_t n) { run(s, d, n, 16, 4); }

const mulmod_method gen_mulmod_methods[] = {
    {gen_mulmod_2, "gen/2", 2}, {gen_mulmod_4, "gen/4", 4}, {gen_mulmod_8, "gen/8", 8}};
const uint32_t gen_mulmod_method_count = 3;
const mulmod_method sse2_mulmod_methods[] = {
    {sse2_mulmod_2, "sse2/2", 2}, {sse2_mulmod_4, "sse2/4", 4}, {sse2_mulmod_8, "sse2/8", 8},
    {sse2_mulmod_16, "sse2/16", 16}, {gen_mulmod_2, "gen/2", 2}, {gen_mulmod_4, "gen/4", 4},
    {gen_mulmod_8, "gen/8", 8}};
// Written by hand, so it must change with the table above.
const uint32_t sse2_mulmod_method_count = 7;

const uint64_t timing_moduli[TIMING_MODULUS_COUNT] = {
    2250000000000023ULL, 2250000000000043ULL, 2250000000000059ULL, 2250000000000061ULL,
    2250000000000079ULL, 2250000000000089ULL, 2250000000000113ULL, 2250000000000163ULL,
    2250000000000191ULL, 2250000000000209ULL};
