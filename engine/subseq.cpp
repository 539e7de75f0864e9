// The subsequence split: choosing Q by a closed-form cost model, moving every
// term into a bitmap per (sequence, n mod Q), and the congruence tables that
// let the search visit only subsequences holding terms in the residue class
// of n that a prime allows. Runs once, inside finish_seqs.
#include "engine/subseq.h"

#include "engine/legendre.h"
#include "sequences/abcd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/bitmap.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "sequences/seqs.h"

subsequence *subsequences = nullptr;
uint32_t subseq_count = 0;
uint32_t mmin = 0, mmax = 0;
const uint32_t divisors_720[30] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 16, 18, 20, 24,
                                   30, 36, 40, 45, 48, 60, 72, 80, 90, 120, 144, 180, 240, 360, 720};
uint8_t divisor_index[721];
int16_t prime_class[360];
uint32_t *cong_pool = nullptr;
uint32_t *cong_heads[CONG_DIVISORS];
static size_t cong_pool_used = 0, cong_pool_alloc = 0;

const uint32_t q_candidates[Q_CANDIDATE_COUNT] = {30, 60, 90, 120, 180, 240, 360, 720};

uint32_t q_work(uint32_t Q, uint32_t count, uint32_t range, uint32_t D)
{
  double s = std::ceil((double)count / D);
  if (s < 1)
    s = 1;  // only without any sequence
  double r = range;
  double a = std::nearbyint(std::sqrt(r * (1 / s)));
  if (a < 1)
    a = 1;
  double b = std::ceil(r * (1 / a));
  if (b > r)
    b = r;
  return (uint32_t)std::floor((a - 1) * s + b + Q * Q_COST_LADDER + Q_COST_CANDIDATE * s);
}

uint64_t q_cost(uint32_t Q, uint32_t count, uint32_t range)
{
  uint32_t w[721] = {};
  for (uint32_t D = 2; D <= 720; D += 2)
    if (720 % D == 0)
      w[D] = q_work(Q, count, range, D);
  // Every residue class t of primes mod 720 weighs the same; its work is
  // that of g = gcd(t - 1, 720).
  uint64_t cost = 0;
  for (uint32_t t = 3; t <= 721; t += 2)
    if (gcd(t, 720) == 1)
      cost += w[gcd(t - 1, 720)];
  return cost;
}

void q_candidate_costs(uint32_t forced_q, uint32_t counts[Q_CANDIDATE_COUNT], uint64_t costs[Q_CANDIDATE_COUNT])
{
  for (int i = 0; i < Q_CANDIDATE_COUNT; i++)
    counts[i] = 0;
  for (uint32_t s = 0; s < seq_count; s++) {
    bool seen[720] = {};
    const sequence &seq = sequences[s];
    for (uint32_t j = 0; j < seq.n_count; j++)
      seen[seq.n_list[j] % 720] = true;
    for (int i = 0; i < Q_CANDIDATE_COUNT; i++) {
      uint32_t Q = q_candidates[i];
      bool folded[720] = {};
      for (uint32_t t = 0; t < 720; t++)
        if (seen[t])
          folded[t % Q] = true;
      for (uint32_t d = 0; d < Q; d++)
        counts[i] += folded[d];
    }
  }
  for (int i = 0; i < Q_CANDIDATE_COUNT; i++) {
    uint32_t Q = q_candidates[i];
    costs[i] = Q == forced_q ? 1 : q_cost(Q, counts[i], nmax / Q - nmin / Q + 1);
  }
}

uint32_t choose_q(uint32_t forced_q, uint32_t *count)
{
  uint32_t counts[Q_CANDIDATE_COUNT];
  uint64_t costs[Q_CANDIDATE_COUNT];
  q_candidate_costs(forced_q, counts, costs);
  int best = 0;
  for (int i = 1; i < Q_CANDIDATE_COUNT; i++)
    if (costs[i] < costs[best])
      best = i;
  *count = counts[best];
  return q_candidates[best];
}

// Which residues n mod 720 the present terms of subsequence t cover. With Q
// dividing 720, n mod 720 depends only on m mod 720/Q.
static void subseq_residues(uint32_t t, uint32_t Q, bool residues[720])
{
  memset(residues, 0, 720 * sizeof(bool));
  const subsequence &sub = subsequences[t];
  uint32_t bits = mmax - mmin + 1;
  uint32_t period = 720 / Q, found = 0;
  for (uint32_t i = first_bit(sub.m_bits); i < bits && found < period; i = next_bit(sub.m_bits, i + 1)) {
    uint32_t r = (uint32_t)(((uint64_t)(i + mmin) * Q + sub.d) % 720);
    if (!residues[r]) {
      residues[r] = true;
      found++;
    }
  }
}

