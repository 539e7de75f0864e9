// The start-up check of the arithmetic: before the timing, each multiply-mod
// method of the build's table, its two-wide start, each power routine the
// timing may choose and the build's key products run on the timing data
// (every timing modulus p, the multiplier 5^-1 mod p, the keys 23^(t+1)) and
// are compared with exact products by integer multiplication and division.
// A method or power routine that differs is not used: a warning names it and
// the timing leaves it out. What nothing replaces (a method named on the
// command line, the two-wide start, the key products, the last power
// routine) fails the range before any prime is searched. This guards a code
// path that no test here could run as much as a faulty or overclocked
// processor.
#pragma once
#include <cassert>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arith/arith.h"
#include "arith/mulmod_methods.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "engine/engine_state.h"
#include "engine/method_choice.h"

// What the check found: bit i of wrong_methods stands for A::methods()[i],
// bit i of wrong_powers for the i-th power routine the build may use.
struct method_check {
  uint32_t wrong_methods = 0, wrong_powers = 0;
  bool method_wrong(uint32_t i) const { return (wrong_methods >> i & 1) != 0; }
  bool power_wrong(uint32_t i) const { return (wrong_powers >> i & 1) != 0; }
};
constexpr uint32_t MAX_CHECKED = 32;  // bits of the masks

// a*b mod p for a, b < p, by integer multiplication and division: on
// x86-64 the 128-by-64-bit divq (its quotient, below p, fits), elsewhere the
// compiler's 128-bit remainder.
inline uint64_t exact_mulmod(uint64_t a, uint64_t b, uint64_t p)
{
#if defined(__x86_64__)
  uint64_t lo, hi, q, r;
  __asm__("mulq %3" : "=a"(lo), "=d"(hi) : "a"(a), "rm"(b) : "cc");
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(p) : "cc");
  (void)q;
  return r;
#else
  return (uint64_t)((unsigned __int128)a * b % p);
#endif
}

inline uint64_t exact_powmod(uint64_t a, uint64_t e, uint64_t p)
{
  uint64_t r = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1)
      r = exact_mulmod(r, a, p);
    a = exact_mulmod(a, a, p);
  }
  return r;
}

// The option that leaves a code path for another, or nullptr where there is
// none to leave it for.
inline const char *option_leaving(int code_path)
{
  switch (code_path) {
  case CODE_PATH_AVX512:
  case CODE_PATH_AVX512W:
    return "--no-avx512";
  case CODE_PATH_AVX2:
    return "--no-avx2";
  case CODE_PATH_SSE2:
    return "--no-sse2";
  case CODE_PATH_AMD:
    return "--intel";
  default:
    return nullptr;
  }
}

// The timing data of one modulus and the exact results the check compares
// with. A routine may process its count rounded up to its step (64 at most)
// and the recurrence writes past the start by its width: CHECK_SLACK spare
// entries, residues too, take both.
constexpr int32_t CHECK_SLACK = 128;
constexpr int32_t CHECK_KEYS = METHOD_CHECK_VALUES + CHECK_SLACK;
constexpr int CHECK_WIDTHS = 7;  // widths 1, 2, 4, ... 64

struct check_data {
  uint64_t p = 0, b = 0;
  // 23^(t+1) mod p for t < METHOD_CHECK_VALUES, then the same again.
  alignas(64) uint64_t keys[CHECK_KEYS];
  alignas(64) uint64_t times_b[METHOD_CHECK_VALUES];  // keys[t]*b mod p
  // The recurrence x[t + w] = x[t]*b from x[t] = keys[t], t < w, for each
  // width w = 2^i made so far.
  alignas(64) uint64_t chain[CHECK_WIDTHS][METHOD_CHECK_VALUES];
  bool chain_made[CHECK_WIDTHS] = {};
  alignas(64) uint64_t x[CHECK_KEYS];  // what a routine wrote
};

// The data of modulus p, with b = 5^-1 mod p as the timing's.
inline void make_check_data(check_data &d, uint64_t p)
{
  const int32_t n = METHOD_CHECK_VALUES;
  d.p = p;
  d.b = invmod(BASE, -1, p);
  d.keys[0] = 23 % p;
  for (int32_t t = 1; t < CHECK_KEYS; t++)
    d.keys[t] = t < n ? exact_mulmod(d.keys[t - 1], 23, p) : d.keys[t - n];
  for (int32_t t = 0; t < n; t++)
    d.times_b[t] = exact_mulmod(d.keys[t], d.b, p);
  for (bool &made : d.chain_made)
    made = false;
}

