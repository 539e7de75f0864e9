// The limits of what the program takes, in one place, so that the options,
// the work file, the engine and the grid tool agree: the range of p, the
// subsequence base Q and the first prime a range may start at, and the
// length of a line of its text files.
#pragma once
#include <cstdint>

// Every p searched lies below P_LIMIT, where the arithmetic of every build
// is exact (arith/arith.h).
constexpr uint64_t P_LIMIT = 1ULL << 62;
// The largest B of a work-file range A,B: B*10^9 < P_LIMIT.
constexpr uint64_t WORK_RANGE_MAX = (P_LIMIT - 1) / 1000000000;
static_assert(WORK_RANGE_MAX == 4611686018);

// Every Q is a multiple of Q_STEP and a divisor of Q_LIMIT. Q_LIMIT =
// 720 = 2^4 * 3^2 * 5 is also the modulus of the class test: a prime is
// classed by gcd(p - 1, 720), and the congruence tables are kept for every
// divisor of 720 (engine/subseq.h). The search takes primes above it only,
// and above every k, so that p divides neither 720 nor a k.
constexpr uint32_t Q_STEP = 30;
constexpr uint32_t Q_LIMIT = 720;
static_assert(Q_LIMIT % Q_STEP == 0);
// A range's first prime must lie above this, for a sieve file whose largest
// k is kmax.
constexpr uint32_t range_start_bound(uint32_t kmax) { return kmax > Q_LIMIT ? kmax : Q_LIMIT; }

// The readers of text files (sieve file, argument file, factor files) take
// a line in pieces of at most this many characters; the longest line of any
// of them is far shorter (a header is some 40, a factor line at most 60).
constexpr int LINE_MAX_CHARS = 255;
