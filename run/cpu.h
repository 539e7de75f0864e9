// Processor detection (CPUID, XGETBV), cache sizes, priority and affinity.
// The CPUID part (cpu_x86.cpp) is in the x86-64 build only; the portable
// build has cpu_portable.cpp in its place.
#pragma once
#include <cstdint>

#include "engine/engine_settings.h"

// How the detection asks the processor: CPUID (EAX, EBX, ECX, EDX of a
// leaf, subleaf 0; returns EAX) and XGETBV (the OS's XCR0 mask of saved
// register state, asked only where CPUID reports OSXSAVE). Every detection
// takes one; real_cpu_probe is the instructions themselves (in the portable
// build two null pointers, which nothing calls; in the SIMDe test build the
// instructions with AVX-512 IFMA added, cpu_x86.cpp), and tests play a given
// processor with a probe of their own.
struct cpu_probe {
  uint32_t (*cpuid)(uint32_t leaf, uint32_t regs[4]);
  uint64_t (*xgetbv)(uint32_t xcr);
};
extern const cpu_probe real_cpu_probe;

// --- x86-64 build only ------------------------------------------------------

bool has_sse2(const cpu_probe &probe = real_cpu_probe);
bool has_cmov(const cpu_probe &probe = real_cpu_probe);
bool is_amd(const cpu_probe &probe = real_cpu_probe);
// AVX2 and FMA present, and the OS saves the SSE and AVX register state.
bool has_avx2_fma(const cpu_probe &probe = real_cpu_probe);
// AVX512F, DQ, VL and IFMA present, and the OS saves the opmask and the
// whole ZMM state besides.
bool has_avx512_ifma(const cpu_probe &probe = real_cpu_probe);

// --- Every build ------------------------------------------------------------
// The L1 data and L2 sizes in Kb the processor reports (CPUID, or sysfs in
// the portable build); a size it does not report stays as it was.
void detect_cache_sizes(uint32_t *l1, uint32_t *l2, const cpu_probe &probe = real_cpu_probe);
// The sizes Linux lists in cache_dir/index*/{level,type,size}, as in
// /sys/devices/system/cpu/cpu0/cache: the first level-1 data (or unified)
// cache and the first level-2 one, each where *l1 or *l2 is still 0.
void sysfs_cache_sizes(const char *cache_dir, uint32_t *l1, uint32_t *l2);
// Sizes detected, rounded options and defaults into the settings' cache
// sizes; with settings.verbose the line saying where each came from.
void set_cache_sizes(engine_settings &settings, uint32_t l1_option, uint32_t l2_option,
                     const cpu_probe &probe = real_cpu_probe);
void set_priority(int level);
void set_affinity(long n);
uint32_t online_cpu_count();  // at least 1

// The code-path rule: sse2_choice and cmov_choice (+1 / -1 from the options,
// 0 if not given) decide first, then the processor; the SSE2 path becomes
// the AVX2 one unless --no-avx2 or an explicit --sse2 (without --avx2) says
// otherwise, and only with AVX2 and FMA; either becomes the AVX-512 one
// unless --no-avx512 or an explicit --sse2, --no-avx2 or --avx2 (without
// --avx512) says otherwise, and only with AVX-512 IFMA. The portable build
// has one code path, whatever the options say.
int choose_code_path(int sse2_choice, int cmov_choice, int avx2_choice, int avx512_choice,
                     const cpu_probe &probe = real_cpu_probe);
