// The subsequence split: choosing Q by a closed-form cost model, moving every
// term into a bitmap per (sequence, n mod Q), and the congruence tables that
// let the search visit only subsequences holding terms in the residue class
// of n that a prime allows. Runs once, after finish_seqs.
#include "engine/subseq.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/bitmap.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "sequences/seqs.h"

const uint32_t q_candidates[Q_CANDIDATE_COUNT] = {30, 60, 90, 120, 180, 240, 360, 720};

// The candidates of a prime with gcd(p-1, 720) = D. Its class test finds
// n mod D (the order of its base is taken to be D), and a subsequence is a
// candidate when it holds a term in that class. Subsequence d (mod Q) holds
// the exponents n = d (mod Q), whose residues mod D are all those that are
// = d (mod gcd(D, Q)): in a sieve file with terms of every class, one in
// gcd(D, Q) of the subsequences holds a term of the class the test names,
// not one in D. With Q = 30, a prime with 16 | p - 1 keeps half of them,
// not a sixteenth; Q = 240 would keep a sixteenth, but in eight times as
// many subsequences.
uint32_t q_work(uint32_t Q, uint32_t count, uint32_t range, uint32_t D)
{
  double s = std::ceil((double)count / gcd(D, Q));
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
  for (uint32_t D = 2; D <= Q_LIMIT; D += 2)
    if (Q_LIMIT % D == 0)
      w[D] = q_work(Q, count, range, D);
  // Every residue class t of primes mod 720 weighs the same; its work is
  // that of g = gcd(t - 1, 720).
  uint64_t cost = 0;
  for (uint32_t t = 3; t <= 721; t += 2)
    if (gcd(t, Q_LIMIT) == 1)
      cost += w[gcd(t - 1, Q_LIMIT)];
  return cost;
}

void q_candidate_costs(const seq_table &t, uint32_t forced_q, uint32_t counts[Q_CANDIDATE_COUNT],
                       uint64_t costs[Q_CANDIDATE_COUNT])
{
  for (int i = 0; i < Q_CANDIDATE_COUNT; i++)
    counts[i] = 0;
  for (uint32_t s = 0; s < t.count; s++) {
    bool seen[Q_LIMIT] = {};
    const sequence &seq = t.seqs[s];
    for (uint32_t j = 0; j < seq.n_count; j++)
      seen[seq.n_list[j] % Q_LIMIT] = true;
    for (int i = 0; i < Q_CANDIDATE_COUNT; i++) {
      uint32_t Q = q_candidates[i];
      bool folded[Q_LIMIT] = {};
      for (uint32_t r = 0; r < Q_LIMIT; r++)
        if (seen[r])
          folded[r % Q] = true;
      for (uint32_t d = 0; d < Q; d++)
        counts[i] += folded[d];
    }
  }
  for (int i = 0; i < Q_CANDIDATE_COUNT; i++) {
    uint32_t Q = q_candidates[i];
    costs[i] = Q == forced_q ? 1 : q_cost(Q, counts[i], t.nmax / Q - t.nmin / Q + 1);
  }
}

uint32_t choose_q(const seq_table &t, uint32_t forced_q, uint32_t *count)
{
  uint32_t counts[Q_CANDIDATE_COUNT];
  uint64_t costs[Q_CANDIDATE_COUNT];
  q_candidate_costs(t, forced_q, counts, costs);
  int best = 0;
  for (int i = 1; i < Q_CANDIDATE_COUNT; i++)
    if (costs[i] < costs[best])
      best = i;
  *count = counts[best];
  return q_candidates[best];
}

// Which residues n mod 720 the present terms of subsequence t cover. With Q
// dividing 720, n mod 720 depends only on m mod 720/Q.
static void subseq_residues(const subseq_table &split, uint32_t t, bool residues[Q_LIMIT])
{
  memset(residues, 0, Q_LIMIT * sizeof(bool));
  const subsequence &sub = split.subs[t];
  const uint32_t Q = split.Q, mmin = split.mmin;
  uint32_t bits = split.mmax - mmin + 1;
  uint32_t period = Q_LIMIT / Q, found = 0;
  for (uint32_t i = first_bit(sub.m_bits); i < bits && found < period; i = next_bit(sub.m_bits, i + 1)) {
    uint32_t r = (uint32_t)(((uint64_t)(i + mmin) * Q + sub.d) % Q_LIMIT);
    if (!residues[r]) {
      residues[r] = true;
      found++;
    }
  }
}

// The congruence pool while it is built: entries used and allocated.
struct cong_builder {
  size_t used = 0, alloc = 0;
};

