// PLACEHOLDER: processor detection.
#include "run/cpu.h"

#include "common/globals.h"

cpuid_fn cpuid_hook = nullptr;

uint32_t cpuid(uint32_t, uint32_t regs[4]) { regs[0] = regs[1] = regs[2] = regs[3] = 0; return 0; }
bool has_sse2() { return true; }
bool has_cmov() { return true; }
bool is_amd() { return false; }
void set_cache_sizes(uint32_t, uint32_t) {}
void set_priority(int) {}
void set_affinity(long) {}
int choose_code_path() { return CODE_PATH_SSE2; }
