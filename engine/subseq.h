// Subsequences: each sequence k*5^n+c is split into (k*5^d)*(5^Q)^m+c, one
// per residue d = n mod Q that occurs, with n = m*Q + d. The search then
// covers a range of m that is Q times shorter than the range of n. The split
// is an object the caller owns (subseq_table), made from its sequence table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "common/limits.h"
#include "sequences/seqs.h"

struct subsequence {
  uint32_t seq;      // parent sequence
  uint32_t d;        // n mod Q
  uint32_t *m_bits;  // bit i set <=> term with m = mmin + i is in the sieve
};

constexpr uint32_t CONG_END = 0xFFFFFFFFu;  // terminator of a congruence list
constexpr int CONG_DIVISORS = 30;           // divisors of Q_LIMIT

// The 30 divisors of 720 in ascending order; divisor_index[D] is D's slot.
inline constexpr uint32_t divisors_720[CONG_DIVISORS] = {1,  2,  3,  4,  5,  6,  8,  9,  10,  12,  15,  16,  18,  20,  24,
                                                        30, 36, 40, 45, 48, 60, 72, 80, 90, 120, 144, 180, 240, 360, 720};
static_assert(divisors_720[CONG_DIVISORS - 1] == Q_LIMIT);
inline constexpr std::array<uint8_t, Q_LIMIT + 1> divisor_index = [] {
  std::array<uint8_t, Q_LIMIT + 1> index{};
  for (int j = 0; j < CONG_DIVISORS; j++)
    index[divisors_720[j]] = (uint8_t)j;
  return index;
}();
// prime_class[(p>>1) % 360] classifies p by g = gcd(p-1, 720): g itself when
// g has an odd prime factor, 0 when g = 2, -t when g = 2^t (t = 2, 3, 4).
inline constexpr std::array<int16_t, Q_LIMIT / 2> prime_class = [] {
  std::array<int16_t, Q_LIMIT / 2> cls{};
  for (uint32_t i = 0; i < Q_LIMIT / 2; i++) {
    uint32_t g = std::gcd(2 * i, Q_LIMIT), odd = g;
    int v = 0;
    while (odd % 2 == 0) {
      odd /= 2;
      v++;
    }
    cls[i] = (int16_t)(odd > 1 ? (int)g : v <= 1 ? 0 : -v);
  }
  return cls;
}();

// The split of a sequence table: the subsequences, in sequence order (a
// sequence's are first_subseq .. last_subseq of its record), the Q, the
// range of m every bitmap covers, and the congruence lists. For the divisor
// D of slot j and sequence t, the subsequences of t holding a term with
// n = r (mod D) are the list at cong_pool + cong_heads[j][t * D + r], ended
// by CONG_END. The heads of one slot lie side by side, so the lists a prime
// needs are one load away; an empty list is the shared one at offset 0.
struct subseq_table {
  subsequence *subs = nullptr;
  uint32_t count = 0;
  uint32_t Q = 0;
  uint32_t mmin = 0, mmax = 0;
  uint32_t *cong_pool = nullptr;
  uint32_t *cong_heads[CONG_DIVISORS] = {};
};

inline const uint32_t *cong_list(const subseq_table &split, uint32_t seq, uint32_t slot, uint32_t r)
{
  return split.cong_pool + split.cong_heads[slot][(size_t)seq * divisors_720[slot] + r];
}

// The Q of the split of t, forced_q unless that is 0 (automatic).
uint32_t choose_q(const seq_table &t, uint32_t forced_q, uint32_t *count);

// The cost model behind choose_q, exposed so that its figures can be checked.
// The candidates are the multiples of 30 that divide 720.
constexpr int Q_CANDIDATE_COUNT = 8;
extern const uint32_t q_candidates[Q_CANDIDATE_COUNT];
// Estimated work on a prime with gcd(p-1, 720) = D (even) for `count`
// subsequences of base Q spanning `range` values of m, of which one in
// gcd(D, Q) is a candidate.
uint32_t q_work(uint32_t Q, uint32_t count, uint32_t range, uint32_t D);
// Sum of q_work over the 192 classes of primes mod 720.
uint64_t q_cost(uint32_t Q, uint32_t count, uint32_t range);
// Per candidate: the number of subsequences it gives and its cost (1 for
// the forced Q).
void q_candidate_costs(const seq_table &t, uint32_t forced_q, uint32_t counts[Q_CANDIDATE_COUNT],
                       uint64_t costs[Q_CANDIDATE_COUNT]);
// Splits the sequence table t (finished by finish_seqs) into split with
// Q = choose_q(t, forced_q) and builds the congruence tables. The exponent
// lists of t are moved into the bitmaps and freed; each record then names
// its subsequences. False, with the error in err, for exponents out of
// order, congruence tables past 2^32 entries or memory run out; what was
// made is left for free_subseqs and free_seqs.
bool make_subseqs(seq_table &t, subseq_table &split, uint32_t forced_q, run_error &err);
// Releases the bitmaps and congruence tables and empties the split.
void free_subseqs(subseq_table &split);
