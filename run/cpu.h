// Processor detection (CPUID, XGETBV), cache sizes, priority and affinity.
// The CPUID part (cpu_x86.cpp) is in the x86-64 build only; the portable
// build has cpu_portable.cpp in its place.
#pragma once
#include <cstdint>

#include "engine/builds.h"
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

// Whether the processor has every feature of `needs` (cpu_feature bits of
// engine/builds.h), asked through the probe only for the bits set. The
// portable build has no features: only needs == 0 holds there.
bool has_cpu_features(uint32_t needs, const cpu_probe &probe = real_cpu_probe);

// The code-path rule of the table of builds (choose_build) on this
// processor: the options decide first, then the processor; the portable
// build has one code path, whatever the options say.
code_path_choice choose_code_path(const path_choices &given, const cpu_probe &probe = real_cpu_probe);
