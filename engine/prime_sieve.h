// The primes of a range, in increasing order, from libprimesieve's iterator:
// every odd prime of [pmin, pmax] goes to a callback, and a second callback
// runs after every batch of primes (where the caller checks its timers). The
// generator state is an object of its own, so the sieve entry decides what
// runs between primes and on which thread.
//
// The batches fall where those of a segmented sieve over the odd numbers
// fall: the primes below sqrt(pmax) + 1 (the "table") in runs of PRIME_BATCH,
// then segments of 2 * sieve_bits numbers (a setting of the generator), each cut into chunks of
// CANDIDATE_CHUNK bit positions counted from its first prime. So a range is
// cut at the same primes whatever produces them, and a run's progress,
// checkpoints and stops keep their places.
#pragma once
#include <primesieve.h>

#include <cstdint>

#include "common/messages.h"
#include "common/tuning.h"

// Both callbacks get the context pointer given to prime_sieve.
typedef void (*prime_callback)(void *ctx, uint64_t p);
// The batch callback returns false to stop the generator there.
typedef bool (*batch_callback)(void *ctx);

struct prime_generator {
  uint64_t table_prime = 0;  // largest odd prime below sqrt(last) + 1: the last one of the table
  primesieve_iterator it{};
  bool started = false;
  uint64_t first = 0;             // where the iterator was started
  uint64_t handed = 0;            // the last prime handed out, or first - 1
  const uint64_t *at = nullptr;   // the next prime of the iterator's buffer
  const uint64_t *end = nullptr;
  uint32_t sieve_bits = 0;        // segment size in bits, from init_prime_sieve
  // Fills the iterator's next buffer of primes: the library's own function,
  // replaced by tests to make it fail.
  void (*generate_next_primes)(primesieve_iterator *it) = primesieve_generate_next_primes;
  // A failure of the library: the generator hands out nothing more.
  run_error error;
};

// Sets the batch points for ranges up to last, with segments of sieve_bits
// bits (sieve_bits_for of the engine settings), and starts the iterator at
// first, so the library's start-up is part of the set-up of the range.
void init_prime_sieve(prime_generator &g, uint64_t first, uint64_t last, uint32_t sieve_bits);
// When the library fails, stops there with the error in g.error: every
// prime handed out before was a prime of the range, in order, but the
// batch it was in gets no callback.
void prime_sieve(prime_generator &g, uint64_t first, uint64_t last, prime_callback each_prime,
                 batch_callback after_batch, void *ctx);
// Frees the iterator; the generator is as new, its generate_next_primes kept.
void fini_prime_sieve(prime_generator &g);
