// Segmented Sieve of Eratosthenes over the odd numbers, handing every odd
// prime of [pmin, pmax] in increasing order to a callback. Between primes it
// gives the event machinery its turn (process_events before the prime it is
// about to hand over), and after every batch it checks the timers.
#pragma once
#include <cstdint>

typedef void (*prime_callback)(uint64_t p);

constexpr uint32_t PRIME_BATCH = 8192;
constexpr uint32_t CANDIDATE_CHUNK = 65536;
constexpr uint32_t ACTIVATION_STEP = 2000;

extern uint32_t *sieve_primes;
extern uint32_t sieve_prime_count;
extern uint64_t *next_multiple;
extern uint32_t active_primes;
extern uint32_t sieve_bits;

uint32_t prime_count_bound(uint64_t x);
void init_prime_sieve(uint64_t pmax);
void prime_sieve(uint64_t pmin, uint64_t pmax, prime_callback callback);
void fini_prime_sieve();
