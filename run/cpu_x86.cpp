// The x86-64 processor: CPUID and XGETBV answers (through the probe each
// detection is given), the feature checks that the table of builds names
// (engine/builds.h) and the cache sizes from the Intel leaf-2 descriptors or
// the extended leaves.
#include "run/cpu.h"

#include "common/globals.h"

static uint32_t real_cpuid(uint32_t leaf, uint32_t regs[4])
{
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
  return a;
}

static uint64_t real_xgetbv(uint32_t xcr)
{
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
  return ((uint64_t)hi << 32) | lo;
}

#ifdef TERVIN_SIMDE
// The SIMDe build computes the AVX-512 code path in portable code
// (arith/avx512_simde.h), so every processor runs it: its probe adds AVX512F,
// DQ, VL and IFMA (leaf 7 EBX bits 16, 17, 21, 31), OSXSAVE and the register
// state the OS would save for them (XCR0 bits 1, 2, 5, 6, 7) to what the
// processor reports. Where the OS really saves no AVX state, FMA is taken
// away, so that the AVX2 path is chosen only where it runs.
static bool real_avx_state()
{
  uint32_t regs[4];
  real_cpuid(1, regs);
  return (regs[2] >> 27 & 1) && (real_xgetbv(0) & 0x6) == 0x6;
}

static uint32_t emulating_cpuid(uint32_t leaf, uint32_t regs[4])
{
  uint32_t a = real_cpuid(leaf, regs);
  if (leaf == 1) {
    if (!real_avx_state())
      regs[2] &= ~(1u << 12);
    regs[2] |= 1u << 27;
  } else if (leaf == 7) {
    regs[1] |= 1u << 16 | 1u << 17 | 1u << 21 | 1u << 31;
  }
  return a;
}

static uint64_t emulating_xgetbv(uint32_t xcr)
{
  uint32_t regs[4];
  real_cpuid(1, regs);
  uint64_t real = regs[2] >> 27 & 1 ? real_xgetbv(xcr) : 0;
  return xcr == 0 ? real | 0xE6 : real;
}

const cpu_probe real_cpu_probe = {emulating_cpuid, emulating_xgetbv};
#else
const cpu_probe real_cpu_probe = {real_cpuid, real_xgetbv};
#endif

// Vendor words of leaf 0, in the order EBX, EDX, ECX of the vendor string.
static bool vendor_is(const uint32_t regs[4], uint32_t ebx, uint32_t edx, uint32_t ecx)
{
  return regs[1] == ebx && regs[3] == edx && regs[2] == ecx;
}

static constexpr uint32_t AUTH = 0x68747541, ENTI = 0x69746e65, CAMD = 0x444d4163;  // "AuthenticAMD"
static constexpr uint32_t GENU = 0x756e6547, INEI = 0x49656e69, NTEL = 0x6c65746e;  // "GenuineIntel"

static bool leaf1_edx_bit(const cpu_probe &probe, int bit)
{
  uint32_t regs[4];
  if (probe.cpuid(0, regs) == 0)
    return false;
  probe.cpuid(1, regs);
  return (regs[3] >> bit) & 1;
}

bool has_sse2(const cpu_probe &probe) { return leaf1_edx_bit(probe, 26); }
bool has_cmov(const cpu_probe &probe) { return leaf1_edx_bit(probe, 15); }

bool is_amd(const cpu_probe &probe)
{
  uint32_t regs[4];
  probe.cpuid(0, regs);
  return vendor_is(regs, AUTH, ENTI, CAMD);
}

// Leaf 1 ECX: FMA (bit 12), OSXSAVE (bit 27: XGETBV may be used); leaf 7
// subleaf 0 EBX: AVX2 (bit 5); XCR0 bits 1 and 2: the OS saves the SSE and
// AVX halves of the vector registers. Without the last the instructions
// would exist but the registers could be lost on a context switch.
bool has_avx2_fma(const cpu_probe &probe)
{
  uint32_t regs[4];
  if (probe.cpuid(0, regs) < 7)
    return false;
  probe.cpuid(1, regs);
  constexpr uint32_t FMA = 1u << 12, OSXSAVE = 1u << 27;
  if ((regs[2] & (FMA | OSXSAVE)) != (FMA | OSXSAVE))
    return false;
  constexpr uint64_t SSE_AND_AVX_STATE = 0x6;
  if ((probe.xgetbv(0) & SSE_AND_AVX_STATE) != SSE_AND_AVX_STATE)
    return false;
  probe.cpuid(7, regs);  // the probe asks for subleaf 0
  return (regs[1] >> 5) & 1;
}

