// The AVX-512 intrinsics of the lane layer in the SIMDe build (TERVIN_SIMDE,
// Debian's libsimde-dev): SIMDe's portable implementation of each intrinsic,
// so that the kernels' own source runs, at the host's speed, on a processor
// without AVX-512. SIMDe has no IFMA and no zero-masked shifts; they are
// written here from the instructions' documented operation, over SIMDe's
// other intrinsics, independently of the lane model of avx512_lanes.h.
#pragma once

// Never the instructions themselves, even where the compiler targets them:
// this build is for processors that lack them.
#define SIMDE_X86_AVX512F_NO_NATIVE
#define SIMDE_X86_AVX512DQ_NO_NATIVE
#define SIMDE_X86_AVX512VL_NO_NATIVE
#define SIMDE_X86_AVX512BW_NO_NATIVE
#include <simde/x86/avx512.h>

#include <cstdint>

// VPMADD52LUQ / VPMADD52HUQ, as Intel describes _mm512_madd52lo_epu64(a, b, c)
// and _mm512_madd52hi_epu64(a, b, c):
//   FOR j := 0 to 7
//     i := j*64
//     tmp[127:0] := ZeroExtend64(b[i+51:i]) * ZeroExtend64(c[i+51:i])
//     dst[i+63:i] := a[i+63:i] + ZeroExtend64(tmp[51:0])      (lo)
//     dst[i+63:i] := a[i+63:i] + ZeroExtend64(tmp[103:52])    (hi)
//   ENDFOR
// The 104-bit tmp is formed from the 26-bit halves of the multiplicands
// with 32x32->64-bit products (vpmuludq): with b = b1*2^26 + b0 and
// c = c1*2^26 + c0, tmp = hh*2^52 + mid*2^26 + ll, where ll = b0*c0 and
// hh = b1*c1 are below 2^52 and mid = b0*c1 + b1*c0 below 2^53. The low
// 52 bits of tmp are those of ll + (mid mod 2^26)*2^26 (below 2^53), and
// its bits 52 to 103 are hh + floor(mid / 2^26) + the carry out of that sum.
struct simde_madd52_parts {
  simde__m512i low, high;  // tmp[51:0] and tmp[103:52]
};

static inline simde_madd52_parts simde_madd52_product(simde__m512i b, simde__m512i c)
{
  const simde__m512i m26 = simde_mm512_set1_epi64((1LL << 26) - 1), m52 = simde_mm512_set1_epi64((1LL << 52) - 1);
  simde__m512i b0 = simde_mm512_and_si512(b, m26), b1 = simde_mm512_and_si512(simde_mm512_srli_epi64(b, 26), m26);
  simde__m512i c0 = simde_mm512_and_si512(c, m26), c1 = simde_mm512_and_si512(simde_mm512_srli_epi64(c, 26), m26);
  simde__m512i ll = simde_mm512_mul_epu32(b0, c0), hh = simde_mm512_mul_epu32(b1, c1);
  simde__m512i mid = simde_mm512_add_epi64(simde_mm512_mul_epu32(b0, c1), simde_mm512_mul_epu32(b1, c0));
  simde__m512i low_sum = simde_mm512_add_epi64(ll, simde_mm512_slli_epi64(simde_mm512_and_si512(mid, m26), 26));
  simde_madd52_parts t;
  t.low = simde_mm512_and_si512(low_sum, m52);
  t.high = simde_mm512_add_epi64(simde_mm512_add_epi64(hh, simde_mm512_srli_epi64(mid, 26)),
                                 simde_mm512_srli_epi64(low_sum, 52));
  return t;
}

static inline simde__m512i simde_mm512_madd52lo_epu64(simde__m512i a, simde__m512i b, simde__m512i c)
{
  return simde_mm512_add_epi64(a, simde_madd52_product(b, c).low);
}

static inline simde__m512i simde_mm512_madd52hi_epu64(simde__m512i a, simde__m512i b, simde__m512i c)
{
  return simde_mm512_add_epi64(a, simde_madd52_product(b, c).high);
}

// VPSRLQ / VPSLLQ with a zeroing mask: the shift, then every lane whose
// mask bit is clear set to zero.
static inline simde__m512i simde_mm512_maskz_srli_epi64(simde__mmask8 k, simde__m512i a, unsigned int imm)
{
  return simde_mm512_maskz_mov_epi64(k, simde_mm512_srli_epi64(a, imm));
}

static inline simde__m512i simde_mm512_maskz_slli_epi64(simde__mmask8 k, simde__m512i a, unsigned int imm)
{
  return simde_mm512_maskz_mov_epi64(k, simde_mm512_slli_epi64(a, imm));
}
