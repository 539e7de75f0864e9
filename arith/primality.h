// Whether a 64-bit number is prime, proved: for checking a p that comes from
// elsewhere (a returned result), where a probable answer would not do.
#pragma once
#include <cstdint>

// True exactly when n is prime, for every n below 2^64: Miller-Rabin to the
// first twelve prime bases, which no composite below 3.3*10^24 passes, in
// exact 128-bit arithmetic (the same answer on every machine).
bool is_prime_u64(uint64_t n);