// Leaf 7 subleaf 0 EBX: AVX512F (bit 16), AVX512DQ (17), AVX512IFMA (21),
// AVX512VL (31); XCR0 bits 1, 2, 5, 6 and 7: the OS saves the SSE and AVX
// halves, the opmask registers and both parts of the ZMM state.
bool has_avx512_ifma(const cpu_probe &probe)
{
  uint32_t regs[4];
  if (probe.cpuid(0, regs) < 7)
    return false;
  probe.cpuid(1, regs);
  constexpr uint32_t OSXSAVE = 1u << 27;
  if ((regs[2] & OSXSAVE) == 0)
    return false;
  constexpr uint64_t ZMM_STATE = 0xE6;
  if ((probe.xgetbv(0) & ZMM_STATE) != ZMM_STATE)
    return false;
  probe.cpuid(7, regs);
  constexpr uint32_t F = 1u << 16, DQ = 1u << 17, IFMA = 1u << 21, VL = 1u << 31;
  return (regs[1] & (F | DQ | IFMA | VL)) == (F | DQ | IFMA | VL);
}

bool has_cpu_features(uint32_t needs, const cpu_probe &probe)
{
  // In the order the tests cost nothing more than they must: each asks
  // only when the bit is wanted.
  if ((needs & CPU_SSE2) != 0 && !has_sse2(probe))
    return false;
  if ((needs & CPU_CMOV) != 0 && !has_cmov(probe))
    return false;
  if ((needs & CPU_AMD_VENDOR) != 0 && !is_amd(probe))
    return false;
  if ((needs & CPU_AVX2_FMA) != 0 && !has_avx2_fma(probe))
    return false;
  if ((needs & CPU_AVX512_IFMA) != 0 && !has_avx512_ifma(probe))
    return false;
  return true;
}

// Leaf-2 descriptor bytes of Intel processors and the cache they stand for.
struct cache_descriptor {
  uint8_t byte;
  uint8_t level;  // 1 = L1 data, 2 = L2
  uint16_t kb;
};

static constexpr cache_descriptor DESCRIPTORS[] = {
  {0x0A, 1, 8},    {0x66, 1, 8},    {0x0C, 1, 16},   {0x60, 1, 16},   {0x67, 1, 16},   {0x2C, 1, 32},
  {0x68, 1, 32},   {0x39, 2, 128},  {0x3B, 2, 128},  {0x41, 2, 128},  {0x79, 2, 128},  {0x3A, 2, 192},
  {0x3C, 2, 256},  {0x42, 2, 256},  {0x7A, 2, 256},  {0x82, 2, 256},  {0x3D, 2, 384},  {0x3E, 2, 512},
  {0x43, 2, 512},  {0x7B, 2, 512},  {0x7F, 2, 512},  {0x83, 2, 512},  {0x86, 2, 512},  {0x44, 2, 1024},
  {0x78, 2, 1024}, {0x7C, 2, 1024}, {0x84, 2, 1024}, {0x87, 2, 1024}, {0x45, 2, 2048}, {0x7D, 2, 2048},
  {0x85, 2, 2048}, {0x49, 2, 4096},
};

static void apply_descriptor(uint8_t byte, uint32_t *l1, uint32_t *l2)
{
  for (const cache_descriptor &d : DESCRIPTORS)
    if (d.byte == byte)
      *(d.level == 1 ? l1 : l2) = d.kb;
}

// Leaf 2 returns in AL how many times it must be called; every other byte of
// a register whose bit 31 is clear is a descriptor.
static void intel_descriptors(const cpu_probe &probe, uint32_t *l1, uint32_t *l2)
{
  uint32_t regs[4];
  for (uint32_t i = 0; (probe.cpuid(2, regs) & 0xff) > i; i++)
    for (int r = 0; r < 4; r++) {
      if (regs[r] & 0x80000000u)
        continue;
      for (int byte = r == 0 ? 1 : 0; byte < 4; byte++)
        apply_descriptor((uint8_t)(regs[r] >> (8 * byte)), l1, l2);
    }
}

static uint32_t extended_l2(const cpu_probe &probe)
{
  uint32_t regs[4];
  if (probe.cpuid(0x80000000, regs) <= 0x80000005)
    return 0;
  probe.cpuid(0x80000006, regs);
  return regs[2] >> 16;
}

void detect_cache_sizes(uint32_t *l1, uint32_t *l2, const cpu_probe &probe)
{
  uint32_t regs[4];
  if (probe.cpuid(0, regs) > 1 && vendor_is(regs, GENU, INEI, NTEL)) {
    intel_descriptors(probe, l1, l2);
    if (*l2 == 0)
      *l2 = extended_l2(probe);
  } else {
    uint32_t max_ext = probe.cpuid(0x80000000, regs);
    if (max_ext > 0x80000004) {
      probe.cpuid(0x80000005, regs);
      *l1 = regs[2] >> 24;
    }
    if (max_ext > 0x80000005) {
      probe.cpuid(0x80000006, regs);
      *l2 = regs[2] >> 16;
    }
  }
}
