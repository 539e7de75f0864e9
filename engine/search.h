// The per-prime search of every build. Per prime p: the ladder gives 5^d for
// every subsequence offset d, the Legendre and power-residue class tests pick
// the candidate subsequences, each gets the key -c*k*5^d, and a baby-step
// giant-step search over m = mmin .. mmin + baby*giant - 1 solves
// key = 5^(-Q*m) for all of them. Hits are recorded, not committed.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "common/globals.h"
#include "common/tuning.h"
#include "engine/engine_state.h"
#include "engine/legendre.h"
#include "engine/report.h"
#include "engine/subseq.h"
#include "sequences/seqs.h"

template <class A>
inline void found_hit(engine_state<A> &e, uint32_t subseq, uint32_t m, uint64_t p)
{
  if (!e.timing)
    record_hit(*e.tables, *e.hits, subseq, m, p);
}

// ---------------------------------------------------------------------------
// Candidates and keys. Called inside the context of p (inv_p on top).

// A candidate subsequence s of a sequence with -c*k = v: its key v*5^d is
// formed later, for all candidates at once.
template <class A>
inline void append_candidate(engine_state<A> &e, const subsequence *subs, uint32_t &count, uint32_t s, uint64_t v,
                             const uint64_t *pow5)
{
  e.candidate_subseq[count] = s;
  e.candidate_key[count] = pow5[subs[s].d];
  e.candidate_factor[count] = v;
  count++;
}

// The Legendre test of every sequence, against cache misses: the tables are
// large and each sequence reads one word at a random place of its own, so
// the word of each sequence is located and prefetched LEGENDRE_LOOKAHEAD
// sequences ahead of the test, and the test compacts the sequences that pass
// into class_seq without a branch on its outcome. Returns their number.

template <class A>
inline void locate_legendre_word(engine_state<A> &e, const sequence *seqs, uint32_t t)
{
  const sequence &s = seqs[t];
  uint32_t i = e.legendre_residues[s.legendre_slot] % s.legendre_mod;
  const uint32_t *word = s.legendre_table + i / 32;
  __builtin_prefetch(word);
  e.probes[t] = candidate_probe{word, i % 32};
}

template <class A>
uint32_t legendre_pass(engine_state<A> &e, const sequence *seqs, uint32_t seq_count)
{
  uint32_t ahead = seq_count < LEGENDRE_LOOKAHEAD ? seq_count : LEGENDRE_LOOKAHEAD;
  for (uint32_t t = 0; t < ahead; t++)
    locate_legendre_word(e, seqs, t);
  uint32_t tested = 0;
  for (uint32_t t = 0; t < seq_count; t++) {
    if (t + LEGENDRE_LOOKAHEAD < seq_count)
      locate_legendre_word(e, seqs, t + LEGENDRE_LOOKAHEAD);
    e.class_seq[tested] = t;
    tested += (*e.probes[t].at >> e.probes[t].bit) & 1;
  }
  return tested;
}