// Appends the lists of sequence seq (record s) to the pool and sets its
// heads; false, with the error in err, when the pool cannot grow.
static bool make_cong_tables(subseq_table &split, cong_builder &pool, const sequence &s, uint32_t seq,
                             run_error &err)
{
  uint32_t subs = s.last_subseq - s.first_subseq + 1;
  bool (*residues)[Q_LIMIT] = (bool (*)[Q_LIMIT])try_malloc((size_t)subs * Q_LIMIT, err);
  if (residues == nullptr)
    return false;
  for (uint32_t t = 0; t < subs; t++)
    subseq_residues(split, s.first_subseq + t, residues[t]);

  uint32_t list[Q_LIMIT];  // a sequence never has more than Q <= Q_LIMIT subsequences
  for (int j = 0; j < CONG_DIVISORS; j++) {
    uint32_t D = divisors_720[j];
    uint32_t *heads = split.cong_heads[j] + (size_t)seq * D;
    for (uint32_t r = 0; r < D; r++) {
      uint32_t L = 0;
      for (uint32_t t = 0; t < subs; t++)
        for (uint32_t x = r; x < Q_LIMIT; x += D)
          if (residues[t][x]) {
            list[L++] = s.first_subseq + t;
            break;
          }
      if (L == 0) {
        heads[r] = 0;
        continue;
      }
      if (pool.used + L + 1 > UINT32_MAX) {
        free(residues);
        set_error(err, "Subsequence congruence tables are too large.");
        return false;
      }
      if (pool.used + L + 1 > pool.alloc) {
        size_t alloc = 2 * pool.alloc + L + 1;
        uint32_t *grown = (uint32_t *)try_realloc(split.cong_pool, alloc * sizeof(uint32_t), err);
        if (grown == nullptr) {
          free(residues);
          return false;
        }
        split.cong_pool = grown;
        pool.alloc = alloc;
      }
      heads[r] = (uint32_t)pool.used;
      memcpy(split.cong_pool + pool.used, list, L * sizeof(uint32_t));
      split.cong_pool[pool.used + L] = CONG_END;
      pool.used += L + 1;
    }
  }
  free(residues);
  return true;
}

bool make_subseqs(seq_table &tab, subseq_table &split, uint32_t forced_q, run_error &err)
{
  const uint32_t nmin = tab.nmin, nmax = tab.nmax;
  // A malformed sieve file can make an exponent list decrease, and then an
  // exponent may lie outside [nmin, nmax] and beyond every bitmap: checked
  // before anything is made.
  for (uint32_t i = 0; i < tab.count; i++) {
    const sequence &s = tab.seqs[i];
    for (uint32_t j = 0; j < s.n_count; j++)
      if (s.n_list[j] < nmin || s.n_list[j] > nmax) {
        set_error(err, "%s: Exponents are not in ascending order.", seq_str(s).text);
        return false;
      }
  }
  uint32_t count;
  uint32_t Q = choose_q(tab, forced_q, &count);
  split.Q = Q;
  split.subs = (subsequence *)try_malloc((size_t)count * sizeof(subsequence), err);
  if (split.subs == nullptr)
    return false;
  const uint32_t mmin = split.mmin = nmin / Q;
  split.mmax = nmax / Q;
  uint32_t bits = split.mmax - mmin + 1;

  uint32_t next = 0;
  for (uint32_t i = 0; i < tab.count; i++) {
    sequence &s = tab.seqs[i];
    uint32_t *n_list = s.n_list;
    uint32_t n_count = s.n_count;
    uint32_t sub_of[Q_LIMIT];
    bool has[Q_LIMIT] = {};
    for (uint32_t j = 0; j < n_count; j++)
      has[n_list[j] % Q] = true;
    uint32_t first = next;
    for (uint32_t d = 0; d < Q; d++)
      if (has[d]) {
        subsequence &sub = split.subs[next];
        sub.seq = i;
        sub.d = d;
        sub.m_bits = make_bitmap(bits, err);
        if (sub.m_bits == nullptr) {
          split.count = next;  // the bitmaps made so far, for free_subseqs
          return false;
        }
        sub_of[d] = next++;
      }
    for (uint32_t j = 0; j < n_count; j++) {
      uint32_t n = n_list[j];
      set_bit(split.subs[sub_of[n % Q]].m_bits, n / Q - mmin);
    }
    free(n_list);
    s.n_list = nullptr;  // the same field becomes the Legendre table
    s.first_subseq = first;
    s.last_subseq = next - 1;
  }
  split.count = next;
  const uint32_t seq_count = tab.count, subseq_count = split.count;

  report(1, "Split %u base %u sequence%s into %u base %u^%u subsequence%s.", seq_count, BASE,
         seq_count == 1 ? "" : "s", subseq_count, BASE, Q, subseq_count == 1 ? "" : "s");

  uint64_t bytes = 0;
  for (int j = 0; j < CONG_DIVISORS; j++) {
    size_t heads = (size_t)seq_count * divisors_720[j];
    split.cong_heads[j] = (uint32_t *)try_malloc(heads * sizeof(uint32_t), err);
    if (split.cong_heads[j] == nullptr)
      return false;
    bytes += heads * sizeof(uint32_t);
  }
  cong_builder pool;
  pool.alloc = 1024;
  split.cong_pool = (uint32_t *)try_malloc(pool.alloc * sizeof(uint32_t), err);
  if (split.cong_pool == nullptr)
    return false;
  split.cong_pool[0] = CONG_END;  // the empty list
  pool.used = 1;
  for (uint32_t i = 0; i < seq_count; i++)
    if (!make_cong_tables(split, pool, tab.seqs[i], i, err))
      return false;
  // Giving back the pool's spare room; a refusal keeps the larger block.
  if (uint32_t *fitted = (uint32_t *)realloc(split.cong_pool, pool.used * sizeof(uint32_t)))
    split.cong_pool = fitted;
  bytes += pool.used * sizeof(uint32_t);
  if (console.verbose)
    report(1, "Using %uKb for subsequence congruence tables.", (uint32_t)(bytes / 1024));
  return true;
}

void free_subseqs(subseq_table &split)
{
  for (int j = 0; j < CONG_DIVISORS; j++)
    free(split.cong_heads[j]);
  free(split.cong_pool);
  for (uint32_t t = 0; t < split.count; t++)
    free(split.subs[t].m_bits);
  free(split.subs);
  split = subseq_table();
}