// x[t] = keys[t mod w]*b^(t div w): keys[t] and times_b[t - w] in the first
// two rounds.
inline const uint64_t *check_chain(check_data &d, int32_t w)
{
  int i = 0;
  while ((1 << i) < w)
    i++;
  if (!d.chain_made[i]) {
    uint64_t *c = d.chain[i];
    for (int32_t t = 0; t < METHOD_CHECK_VALUES; t++)
      c[t] = t < w ? d.keys[t] : t < 2 * w ? d.times_b[t - w] : exact_mulmod(c[t - w], d.b, d.p);
    d.chain_made[i] = true;
  }
  return d.chain[i];
}

// Whether routine, of width w (a power of two up to 64), gives the exact
// products by b in place and, with recurrence, as the recurrence dst = src
// + w as well. Needs the context of p with the multiplier b.
inline bool routine_exact(mulmod_fn routine, int32_t w, check_data &d, bool recurrence)
{
  assert(w >= 1 && w <= 1 << (CHECK_WIDTHS - 1) && (w & (w - 1)) == 0);
  const int32_t n = METHOD_CHECK_VALUES;
  memcpy(d.x, d.keys, sizeof d.x);
  routine(d.x, d.x, n);
  if (memcmp(d.x, d.times_b, sizeof d.times_b) != 0)
    return false;
  if (!recurrence)
    return true;
  memcpy(d.x, d.keys, sizeof d.x);
  routine(d.x, d.x + w, n - w);
  return memcmp(d.x, check_chain(d, w), sizeof d.times_b) == 0;
}

// Whether a power routine gives the exact powers 23^((t+1)e) of the keys
// 23^(t+1), element-wise and for one of them alone. The exponent e = p/2^40
// (11 bits for the timing moduli) takes every kernel through its squares
// and its products as a longer one would, at a part of the cost.
// Needs the context of p; x has room for the values rounded up to the
// routine's step (4 at most).
inline bool powers_exact(const power_form &f, uint64_t p)
{
  const uint64_t e = p >> 40;
  uint64_t keys[POWER_CHECK_VALUES + 8], x[POWER_CHECK_VALUES + 8], powers[POWER_CHECK_VALUES];
  uint64_t g = exact_powmod(23 % p, e, p);
  keys[0] = 23 % p;
  powers[0] = g;
  for (uint32_t t = 1; t < POWER_CHECK_VALUES + 8; t++)
    keys[t] = exact_mulmod(keys[t - 1], 23, p);
  for (uint32_t t = 1; t < POWER_CHECK_VALUES; t++)
    powers[t] = exact_mulmod(powers[t - 1], g, p);
  if (f.powmod(keys[1], e, p) != powers[1])
    return false;
  memcpy(x, keys, sizeof x);
  f.vec_powmod(x, POWER_CHECK_VALUES, e, p);
  return memcmp(x, powers, sizeof powers) == 0;
}

// Whether the key products X[t]*Y[t] are exact, with X the keys and Y the
// keys times b. Needs the context of p.
template <class A>
bool keys_exact(check_data &d)
{
  memcpy(d.x, d.keys, sizeof d.x);
  uint64_t y[CHECK_KEYS];
  memcpy(y, d.times_b, sizeof d.times_b);
  memcpy(y + METHOD_CHECK_VALUES, d.keys, sizeof y - sizeof d.times_b);
  A::vec_mulmod(d.x, y, METHOD_CHECK_VALUES, d.p);
  for (int32_t t = 0; t < METHOD_CHECK_VALUES; t++)
    if (d.x[t] != exact_mulmod(d.keys[t], d.times_b[t], d.p))
      return false;
  return true;
}

// Sets the error of something the run cannot do without.
template <class A>
void fail_check(run_error &err, const char *what, uint64_t p)
{
  const char *option = option_leaving(A::code_path);
  if (option != nullptr)
    set_error(err, "%s gave a wrong result for p=%" PRIu64 ": run with %s.", what, p, option);
  else
    set_error(err, "%s gave a wrong result for p=%" PRIu64 ": this processor computes it wrongly.", what, p);
}

