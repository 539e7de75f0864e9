// The search engine: one body, a template over the arithmetic policy A
// (gen_arith, amd_arith or sse2_arith), instantiated once per build in
// engine_gen.cpp, engine_amd.cpp and engine_sse2.cpp. Everything a search
// touches per prime lives in one engine_state object; only the tables of
// sequences and subsequences are shared globals.
//
// Per prime p: the ladder gives 5^d for every subsequence offset d, the
// Legendre and power-residue class tests pick the candidate subsequences,
// each gets the key -c*k*5^d, and a baby-step giant-step search over
// m = mmin .. mmin + baby*giant - 1 solves key = 5^(-Q*m) for all of them.
#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "common/globals.h"
#include "common/messages.h"
#include "engine/bsgs_plan.h"
#include "engine/hashtable.h"
#include "engine/ladder.h"
#include "engine/legendre.h"
#include "engine/method_choice.h"
#include "engine/prime_sieve.h"
#include "engine/subseq.h"
#include "run/clocks.h"
#include "sequences/factors.h"
#include "sequences/seqs.h"

template <class A>
struct engine_state;

// Fills L[e] = base^e mod p for the exponents the search needs; returns base^Q.
template <class A>
using ladder_routine = uint64_t (*)(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p);

template <class A>
struct engine_state {
  bool engine_ready = false;
  bsgs_entry *bsgs_table = nullptr;  // entries 1 .. subseq_count
  uint32_t max_baby_steps = 0;       // the hashtable is sized for it
  uint32_t baby_steps = 0, giant_steps = 0;  // plan of the prime being searched

  // Candidates of the prime being searched. candidate_key is 64-byte aligned
  // with 15 spare entries, so a vector method may round the count up.
  uint32_t *candidate_subseq = nullptr;
  uint64_t *candidate_key = nullptr;
  // Class-test views into the tails of the candidate arrays: sequence t's
  // entry is read before its candidates are appended, and since every
  // sequence owns a subsequence the appended ones never reach entry t + 1.
  uint32_t *class_seq = nullptr;
  uint64_t *class_value = nullptr;  // 64-byte aligned
  uint32_t *legendre_residues = nullptr;
  uint64_t five_pow_q = 0;

  mulmod_method baby_method{}, giant_method{}, ladder_method{};
  ladder_routine<A> ladder_fn = nullptr;
  uint32_t *ladder = nullptr;  // difference list for ladder_add1
  hashtable table;

  // Work done, for the benchmarks: baby steps taken and keys multiplied and
  // looked up (giant step 0 included), summed over the primes searched.
  uint64_t baby_step_total = 0, giant_key_total = 0;
};

template <class A>
uint64_t run_ladder_dense(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p)
{
  return ladder_dense<A>(L, base, p, e.ladder_method, subseq_Q);
}

template <class A>
uint64_t run_ladder_add1(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p)
{
  return ladder_add1(L, base, p, e.ladder);
}

// ---------------------------------------------------------------------------
// Candidates and keys. Called inside the context of p (inv_p on top).

template <class A>
inline void append_candidate(engine_state<A> &e, uint32_t &count, uint32_t s, uint64_t v, const uint64_t *pow5,
                             uint64_t p)
{
  e.candidate_subseq[count] = s;
  e.candidate_key[count] = mulmod(v, pow5[subsequences[s].d], p);
  count++;
}

