// Processor detection (CPUID, XGETBV), cache sizes, priority and affinity.
#pragma once
#include <cstdint>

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
void set_cache_sizes(uint32_t l1_option, uint32_t l2_option);
void set_priority(int level);
void set_affinity(long n);
uint32_t online_cpu_count();  // at least 1

// The code-path rule: sse2_choice and cmov_choice decide first, then the
// processor; the SSE2 path becomes the AVX2 one unless --no-avx2 or an
// explicit --sse2 (without --avx2) says otherwise, and only with AVX2 and FMA;
// either becomes the AVX-512 one unless --no-avx512 or an explicit --sse2,
// --no-avx2 or --avx2 (without --avx512) says otherwise, and only with
// AVX-512 IFMA.
int choose_code_path();
