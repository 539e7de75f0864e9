// Segmented Sieve of Eratosthenes over the odd numbers, handing every odd
// prime of [pmin, pmax] in increasing order to a callback, and calling a
// second callback after every batch of primes (where the caller checks its
// timers). The generator state is an object of its own, so the sieve entry
// decides what runs between primes and on which thread.
#pragma once
#include <cstdint>

#include "common/tuning.h"

// Both callbacks get the context pointer given to prime_sieve.
typedef void (*prime_callback)(void *ctx, uint64_t p);
// The batch callback returns false to stop the generator there.
typedef bool (*batch_callback)(void *ctx);


struct prime_generator {
  uint32_t *sieve_primes = nullptr;   // odd primes below sqrt(pmax) + 1
  uint32_t sieve_prime_count = 0;
  uint64_t *next_multiple = nullptr;  // per sieving prime in use: next odd multiple
  uint32_t active_primes = 0;         // sieving primes in use for the segment
};

// Segment size in bits, set by the first init_prime_sieve of the process.
extern uint32_t sieve_bits;

uint32_t prime_count_bound(uint64_t x);
void init_prime_sieve(prime_generator &g, uint64_t last);
void prime_sieve(prime_generator &g, uint64_t first, uint64_t last, prime_callback each_prime,
                 batch_callback after_batch, void *ctx);
void fini_prime_sieve(prime_generator &g);
