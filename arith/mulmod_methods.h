// Vector multiply-mod methods: dst[i] = src[i]*b mod p, several elements per
// step, in ascending chunks; within a chunk every src element is read before
// any dst element is written, so both the in-place form (dst == src) and the
// recurrence form (dst == src + width) work. A routine may process the count
// rounded up to its step; a count of 0 or less still processes one step.
#pragma once
#include <cstdint>

#include "arith/arith.h"

void gen_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count);
void gen_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count);
void gen_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count);
void sse2_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count);
void sse2_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count);   // src 16-aligned
void sse2_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count);   // src, dst 16-aligned
void sse2_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count);  // src, dst 16-aligned
// AVX2 and FMA only, p < AVX2_MODULUS_LIMIT; any alignment (32 bytes spares
// cache-line splits). avx2_mulmod_2 processes count rounded up to a multiple
// of 2, the others to a multiple of 4.
void avx2_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2_mulmod_32(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2_model_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count);  // avx2/2 on the lane model
// AVX2 only, odd p < AVX2W_MODULUS_LIMIT; any alignment; each processes the
// count rounded up to a multiple of 4.
void avx2w_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2w_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2w_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count);
void avx2w_mulmod_32(const uint64_t *src, uint64_t *dst, int32_t count);
// The portable arithmetic's (portable_mulmod.cpp), every build's: any alignment; port/N
// processes no more than count rounded up to a multiple of N/2 (of 2 for
// port/2).
void port_mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count);
void port_mulmod_4(const uint64_t *src, uint64_t *dst, int32_t count);
void port_mulmod_8(const uint64_t *src, uint64_t *dst, int32_t count);
void port_mulmod_16(const uint64_t *src, uint64_t *dst, int32_t count);

// Method tables of the builds, in tie-breaking order, each beside its
// build's methods. New methods join the end of a table; the order breaks
// ties in the timing. A build's table ends with the methods of the build it
// extends (and so on), whose forms its context fills too; these are the
// entries it repeats.
#define GEN_METHODS {gen_mulmod_2, "gen/2", 2}, {gen_mulmod_4, "gen/4", 4}, {gen_mulmod_8, "gen/8", 8}
#define SSE2_METHODS                                                                              \
  {sse2_mulmod_2, "sse2/2", 2}, {sse2_mulmod_4, "sse2/4", 4}, {sse2_mulmod_8, "sse2/8", 8},       \
      {sse2_mulmod_16, "sse2/16", 16}
extern const mulmod_method gen_mulmod_methods[];   // gen/2, gen/4, gen/8
extern const uint32_t gen_mulmod_method_count;
extern const mulmod_method sse2_mulmod_methods[];  // sse2/2, /4, /8, /16, gen/2, /4, /8
extern const uint32_t sse2_mulmod_method_count;
extern const mulmod_method avx2_mulmod_methods[];  // avx2/2, /4, /8, /16, /32, then the sse2 table
extern const uint32_t avx2_mulmod_method_count;
extern const mulmod_method avx2_model_mulmod_methods[];  // the same on the lane model, any processor
// avx512/8, /16, /32, /64 (or avx512w/...), then the sse2 table; the
// instruction forms need AVX-512 IFMA, the model forms run anywhere. All
// four have avx512_mulmod_method_count entries. The avx512 methods process
// the count rounded up to a multiple of 8; any alignment.
extern const mulmod_method avx512_mulmod_methods[];
extern const mulmod_method avx512w_mulmod_methods[];
extern const mulmod_method avx512_model_mulmod_methods[];
extern const mulmod_method avx512w_model_mulmod_methods[];
extern const uint32_t avx512_mulmod_method_count;
// avx2w/4, /8, /16, /32, then the sse2 table; the instruction form needs
// AVX2, the model form runs anywhere. Both have avx2w_mulmod_method_count
// entries.
extern const mulmod_method avx2w_mulmod_methods[];
extern const mulmod_method avx2w_model_mulmod_methods[];
extern const uint32_t avx2w_mulmod_method_count;
extern const mulmod_method port_mulmod_methods[];  // port/2, /4, /8, /16
extern const uint32_t port_mulmod_method_count;

constexpr int TIMING_MODULUS_COUNT = 10;
// Near 2.25e15, for the x87 builds and the portable one (arith_common.cpp).
extern const uint64_t timing_moduli[TIMING_MODULUS_COUNT];
// The same for the AVX2 build, below AVX2_MODULUS_LIMIT.
extern const uint64_t avx2_timing_moduli[TIMING_MODULUS_COUNT];
