// PLACEHOLDER: prime generator.
#include "engine/prime_sieve.h"

uint32_t *sieve_primes = nullptr;
uint32_t sieve_prime_count = 0;
uint64_t *next_multiple = nullptr;
uint32_t active_primes = 0;
uint32_t sieve_bits = 0;

uint32_t prime_count_bound(uint64_t) { return 0; }
void init_prime_sieve(uint64_t) {}
void prime_sieve(uint64_t, uint64_t, prime_callback) {}
void fini_prime_sieve() {}
