// Method timing: each operation of the search is run with every method of
// the build's table on the ten timing moduli, and the method with the
// smallest of its ten cycle counts is kept. Runs once per process, on the
// build's own engine state, before any worker starts, after the start-up
// check of method_check.h: a method that gave a wrong result there is not
// timed.
#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "engine/engine_state.h"
#include "engine/method_check.h"
#include "engine/method_choice.h"
#include "engine/search.h"

constexpr uint32_t MAX_TIMED_METHODS = 16;
static_assert(MAX_TIMED_METHODS <= MAX_CHECKED);

enum { BABY_OP, GIANT_OP, LADDER_OP };

// Whether the build's table has every method the job names (the ladder's
// "add/1" aside); false, with the error in err, for one it lacks. The
// command line refuses such names before any work; this keeps the engine
// from taking one it was handed otherwise.
template <class A>
bool known_method_names(const method_names &names, run_error &err)
{
  const struct {
    const char *name, *what;
  } named[] = {{names.baby, "baby step"}, {names.giant, "giant step"}, {names.ladder, "ladder"}};
  for (const auto &m : named)
    if (m.name != nullptr && !(m.what[0] == 'l' && strcmp(m.name, "add/1") == 0) &&
        find_method(A::methods(), A::method_count(), m.name) < 0) {
      set_error(err, "Unknown %s method `%s'.", m.what, m.name);
      return false;
    }
  return true;
}

// The table entry named exactly `name' (known_method_names has found it).
template <class A>
const mulmod_method &named_method(const char *name, int)
{
  int32_t i = find_method(A::methods(), A::method_count(), name);
  return A::methods()[i < 0 ? 0 : i];
}

// The figures of the methods that were timed: not those the check left out.
template <class A>
void print_best_times(int op, const uint64_t *best, uint32_t n, const method_check &check)
{
  for (uint32_t i = 0; i < n; i++) {
    if (check.method_wrong(i))
      continue;
    const char *name = A::methods()[i].name;
    if (op == BABY_OP)
      report(1, "Best time for baby step method %s: %" PRIu64 ".", name, best[i]);
    else if (op == GIANT_OP)
      report(1, "Best time for giant step method %s: %" PRIu64 ".", name, best[i]);
    else
      report(1, "Best time for ladder method %s: %" PRIu64 ".", name, best[i]);
  }
}

// Runs `measure` TIMING_REPEATS times in the context of every timing
// modulus p, with b = 5^-1 mod p, each time after the untimed `prepare`;
// returns the smallest cycle count. Each count covers TIMING_RUNS runs.
template <class A, class Prepare, class Measure>
uint64_t best_cycles(Prepare prepare, Measure measure)
{
  uint64_t best = UINT64_MAX;
  for (int k = 0; k < TIMING_MODULUS_COUNT; k++) {
    uint64_t p = A::timing_table()[k];
    uint64_t b = invmod(BASE, -1, p);
    uint16_t saved_fpu_mode = A::mod_init(p);
    for (int repeat = 0; repeat < TIMING_REPEATS; repeat++) {
      prepare(b, p);
      uint64_t t0 = read_cycles();
      for (int run = 0; run < TIMING_RUNS; run++)
        measure(b, p);
      uint64_t t1 = read_cycles();
      if (t1 - t0 < best)
        best = t1 - t0;
    }
    A::mod_fini(saved_fpu_mode);
  }
  return best;
}

// The power routines each build may use: its own first (it wins ties), then
// those of the build it extends and so on, which run in its context as well.
constexpr uint32_t MAX_POWER_FORMS = 3;
template <class A>
constexpr uint32_t power_chain_length()
{
  if constexpr (std::is_void_v<typename A::extends>)
    return 1;
  else
    return 1 + power_chain_length<typename A::extends>();
}
template <class A>
constexpr uint32_t power_candidates(power_form *out)
{
  static_assert(power_chain_length<A>() <= MAX_POWER_FORMS);
  out[0] = power_form_of<A>(A::name);
  if constexpr (std::is_void_v<typename A::extends>)
    return 1;
  else
    return 1 + power_candidates<typename A::extends>(out + 1);
}