// x = 5^-1 mod p. Returns the number of candidates and, when there are any,
// sets baby_steps and giant_steps for that number.
template <class A>
uint32_t prepare_candidates(engine_state<A> &e, uint64_t x, uint64_t p)
{
  // The tables in locals: the stores into the work arrays below could
  // otherwise make the compiler load them again.
  const sieve_tables &T = *e.tables;
  const sequence *const sequences = T.seqs.seqs;
  const subsequence *const subs = T.split.subs;
  const uint32_t seq_count = T.seqs.count;
  const uint32_t *const moduli = T.legendre.moduli;
  const uint32_t moduli_count = T.legendre.count;

  uint64_t *keys = e.table.hash_keys;
  const uint64_t *pow5 = keys + LADDER_BASE;
  e.five_pow_q = e.ladder_fn(e, keys + LADDER_BASE, BASE, p);

  // Every combined modulus is >= 2^30 and p < 2^62, so each quotient fits in
  // 32 bits; the first modulus is a multiple of 360.
  uint64_t half = p >> 1;
  for (uint32_t j = 0; j < moduli_count; j++)
    e.legendre_residues[j] = (uint32_t)(half % moduli[j]);
  int cls = prime_class[e.legendre_residues[0] % 360];
  uint32_t tested = legendre_pass(e, sequences, seq_count);

  // Entry i of class_seq and class_value is read before the candidates of
  // its sequence are appended at the front of the same arrays; the ones
  // appended so far never reach it (every sequence owns a subsequence).
  uint32_t count = 0;
  if (cls == 0) {
    // gcd(p - 1, 720) = 2: no class test, every subsequence is a candidate.
    for (uint32_t i = 0; i < tested; i++) {
      const sequence &s = sequences[e.class_seq[i]];
      uint64_t v = s.c > 0 ? p - s.k : s.k;  // -c*k mod p; k < p
      for (uint32_t t = s.first_subseq; t <= s.last_subseq; t++)
        append_candidate(e, subs, count, t, v, pow5);
    }
  } else {
    // If p | k*5^n + c then y^n = z with y = x^e and z = (-c*k)^e, e = (p-1)/g:
    // z must be a power of y, and z = y^j forces n = j (mod ord y).
    uint64_t ex = cls > 0 ? p / (uint32_t)cls : p >> -cls;
    uint64_t y = e.powers.powmod(x, ex, p);
    keys[0] = 1;
    keys[1] = y;
    uint32_t r = 1;  // order of y, a divisor of g and so of 720
    while (keys[r] != 1) {
      keys[r + 1] = A::mulmod(keys[r], y, p);
      r++;
    }
    uint32_t slot = divisor_index[r];
    if (r > CLASS_SCAN_MAX)
      build_class_hashtable(e.table, r);

    for (uint32_t i = 0; i < tested; i++) {
      const sequence &s = sequences[e.class_seq[i]];
      e.class_value[i] = s.c > 0 ? p - s.k : s.k;
    }
    if (tested >= 2)
      e.powers.vec_powmod(e.class_value, tested, ex, p);
    else if (tested == 1)
      e.class_value[0] = e.powers.powmod(e.class_value[0], ex, p);

    // The class of each sequence names the head of its list, which names
    // the list: two dependent loads from tables too large for the cache,
    // so each stage is prefetched for every sequence before the next one
    // reads it.
    const uint32_t *heads = T.split.cong_heads[slot];
    const uint32_t *const cong_pool = T.split.cong_pool;
    const size_t D = divisors_720[slot];
    uint32_t found = 0;
    for (uint32_t i = 0; i < tested; i++) {
      uint64_t z = e.class_value[i];
      uint32_t t = e.class_seq[i];
      uint32_t j;
      if (r <= CLASS_SCAN_MAX) {
        keys[r] = z;  // stop mark
        for (j = 0; keys[j] != z; j++) {
        }
        if (j == r)
          continue;
      } else {
        j = class_hashtable_find(e.table, z);
        if (j == HASH_NOT_FOUND)
          continue;
      }
      const uint32_t *head = heads + t * D + j;
      __builtin_prefetch(head);
      e.probes[found++] = candidate_probe{head, t};
    }
    for (uint32_t i = 0; i < found; i++) {
      const uint32_t *list = cong_pool + *e.probes[i].at;
      __builtin_prefetch(list);
      e.probes[i].at = list;
    }
    for (uint32_t i = 0; i < found; i++) {
      const sequence &s = sequences[e.probes[i].bit];
      uint64_t v = s.c > 0 ? p - s.k : s.k;
      for (const uint32_t *list = e.probes[i].at; *list != CONG_END; list++)
        append_candidate(e, subs, count, *list, v, pow5);
    }
  }

  if (count != 0) {
    // The keys -c*k*5^d, all products at once.
    A::vec_mulmod(e.candidate_key, e.candidate_factor, count, p);
    e.baby_steps = e.bsgs_table[count].baby;
    e.giant_steps = e.bsgs_table[count].giant;
  }
  return count;
}

// ---------------------------------------------------------------------------
// The search.

