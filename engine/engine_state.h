// The state of one search engine: one body, a template over the arithmetic
// policy A (gen_arith, amd_arith or sse2_arith), instantiated once per build.
// The plan and the chosen methods are made once and shared read-only by every
// worker of a build; everything a search writes per prime (hashtable,
// candidate arrays, hit list) belongs to one worker's engine_state.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "engine/bsgs_plan.h"
#include "engine/hashtable.h"
#include "engine/ladder.h"
#include "engine/report.h"
#include "engine/subseq.h"
#include "engine/tables.h"

template <class A>
struct engine_state;

// The power routines of the search (scalar, and the element-wise one of the
// class test): the build's own, or another build's that runs in its context
// and is faster here, as the start-up timing finds. X of vec_powmod must have
// room for, and readable values in, n rounded up to `step'.
struct power_form {
  const char *name;
  uint64_t (*powmod)(uint64_t a, uint64_t e, uint64_t p);
  void (*vec_powmod)(uint64_t *X, uint32_t n, uint64_t e, uint64_t p);
  uint32_t step;
};

template <class A>
constexpr power_form power_form_of(const char *name)
{
  return power_form{name, A::powmod, A::vec_powmod, A::vec_powmod_step};
}

// Scratch of the candidate selection, one per sequence: a table word and
// the bit to test in it, or a list head or list and the sequence it is for.
struct candidate_probe {
  const uint32_t *at;
  uint32_t bit;
};

// Fills L[e] = base^e mod p for the exponents the search needs; returns base^Q.
template <class A>
using ladder_routine = uint64_t (*)(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p);

// Cache-line aligned: the workers' states lie side by side, and each writes
// its own per prime.
template <class A>
struct alignas(64) engine_state {
  bool engine_ready = false;
  // The tables of the sieve file the plan was made for, read-only.
  const sieve_tables *tables = nullptr;
  // The plan: made by the build's own state and borrowed by its workers.
  bool owns_plan = true;
  bsgs_entry *bsgs_table = nullptr;  // entries 1 .. subseq_count
  uint32_t max_baby_steps = 0;       // the hashtable is sized for it
  // A baby step's cost against a giant step's per key, in
  // BSGS_BALANCE_ONE-ths, from the start-up timing (equal when not timed).
  uint32_t step_balance = BSGS_BALANCE_ONE;
  uint32_t baby_steps = 0, giant_steps = 0;  // plan of the prime being searched

  // Candidates of the prime being searched. candidate_key is 64-byte aligned
  // with 15 spare entries, so a vector method may round the count up.
  uint32_t *candidate_subseq = nullptr;
  uint64_t *candidate_key = nullptr;
  uint64_t *candidate_factor = nullptr;  // -c*k of each candidate's sequence
  // Class-test views into the tails of the candidate arrays: sequence t's
  // entry is read before its candidates are appended, and since every
  // sequence owns a subsequence the appended ones never reach entry t + 1.
  uint32_t *class_seq = nullptr;
  uint64_t *class_value = nullptr;  // 64-byte aligned
  uint32_t *legendre_residues = nullptr;
  candidate_probe *probes = nullptr;  // seq_count entries
  uint64_t five_pow_q = 0;

  mulmod_method baby_method{}, giant_method{}, ladder_method{};
  power_form powers = power_form_of<A>("");
  ladder_routine<A> ladder_fn = nullptr;
  uint32_t *ladder = nullptr;  // difference list for ladder_add1
  hashtable table;

  // Hits go to *hits: own_hits, or the block a worker is searching. While
  // the methods are timed (timing set) hits are not recorded at all.
  hit_list own_hits;
  hit_list *hits = &own_hits;
  bool timing = false;

  // Work done, for the benchmarks: primes searched, baby steps taken and keys
  // multiplied and looked up (giant step 0 included).
  uint64_t prime_total = 0, baby_step_total = 0, giant_key_total = 0;
};

template <class A>
uint64_t run_ladder_dense(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p)
{
  return ladder_dense<A>(L, base, p, e.ladder_method, e.tables->split.Q);
}

template <class A>
uint64_t run_ladder_add1(const engine_state<A> &e, uint64_t *L, uint64_t base, uint64_t p)
{
  return ladder_add1<typename A::scalar>(L, base, p, e.ladder);
}