// The power routines in their order, each on every timing modulus; with
// every method named only until one is right, the one the search will use.
// Warns of each wrong one; false, with the error in err, when none is right.
template <class A>
bool check_powers(const power_form *forms, uint32_t form_count, bool all_named, method_check &check, run_error &err)
{
  uint64_t wrong_p = 0;
  for (uint32_t i = 0; i < form_count && i < MAX_CHECKED; i++) {
    for (int k = 0; k < TIMING_MODULUS_COUNT && !check.power_wrong(i); k++) {
      uint64_t p = A::timing_table()[k];
      uint16_t saved_fpu_mode = A::mod_init(p);
      if (!powers_exact(forms[i], p)) {
        check.wrong_powers |= 1u << i;
        wrong_p = p;
      }
      A::mod_fini(saved_fpu_mode);
    }
    if (check.power_wrong(i))
      warning("Method %s gave a wrong result for p=%" PRIu64 ": not used.", forms[i].name, wrong_p);
    else if (all_named)
      return true;
  }
  if (check.wrong_powers == (1u << form_count) - 1) {
    fail_check<A>(err, "Every power routine of this code path", wrong_p);
    return false;
  }
  return true;
}

// The check of the build's multiply-mod methods, its two-wide start and its
// key products on every timing modulus, then of its power routines. With
// every method named only those are checked (the others are not used).
// Warns of each method and power routine it leaves out; false, with the
// error in err, when a named method, the two-wide start, the key products
// or every power routine or method gave a wrong result.
template <class A>
bool check_arithmetic(const method_names &names, const power_form *forms, uint32_t form_count, method_check &check,
                      run_error &err)
{
  const mulmod_method *methods = A::methods();
  const uint32_t T = A::method_count() < MAX_CHECKED ? A::method_count() : MAX_CHECKED;
  const char *const named[3] = {names.baby, names.giant, names.ladder};
  const char *const option[3] = {"-B", "-G", "--ladder"};
  const bool all_named = named[0] != nullptr && named[1] != nullptr && named[2] != nullptr;
  uint32_t used = 0;  // bit i: methods[i] may be used
  uint32_t fill2 = T;  // the two-wide start's entry, T if it has none
  for (uint32_t i = 0; i < T; i++) {
    bool is_named = false;
    for (const char *name : named)
      is_named |= name != nullptr && strcmp(name, methods[i].name) == 0;
    if (is_named || !all_named)
      used |= 1u << i;
    if (methods[i].routine == A::fill2() && fill2 == T)
      fill2 = i;
  }
  // The start is checked as a method of its own only where its entry is not.
  const bool fill2_alone = fill2 == T || !(used >> fill2 & 1);
  check = method_check{};
  uint64_t method_p[MAX_CHECKED] = {};
  check_data d;
  for (int k = 0; k < TIMING_MODULUS_COUNT; k++) {
    uint64_t p = A::timing_table()[k];
    make_check_data(d, p);
    uint16_t saved_fpu_mode = A::mod_init(p);
    A::mul_init(d.b);
    // The recurrence, whose order of reads and writes is the same for
    // every p, on the first modulus; the products in place on all.
    const bool recurrence = k == 0;
    for (uint32_t i = 0; i < T; i++)
      if ((used >> i & 1) && !check.method_wrong(i) &&
          !routine_exact(methods[i].routine, methods[i].width, d, recurrence)) {
        check.wrong_methods |= 1u << i;
        method_p[i] = p;
      }
    bool fill2_right = fill2_alone ? routine_exact(A::fill2(), 2, d, recurrence) : !check.method_wrong(fill2);
    A::mul_fini();
    bool keys_right = keys_exact<A>(d);
    A::mod_fini(saved_fpu_mode);
    if (!fill2_right) {
      char what[64];
      snprintf(what, sizeof what, "Method %s, the start of every other,",
               fill2 < T ? methods[fill2].name : "(two-wide start)");
      fail_check<A>(err, what, fill2_alone ? p : method_p[fill2]);
      return false;
    }
    if (!keys_right) {
      fail_check<A>(err, "The key product of this code path", p);
      return false;
    }
  }
  for (uint32_t i = 0; i < T; i++) {
    if (!check.method_wrong(i))
      continue;
    for (int op = 0; op < 3; op++)
      if (named[op] != nullptr && strcmp(named[op], methods[i].name) == 0) {
        set_error(err, "Method %s gave a wrong result for p=%" PRIu64 ": name another with %s.", methods[i].name,
                  method_p[i], option[op]);
        return false;
      }
    warning("Method %s gave a wrong result for p=%" PRIu64 ": not used.", methods[i].name, method_p[i]);
  }
  if (!all_named && (check.wrong_methods & used) == used) {
    fail_check<A>(err, "Every multiply-mod method of this code path", method_p[0]);
    return false;
  }
  return check_powers<A>(forms, form_count, all_named, check, err);
}