// x = 5^-1 mod p. Returns the number of candidates and, when there are any,
// sets baby_steps and giant_steps for that number.
template <class A>
uint32_t prepare_candidates(engine_state<A> &e, uint64_t x, uint64_t p)
{
  uint64_t *keys = e.table.hash_keys;
  const uint64_t *pow5 = keys + LADDER_BASE;
  e.five_pow_q = e.ladder_fn(e, keys + LADDER_BASE, BASE, p);

  // Every combined modulus is >= 2^30 and p < 2^62, so each quotient fits in
  // 32 bits; the first modulus is a multiple of 360.
  uint64_t half = p >> 1;
  for (uint32_t j = 0; j < legendre_moduli_count; j++)
    e.legendre_residues[j] = (uint32_t)(half % legendre_moduli[j]);
  int cls = prime_class[e.legendre_residues[0] % 360];

  uint32_t count = 0;
  if (cls == 0) {
    // gcd(p - 1, 720) = 2: no class test, every subsequence is a candidate.
    for (uint32_t t = 0; t < seq_count; t++) {
      if (!legendre_ok(t, e.legendre_residues))
        continue;
      const sequence &s = sequences[t];
      uint64_t v = s.c > 0 ? p - s.k : s.k;  // -c*k mod p; k < p
      for (uint32_t i = s.first_subseq; i <= s.last_subseq; i++)
        append_candidate(e, count, i, v, pow5, p);
    }
  } else {
    // If p | k*5^n + c then y^n = z with y = x^e and z = (-c*k)^e, e = (p-1)/g:
    // z must be a power of y, and z = y^j forces n = j (mod ord y).
    uint64_t ex = cls > 0 ? p / (uint32_t)cls : p >> -cls;
    uint64_t y = A::powmod(x, ex, p);
    keys[0] = 1;
    keys[1] = y;
    uint32_t r = 1;  // order of y, a divisor of g and so of 720
    while (keys[r] != 1) {
      keys[r + 1] = mulmod(keys[r], y, p);
      r++;
    }
    uint32_t slot = divisor_index[r];
    if (r > 6)
      build_class_hashtable(e.table, r);

    uint32_t tested = 0;
    for (uint32_t t = 0; t < seq_count; t++) {
      if (!legendre_ok(t, e.legendre_residues))
        continue;
      const sequence &s = sequences[t];
      e.class_value[tested] = s.c > 0 ? p - s.k : s.k;
      e.class_seq[tested] = t;
      tested++;
    }
    if (tested >= 2)
      A::vec_powmod(e.class_value, tested, ex, p);
    else if (tested == 1)
      e.class_value[0] = A::powmod(e.class_value[0], ex, p);

    for (uint32_t i = 0; i < tested; i++) {
      uint64_t z = e.class_value[i];
      uint32_t t = e.class_seq[i];
      uint32_t j;
      if (r <= 6) {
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
      const sequence &s = sequences[t];
      const uint32_t *list = s.cong[slot][j];
      if (list == nullptr)
        continue;
      uint64_t v = s.c > 0 ? p - s.k : s.k;
      for (; *list != CONG_END; list++)
        append_candidate(e, count, *list, v, pow5, p);
    }
  }

  if (count != 0) {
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
  uint64_t b = A::powmod(x, subseq_Q, p);
  keys[0] = A::powmod(b, mmin, p);
  keys[1] = mulmod(keys[0], b, p);
  uint64_t b2 = mulmod(b, b, p);
  if (W <= 2) {
    A::mul_init(b2);
    e.baby_method.routine(keys, keys + W, (int32_t)e.baby_steps - W);
    mul_fini();
  } else {
    A::mul_init(b2);
    A::fill2()(keys, keys + 2, W - 2);
    mul_fini();
    uint64_t bW = A::powmod(b2, (uint32_t)W / 2, p);
    A::mul_init(bW);
    e.baby_method.routine(keys, keys + W, (int32_t)e.baby_steps - W);
    mul_fini();
  }
  return build_hashtable(e.table, e.baby_steps);
}

// Reports every candidate whose key is in the table at giant step i.
template <class A>
void report_giant_step(engine_state<A> &e, uint32_t i, uint32_t count, uint64_t p)
{
  uint32_t base = mmin + i * e.baby_steps;
  for (uint32_t t = 0; t < count; t++) {
    uint32_t j = hashtable_find(e.table, e.candidate_key[t]);
    if (j != HASH_NOT_FOUND)
      report_factor(e.candidate_subseq[t], base + j, p);
  }
}

// Giant steps 1 .. giant_steps - 1: all keys times 5^(Q*baby) in place.
template <class A>
void take_giant_steps(engine_state<A> &e, uint32_t count, uint64_t p)
{
  uint64_t G = A::powmod(e.five_pow_q, e.baby_steps, p);
  A::mul_init(G);
  mulmod_fn giant = e.giant_method.routine;
  uint64_t *keys = e.candidate_key;
  for (uint32_t i = 1; i < e.giant_steps; i++) {
    giant(keys, keys, (int32_t)count);
    if (hashtable_find_any(e.table, keys, count) < count)
      report_giant_step(e, i, count, p);
  }
  mul_fini();
}

// Searches one odd prime p < 2^62, p != 5.
template <class A>
void search_prime(engine_state<A> &e, uint64_t p)
{
  uint64_t x = invmod(BASE, -1, p);
  saved_fpu_mode = A::mod_init(p);
  uint32_t count = prepare_candidates(e, x, p);
  if (count != 0) {
    uint32_t J = take_baby_steps(e, x, p);
    e.baby_step_total += e.baby_steps;
    if (J != 0) {
      // b has order J < baby_steps: the table holds its whole cycle, so each
      // key found at j solves m = mmin + j + t*J for every t.
      e.giant_key_total += count;
      uint32_t limit = e.baby_steps * e.giant_steps;
      for (uint32_t t = 0; t < count; t++) {
        uint32_t j = hashtable_find(e.table, e.candidate_key[t]);
        if (j == HASH_NOT_FOUND)
          continue;
        for (uint32_t v = j; v < limit; v += J)
          report_factor(e.candidate_subseq[t], mmin + v, p);
      }
    } else {
      e.giant_key_total += (uint64_t)count * e.giant_steps;
      if (hashtable_find_any(e.table, e.candidate_key, count) < count)
        report_giant_step(e, 0, count, p);
      if (e.giant_steps > 1)
        take_giant_steps(e, count, p);
    }
  }
  mod_fini(saved_fpu_mode);
}

// ---------------------------------------------------------------------------
// Method timing: each operation is run with every method of the build's
// table on the ten timing moduli, and the method with the smallest of its
// ten cycle counts is kept.

constexpr uint32_t MAX_TIMED_METHODS = 16;

enum { BABY_OP, GIANT_OP, LADDER_OP };

// The table entry named exactly `name'; an unknown name ends the run.
template <class A>
const mulmod_method &named_method(const char *name, int op)
{
  int32_t i = find_method(A::methods(), A::method_count(), name);
  if (i < 0) {
    if (op == BABY_OP)
      error("Unknown baby step method `%s'.", name);
    if (op == GIANT_OP)
      error("Unknown giant step method `%s'.", name);
    error("Unknown ladder method `%s'.", name);
  }
  return A::methods()[i];
}

template <class A>
void print_best_times(int op, const uint64_t *best, uint32_t n)
{
  for (uint32_t i = 0; i < n; i++) {
    const char *name = A::methods()[i].name;
    if (op == BABY_OP)
      report(1, "Best time for baby step method %s: %" PRIu64 ".", name, best[i]);
    else if (op == GIANT_OP)
      report(1, "Best time for giant step method %s: %" PRIu64 ".", name, best[i]);
    else
      report(1, "Best time for ladder method %s: %" PRIu64 ".", name, best[i]);
  }
}

// Runs `measure` once in the context of every timing modulus p, with
// b = 5^-1 mod p, after the untimed `prepare`; returns the smallest cycle
// count of the ten.
template <class A, class Prepare, class Measure>
uint64_t best_cycles(Prepare prepare, Measure measure)
{
  uint64_t best = UINT64_MAX;
  for (int k = 0; k < TIMING_MODULUS_COUNT; k++) {
    uint64_t p = timing_moduli[k];
    uint64_t b = invmod(BASE, -1, p);
    saved_fpu_mode = A::mod_init(p);
    prepare(b, p);
    uint64_t t0 = read_cycles();
    measure(b, p);
    uint64_t t1 = read_cycles();
    mod_fini(saved_fpu_mode);
    if (t1 - t0 < best)
      best = t1 - t0;
  }
  return best;
}

template <class A>
void choose_methods(engine_state<A> &e, int v)
{
  const mulmod_method *methods = A::methods();
  uint32_t T = A::method_count();
  uint32_t s0 = (subseq_count + 1) / 2;
  uint64_t best[MAX_TIMED_METHODS + 1];
  timing_methods = 1;

  if (baby_method_name != nullptr) {
    e.baby_method = named_method<A>(baby_method_name, BABY_OP);
  } else {
    e.baby_steps = e.bsgs_table[s0].baby;
    for (uint32_t i = 0; i < T; i++) {
      e.baby_method = methods[i];
      best[i] = best_cycles<A>([](uint64_t, uint64_t) {}, [&](uint64_t b, uint64_t p) { take_baby_steps(e, b, p); });
    }
    if (v >= 2)
      print_best_times<A>(BABY_OP, best, T);
    e.baby_method = methods[fastest_method(best, T)];
  }

  if (giant_method_name != nullptr) {
    e.giant_method = named_method<A>(giant_method_name, GIANT_OP);
  } else {
    e.baby_steps = e.bsgs_table[s0].baby;
    e.giant_steps = e.bsgs_table[s0].giant < 2 ? 2 : e.bsgs_table[s0].giant;
    // Keys and multiplier like a real prime's: the keys 23^(t+1) are
    // distinct, non-zero and reduced modulo each p; the baby steps fill the
    // table the giant steps look up.
    auto prepare = [&](uint64_t b, uint64_t p) {
      e.five_pow_q = A::powmod(BASE, subseq_Q, p);
      e.candidate_key[0] = 23;
      for (uint32_t t = 1; t < s0; t++)
        e.candidate_key[t] = mulmod(e.candidate_key[t - 1], 23, p);
      take_baby_steps(e, b, p);
    };
    for (uint32_t i = 0; i < T; i++) {
      e.giant_method = methods[i];
      best[i] = best_cycles<A>(prepare, [&](uint64_t, uint64_t p) { take_giant_steps(e, s0, p); });
    }
    if (v >= 2)
      print_best_times<A>(GIANT_OP, best, T);
    e.giant_method = methods[fastest_method(best, T)];
  }

  free(e.ladder);
  e.ladder = make_ladder(1.0);

  if (ladder_method_name != nullptr) {
    if (strcmp(ladder_method_name, "add/1") == 0) {
      e.ladder_fn = run_ladder_add1<A>;
    } else {
      e.ladder_method = named_method<A>(ladder_method_name, LADDER_OP);
      e.ladder_fn = run_ladder_dense<A>;
    }
  } else {
    for (uint32_t i = 0; i <= T; i++)
      best[i] = UINT64_MAX;
    uint64_t *L = e.table.hash_keys + LADDER_BASE;
    for (int k = 0; k < TIMING_MODULUS_COUNT; k++) {
      uint64_t p = timing_moduli[k];
      saved_fpu_mode = A::mod_init(p);
      uint64_t b = (p + 1) / 2;
      for (uint32_t i = 0; i < T; i++) {
        e.ladder_method = methods[i];
        uint64_t t0 = read_cycles();
        run_ladder_dense(e, L, b, p);
        uint64_t t1 = read_cycles();
        if (t1 - t0 < best[i])
          best[i] = t1 - t0;
      }
      uint64_t t0 = read_cycles();
      run_ladder_add1(e, L, b, p);
      uint64_t t1 = read_cycles();
      if (t1 - t0 < best[T])
        best[T] = t1 - t0;
      mod_fini(saved_fpu_mode);
    }
    if (v >= 2) {
      print_best_times<A>(LADDER_OP, best, T);
      report(1, "Best time for ladder method add/1: %" PRIu64 ".", best[T]);
    }
    uint32_t i = fastest_method(best, T + 1);  // add/1 last: it loses ties
    if (i == T) {
      e.ladder_fn = run_ladder_add1<A>;
    } else {
      e.ladder_method = methods[i];
      e.ladder_fn = run_ladder_dense<A>;
    }
  }

  if (v >= 1)
    report(1, "Baby step method %s, giant step method %s, ladder method %s.", e.baby_method.name,
           e.giant_method.name, e.ladder_fn == run_ladder_add1<A> ? "add/1" : e.ladder_method.name);
  timing_methods = 0;
}

// ---------------------------------------------------------------------------
// Sieve entry of one build.

// Plan, work arrays, hashtable and method choice: once per process, kept
// for every later range of a work file.
template <class A>
void setup_engine(engine_state<A> &e)
{
  static_assert(sizeof(bsgs_entry) == 8);
  uint32_t M = mmax - mmin + 1;
  e.bsgs_table = (bsgs_entry *)checked_malloc(((size_t)subseq_count + 1) * sizeof(bsgs_entry));
  e.bsgs_table[0] = bsgs_entry{0, 0};
  e.max_baby_steps = make_bsgs_plan(e.bsgs_table, subseq_count, M);

  e.candidate_subseq = (uint32_t *)checked_malloc((size_t)subseq_count * sizeof(uint32_t));
  memset(e.candidate_subseq, 0, (size_t)subseq_count * sizeof(uint32_t));
  size_t key_bytes = (size_t)subseq_count * 8 + 120;
  e.candidate_key = (uint64_t *)checked_memalign(64, key_bytes);
  memset(e.candidate_key, 0, key_bytes);
  e.class_seq = e.candidate_subseq + (subseq_count - seq_count);
  e.class_value = e.candidate_key + ((subseq_count - seq_count + 7) & ~7u);
  e.legendre_residues = (uint32_t *)checked_malloc((size_t)legendre_moduli_count * sizeof(uint32_t));

  init_hashtable(e.table, e.max_baby_steps);
  choose_methods(e, 0);  // a silent first round warms the caches up
  choose_methods(e, verbose);
  fit_bsgs_plan(e.bsgs_table, subseq_count, M, (uint32_t)e.baby_method.width, e.max_baby_steps);
  if (verbose > 1)
    report(1, "BSGS range: %u*%u - %u*%u.", e.bsgs_table[1].baby, e.bsgs_table[1].giant,
           e.bsgs_table[subseq_count].baby, e.bsgs_table[subseq_count].giant);
  e.engine_ready = true;
}

// Sieves pmin .. pmax; search is the build's callback forwarding to e.
template <class A>
void run_sieve(engine_state<A> &e, prime_callback search)
{
  if (!e.engine_ready)
    setup_engine(e);
  init_prime_sieve(pmax);
  start_report();
  prime_sieve(pmin, pmax, search);
  stop_report("range is complete", pmax);
  fini_prime_sieve();
}

template <class A>
void release_engine(engine_state<A> &e)
{
  if (!e.engine_ready)
    return;
  free(e.ladder);
  e.ladder = nullptr;
  free_hashtable(e.table);
  free(e.legendre_residues);
  free_aligned(e.candidate_key);
  free(e.candidate_subseq);
  free(e.bsgs_table);
  e.legendre_residues = nullptr;
  e.candidate_key = nullptr;
  e.candidate_subseq = nullptr;
  e.class_seq = nullptr;
  e.class_value = nullptr;
  e.bsgs_table = nullptr;
  e.engine_ready = false;
}

// The three builds (engine_gen.cpp, engine_amd.cpp, engine_sse2.cpp).
extern engine_state<gen_arith> gen_engine;
extern engine_state<amd_arith> amd_engine;
extern engine_state<sse2_arith> sse2_engine;
void sieve_gen();
void sieve_amd();
void sieve_sse2();
void free_sieve_gen();
void free_sieve_amd();
void free_sieve_sse2();