// The start-up check (method_check.h) of the build's methods and of the
// power routines it may use; false, with the error in err, when something
// that nothing replaces gave a wrong result.
template <class A>
bool check_methods(const method_names &names, method_check &check, run_error &err)
{
  power_form forms[MAX_POWER_FORMS];
  uint32_t n = power_candidates<A>(forms);
  return check_arithmetic<A>(names, forms, n, check, err);
}

// The class test raises about half of the sequences to an exponent near p/g
// for every prime: timed like that, on distinct residues. With every method
// named on the command line nothing is timed, and the build's own routines
// are used (or, where the check found them wrong, the first right ones).
template <class A>
void choose_powers(engine_state<A> &e, const method_names &names, const method_check &check, int v)
{
  power_form forms[MAX_POWER_FORMS];
  uint32_t n = power_candidates<A>(forms);
  bool all_named = names.baby != nullptr && names.giant != nullptr && names.ladder != nullptr;
  uint32_t right = 0;
  while (check.power_wrong(right))
    right++;
  if (n - right > 1 && !all_named) {
    uint64_t best[MAX_POWER_FORMS];
    const uint32_t seq_count = e.tables->seqs.count;
    uint32_t count = seq_count / 2 < 2 ? 2 : seq_count / 2;
    uint64_t *X = e.class_value;
    for (uint32_t i = 0; i < n; i++) {
      const power_form &f = forms[i];
      best[i] = UINT64_MAX;
      if (check.power_wrong(i))
        continue;
      best[i] = best_cycles<A>(
          [&](uint64_t, uint64_t p) {
            X[0] = 23;
            for (uint32_t t = 1; t < count; t++)
              X[t] = A::mulmod(X[t - 1], 23, p);
          },
          [&](uint64_t, uint64_t p) { f.vec_powmod(X, count, p >> 2, p); });
    }
    if (v >= 2)
      for (uint32_t i = 0; i < n; i++)
        if (!check.power_wrong(i))
          report(1, "Best time for class test power method %s: %" PRIu64 ".", forms[i].name, best[i]);
    e.powers = forms[fastest_method(best, n)];
  } else {
    e.powers = forms[right];
  }
  if (v >= 1)
    report(1, "Class test power method %s.", e.powers.name);
}