// Fills hash_keys[j] = b^(mmin + j), b = x^Q, for j < baby_steps, as a
// recurrence of stride W (the baby method's width), and builds the table.
// Returns the order of b when it is below baby_steps, else 0.
template <class A>
uint32_t take_baby_steps(engine_state<A> &e, uint64_t x, uint64_t p)
{
  uint64_t *keys = e.table.hash_keys;
  int32_t W = e.baby_method.width;
  uint64_t b = e.powers.powmod(x, e.tables->split.Q, p);
  keys[0] = e.powers.powmod(b, e.tables->split.mmin, p);
  keys[1] = A::mulmod(keys[0], b, p);
  uint64_t b2 = A::mulmod(b, b, p);
  if (W <= 2) {
    A::mul_init(b2);
    e.baby_method.routine(keys, keys + W, (int32_t)e.baby_steps - W);
    A::mul_fini();
  } else {
    A::mul_init(b2);
    A::fill2()(keys, keys + 2, W - 2);
    A::mul_fini();
    uint64_t bW = e.powers.powmod(b2, (uint32_t)W / 2, p);
    A::mul_init(bW);
    e.baby_method.routine(keys, keys + W, (int32_t)e.baby_steps - W);
    A::mul_fini();
  }
  return build_hashtable(e.table, e.baby_steps);
}

// Records every candidate whose key is in the table at giant step i.
template <class A>
void report_giant_step(engine_state<A> &e, uint32_t i, uint32_t count, uint64_t p)
{
  uint32_t base = e.tables->split.mmin + i * e.baby_steps;
  for (uint32_t t = 0; t < count; t++) {
    uint32_t j = hashtable_find(e.table, e.candidate_key[t]);
    if (j != HASH_NOT_FOUND)
      found_hit(e, e.candidate_subseq[t], base + j, p);
  }
}

// Giant steps 1 .. giant_steps - 1: all keys times 5^(Q*baby) in place.
template <class A>
void take_giant_steps(engine_state<A> &e, uint32_t count, uint64_t p)
{
  uint64_t G = e.powers.powmod(e.five_pow_q, e.baby_steps, p);
  A::mul_init(G);
  mulmod_fn giant = e.giant_method.routine;
  uint64_t *keys = e.candidate_key;
  for (uint32_t i = 1; i < e.giant_steps; i++) {
    giant(keys, keys, (int32_t)count);
    if (hashtable_find_any(e.table, keys, count) < count)
      report_giant_step(e, i, count, p);
  }
  A::mul_fini();
}

// Searches one odd prime p < 2^62, p != 5.
template <class A>
void search_prime(engine_state<A> &e, uint64_t p)
{
  e.prime_total++;
  uint64_t x = invmod(BASE, -1, p);
  uint16_t saved_fpu_mode = A::mod_init(p);
  uint32_t count = prepare_candidates(e, x, p);
  if (count != 0) {
    uint32_t J = take_baby_steps(e, x, p);
    e.baby_step_total += e.baby_steps;
    if (J != 0) {
      // b has order J < baby_steps: the table holds its whole cycle, so each
      // key found at j solves m = mmin + j + t*J for every t.
      e.giant_key_total += count;
      const uint32_t mmin = e.tables->split.mmin;
      uint32_t limit = e.baby_steps * e.giant_steps;
      for (uint32_t t = 0; t < count; t++) {
        uint32_t j = hashtable_find(e.table, e.candidate_key[t]);
        if (j == HASH_NOT_FOUND)
          continue;
        for (uint32_t v = j; v < limit; v += J)
          found_hit(e, e.candidate_subseq[t], mmin + v, p);
      }
    } else {
      e.giant_key_total += (uint64_t)count * e.giant_steps;
      if (hashtable_find_any(e.table, e.candidate_key, count) < count)
        report_giant_step(e, 0, count, p);
      if (e.giant_steps > 1)
        take_giant_steps(e, count, p);
    }
  }
  A::mod_fini(saved_fpu_mode);
}
