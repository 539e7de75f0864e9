// Processor detection (CPUID, XGETBV), cache sizes, priority and affinity.
// The CPUID part (cpu_x86.cpp) is in the x86-64 build only; the portable
// build has cpu_portable.cpp in its place.
#pragma once
#include <cstdint>

#include "engine/engine_settings.h"

// --- x86-64 build only ------------------------------------------------------

// CPUID answers come through this hook so tests can play a given processor;
// nullptr means the real instruction.
typedef uint32_t (*cpuid_fn)(uint32_t leaf, uint32_t regs[4]);
extern cpuid_fn cpuid_hook;

// XGETBV answers likewise (the OS's XCR0 mask of saved register state).
typedef uint64_t (*xgetbv_fn)(uint32_t xcr);
extern xgetbv_fn xgetbv_hook;

uint32_t cpuid(uint32_t leaf, uint32_t regs[4]);  // EAX, EBX, ECX, EDX; returns EAX
uint64_t xgetbv(uint32_t xcr);  // only where CPUID reports OSXSAVE
bool has_sse2();
bool has_cmov();
bool is_amd();
// AVX2 and FMA present, and the OS saves the SSE and AVX register state.
bool has_avx2_fma();
// AVX512F, DQ, VL and IFMA present, and the OS saves the opmask and the
// whole ZMM state besides.
bool has_avx512_ifma();

// --- Every build ------------------------------------------------------------
// The L1 data and L2 sizes in Kb the processor reports (CPUID, or sysfs in
// the portable build); a size it does not report stays as it was.
void detect_cache_sizes(uint32_t *l1, uint32_t *l2);
// The sizes Linux lists in cache_dir/index*/{level,type,size}, as in
// /sys/devices/system/cpu/cpu0/cache: the first level-1 data (or unified)
// cache and the first level-2 one, each where *l1 or *l2 is still 0.
void sysfs_cache_sizes(const char *cache_dir, uint32_t *l1, uint32_t *l2);
// Sizes detected, rounded options and defaults into the settings' cache
// sizes; with settings.verbose the line saying where each came from.
void set_cache_sizes(engine_settings &settings, uint32_t l1_option, uint32_t l2_option);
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
int choose_code_path(int sse2_choice, int cmov_choice, int avx2_choice, int avx512_choice);