// The methods and power routines of the search: named, or timed among those
// the start-up check found right.
template <class A>
void choose_methods(engine_state<A> &e, const method_names &names, const method_check &check, int v)
{
  const mulmod_method *methods = A::methods();
  uint32_t T = A::method_count();
  uint32_t s0 = (e.tables->split.count + 1) / 2;
  uint64_t best[MAX_TIMED_METHODS + 1];
  // The figures of the chosen methods, for the balance of the plan.
  uint64_t baby_cycles = 0, baby_steps = 0, giant_cycles = 0, giant_keys = 0;
  e.timing = true;
  choose_powers(e, names, check, v);

  if (names.baby != nullptr) {
    e.baby_method = named_method<A>(names.baby, BABY_OP);
  } else {
    e.baby_steps = e.bsgs_table[s0].baby;
    for (uint32_t i = 0; i < T; i++) {
      e.baby_method = methods[i];
      best[i] = check.method_wrong(i) ? UINT64_MAX
                                      : best_cycles<A>([](uint64_t, uint64_t) {},
                                                       [&](uint64_t b, uint64_t p) { take_baby_steps(e, b, p); });
    }
    if (v >= 2)
      print_best_times<A>(BABY_OP, best, T, check);
    uint32_t chosen = fastest_method(best, T);
    e.baby_method = methods[chosen];
    baby_cycles = best[chosen];
    baby_steps = e.baby_steps;
  }

  if (names.giant != nullptr) {
    e.giant_method = named_method<A>(names.giant, GIANT_OP);
  } else {
    e.baby_steps = e.bsgs_table[s0].baby;
    e.giant_steps = e.bsgs_table[s0].giant < 2 ? 2 : e.bsgs_table[s0].giant;
    // Keys and multiplier like a real prime's: the keys 23^(t+1) are
    // distinct, non-zero and reduced modulo each p; the baby steps fill the
    // table the giant steps look up.
    auto prepare = [&](uint64_t b, uint64_t p) {
      e.five_pow_q = e.powers.powmod(BASE, e.tables->split.Q, p);
      e.candidate_key[0] = 23;
      for (uint32_t t = 1; t < s0; t++)
        e.candidate_key[t] = A::mulmod(e.candidate_key[t - 1], 23, p);
      take_baby_steps(e, b, p);
    };
    for (uint32_t i = 0; i < T; i++) {
      e.giant_method = methods[i];
      best[i] = check.method_wrong(i) ? UINT64_MAX
                                      : best_cycles<A>(prepare, [&](uint64_t, uint64_t p) { take_giant_steps(e, s0, p); });
    }
    if (v >= 2)
      print_best_times<A>(GIANT_OP, best, T, check);
    uint32_t chosen = fastest_method(best, T);
    e.giant_method = methods[chosen];
    giant_cycles = best[chosen];
    giant_keys = (uint64_t)(e.giant_steps - 1) * s0;  // giant step 0 takes no product
  }
  // A named method is not timed: the plan then weighs both steps alike, as
  // it does when no method of a table had a figure.
  if (baby_cycles == UINT64_MAX || giant_cycles == UINT64_MAX)
    baby_cycles = giant_cycles = 0;
  e.step_balance = step_balance(baby_cycles, baby_steps, giant_cycles, giant_keys);

  // The ladder itself (e.ladder) is the set-up's, made before the timing.
  if (names.ladder != nullptr) {
    if (strcmp(names.ladder, "add/1") == 0) {
      e.ladder_fn = run_ladder_add1<A>;
    } else {
      e.ladder_method = named_method<A>(names.ladder, LADDER_OP);
      e.ladder_fn = run_ladder_dense<A>;
    }
  } else {
    for (uint32_t i = 0; i <= T; i++)
      best[i] = UINT64_MAX;
    uint64_t *L = e.table.hash_keys + LADDER_BASE;
    for (int k = 0; k < TIMING_MODULUS_COUNT; k++) {
      uint64_t p = A::timing_table()[k];
      uint16_t saved_fpu_mode = A::mod_init(p);
      uint64_t b = (p + 1) / 2;
      for (int repeat = 0; repeat < TIMING_REPEATS; repeat++) {
        for (uint32_t i = 0; i < T; i++) {
          if (check.method_wrong(i))
            continue;
          e.ladder_method = methods[i];
          uint64_t t0 = read_cycles();
          for (int run = 0; run < TIMING_RUNS; run++)
            run_ladder_dense(e, L, b, p);
          uint64_t t1 = read_cycles();
          if (t1 - t0 < best[i])
            best[i] = t1 - t0;
        }
        uint64_t t0 = read_cycles();
        for (int run = 0; run < TIMING_RUNS; run++)
          run_ladder_add1(e, L, b, p);
        uint64_t t1 = read_cycles();
        if (t1 - t0 < best[T])
          best[T] = t1 - t0;
      }
      A::mod_fini(saved_fpu_mode);
    }
    if (v >= 2) {
      print_best_times<A>(LADDER_OP, best, T, check);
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
  if (v >= 2 && baby_cycles != 0 && giant_cycles != 0)
    report(1, "A baby step costs %.2f giant-step keys: baby and giant steps balanced at %u/%u.",
           (double)baby_cycles / baby_steps / ((double)giant_cycles / giant_keys), e.step_balance, BSGS_BALANCE_ONE);
  e.timing = false;
}
