// What the engine is told about the machine and the run before it starts:
// the cache sizes (detected or given), a forced hashtable size and how much
// to say. The caller fills one from its configuration and the processor
// detection and hands it in with every range (sieve_job); the engine only
// reads it.
#pragma once
#include <algorithm>
#include <cstdint>

#include "common/tuning.h"

struct engine_settings {
  uint32_t hashtable_bytes = 0;  // forced hashtable size in bytes, 0 = sized from the L1 cache
  uint32_t l1_cache_kb = 16, l2_cache_kb = 256;
  int verbose = 0;  // 1: the sizes and methods chosen; 2: also the step counts
};

// Segment size in bits of the prime generator: half the L2 cache, within
// SIEVE_BITS_MIN .. SIEVE_BITS_MAX.
inline uint32_t sieve_bits_for(const engine_settings &s)
{
  uint64_t bits = (uint64_t)s.l2_cache_kb * 4096;
  return (uint32_t)std::clamp<uint64_t>(bits, SIEVE_BITS_MIN, SIEVE_BITS_MAX);
}
