// The clock of a batch of the prime generator on the calling thread: where
// primes are slow (many factor lines to write), the timers are also checked
// once a batch has run BATCH_SECONDS_MAX, and the clock is read only every
// BATCH_CLOCK_PRIMES primes.
#pragma once
#include <chrono>
#include <cstdint>

#include "common/tuning.h"

struct batch_clock {
  uint32_t unclocked = 0;  // primes since the clock was last read
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

inline void restart_batch_clock(batch_clock &c)
{
  c.unclocked = 0;
  c.start = std::chrono::steady_clock::now();
}

// Counts a prime of the batch: true once the batch has run BATCH_SECONDS_MAX.
inline bool batch_overdue(batch_clock &c)
{
  if (++c.unclocked != BATCH_CLOCK_PRIMES)
    return false;
  c.unclocked = 0;
  return std::chrono::steady_clock::now() - c.start >= std::chrono::duration<double>(BATCH_SECONDS_MAX);
}