// Appends the lists of seq to the pool and sets its heads.
static void make_cong_tables(uint32_t seq, uint32_t Q)
{
  sequence &s = sequences[seq];
  uint32_t subs = s.last_subseq - s.first_subseq + 1;
  bool (*residues)[720] = (bool (*)[720])checked_malloc((size_t)subs * 720);
  for (uint32_t t = 0; t < subs; t++)
    subseq_residues(s.first_subseq + t, Q, residues[t]);

  uint32_t list[720];  // a sequence never has more than Q <= 720 subsequences
  for (int j = 0; j < CONG_DIVISORS; j++) {
    uint32_t D = divisors_720[j];
    uint32_t *heads = cong_heads[j] + (size_t)seq * D;
    for (uint32_t r = 0; r < D; r++) {
      uint32_t L = 0;
      for (uint32_t t = 0; t < subs; t++)
        for (uint32_t x = r; x < 720; x += D)
          if (residues[t][x]) {
            list[L++] = s.first_subseq + t;
            break;
          }
      if (L == 0) {
        heads[r] = 0;
        continue;
      }
      if (cong_pool_used + L + 1 > cong_pool_alloc) {
        cong_pool_alloc = 2 * cong_pool_alloc + L + 1;
        cong_pool = (uint32_t *)checked_realloc(cong_pool, cong_pool_alloc * sizeof(uint32_t));
      }
      if (cong_pool_used + L + 1 > UINT32_MAX)
        error("Subsequence congruence tables are too large.");
      heads[r] = (uint32_t)cong_pool_used;
      memcpy(cong_pool + cong_pool_used, list, L * sizeof(uint32_t));
      cong_pool[cong_pool_used + L] = CONG_END;
      cong_pool_used += L + 1;
    }
  }
  free(residues);
}

void make_subseqs(uint32_t forced_q)
{
  uint32_t count;
  uint32_t Q = choose_q(forced_q, &count);
  subseq_Q = Q;
  subsequences = (subsequence *)checked_malloc((size_t)count * sizeof(subsequence));
  mmin = nmin / Q;
  mmax = nmax / Q;
  uint32_t bits = mmax - mmin + 1;

  uint32_t next = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    sequence &s = sequences[i];
    uint32_t *n_list = s.n_list;
    uint32_t n_count = s.n_count;
    // A malformed sieve file can make an exponent list decrease, and then
    // an exponent may lie outside [nmin, nmax] and beyond every bitmap.
    for (uint32_t j = 0; j < n_count; j++)
      if (n_list[j] < nmin || n_list[j] > nmax)
        error("%s: Exponents are not in ascending order.", seq_str(i).text);
    uint32_t sub_of[720];
    bool has[720] = {};
    for (uint32_t j = 0; j < n_count; j++)
      has[n_list[j] % Q] = true;
    uint32_t first = next;
    for (uint32_t d = 0; d < Q; d++)
      if (has[d]) {
        subsequence &sub = subsequences[next];
        sub.seq = i;
        sub.d = d;
        sub.m_bits = make_bitmap(bits);
        sub_of[d] = next++;
      }
    for (uint32_t j = 0; j < n_count; j++) {
      uint32_t n = n_list[j];
      set_bit(subsequences[sub_of[n % Q]].m_bits, n / Q - mmin);
    }
    free(n_list);
    s.n_list = nullptr;  // the same field becomes the Legendre table
    s.first_subseq = first;
    s.last_subseq = next - 1;
  }
  subseq_count = next;

  report(1, "Split %u base %u sequence%s into %u base %u^%u subsequence%s.", seq_count, BASE,
         seq_count == 1 ? "" : "s", subseq_count, BASE, Q, subseq_count == 1 ? "" : "s");

  uint64_t bytes = 0;
  for (int j = 0; j < CONG_DIVISORS; j++) {
    size_t heads = (size_t)seq_count * divisors_720[j];
    cong_heads[j] = (uint32_t *)checked_malloc(heads * sizeof(uint32_t));
    bytes += heads * sizeof(uint32_t);
  }
  cong_pool_alloc = 1024;
  cong_pool = (uint32_t *)checked_malloc(cong_pool_alloc * sizeof(uint32_t));
  cong_pool[0] = CONG_END;  // the empty list
  cong_pool_used = 1;
  for (uint32_t i = 0; i < seq_count; i++)
    make_cong_tables(i, Q);
  cong_pool = (uint32_t *)checked_realloc(cong_pool, cong_pool_used * sizeof(uint32_t));
  cong_pool_alloc = cong_pool_used;
  bytes += cong_pool_used * sizeof(uint32_t);
  if (console.verbose)
    report(1, "Using %uKb for subsequence congruence tables.", (uint32_t)(bytes / 1024));
}

void free_tables()
{
  for (uint32_t i = 0; i < seq_count; i++)
    free(sequences[i].n_list);  // the exponent list, or later the Legendre table
  for (int j = 0; j < CONG_DIVISORS; j++) {
    free(cong_heads[j]);
    cong_heads[j] = nullptr;
  }
  free(cong_pool);
  cong_pool = nullptr;
  cong_pool_used = cong_pool_alloc = 0;
  for (uint32_t t = 0; t < subseq_count; t++)
    free(subsequences[t].m_bits);
  free(subsequences);
  subsequences = nullptr;
  subseq_count = 0;
  free(sequences);
  sequences = nullptr;
  seq_count = seq_alloc = 0;
  free(legendre_moduli);
  legendre_moduli = nullptr;
  legendre_moduli_count = 0;
  subseq_Q = 0;
  mmin = mmax = 0;
  kmax = nmin = nmax = 0;
  sieve_file_depth = 0;
}

void build_prime_class_tables()
{
  for (uint32_t i = 0; i < 360; i++) {
    uint32_t g = gcd(2 * i, 720), odd = g;
    int v = 0;
    while (odd % 2 == 0) {
      odd /= 2;
      v++;
    }
    prime_class[i] = (int16_t)(odd > 1 ? (int)g : v <= 1 ? 0 : -v);
  }
  memset(divisor_index, 0, sizeof divisor_index);
  uint8_t found = 0;
  for (uint32_t D = 1; D <= 720; D++)
    if (720 % D == 0)
      divisor_index[D] = found++;
}
