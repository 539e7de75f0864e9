// The start-up check of the arithmetic, with one part made wrong on purpose:
// the engine sieves in this process on a build of its own whose method
// table entry, power routine, key product or two-wide start gives a wrong
// result at one timing modulus. A wrong method or power routine is left out
// with a warning on the screen and in the log, and the factors stay exactly
// those of direct exponentiation; a wrong named method, key product or start
// fails the range before its first prime, with the error that says so. The
// build with nothing wrong says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brute_force.h"
#include "engine/engine_impl.h"
#include "sequences/abcd.h"
#include "table_fixture.h"

namespace {

// The build made wrong: the AVX-512 build on its lane model, which every
// x86-64 processor runs, or the portable one.
#ifndef TERVIN_X86
using base_arith = port_arith;
const std::string WRONG_METHOD = "port/8", OWN_POWERS = "port", START = "port/2";
const std::vector<std::string> OTHER_METHODS = {"port/2", "port/4", "port/16"};
const std::string LEAVE_PATH = "this processor computes it wrongly";
#else
using base_arith = avx512_model_arith;
const std::string WRONG_METHOD = "avx512/32", OWN_POWERS = "avx512", START = "sse2/2";
const std::vector<std::string> OTHER_METHODS = {"avx512/8", "avx512/16", "avx512/64"};
const std::string LEAVE_PATH = "run with --no-avx512";
#endif

enum fault { NOTHING, METHOD, RECURRENCE, POWERS, KEYS, START_ROUTINE };
fault injected = NOTHING;

// Wrong at the fourth timing modulus only, as a fault of some operands is.
// The wrong method and power routine compute nothing there: the fastest of
// all, they would win the timing if it took them.
const uint64_t WRONG_AT = base_arith::timing_table()[3];
uint64_t context_modulus()
{
#ifdef TERVIN_X86
  return arith_ctx.mod[0];
#else
  return port_ctx.mod;
#endif
}
bool wrong_here(fault f) { return injected == f && context_modulus() == WRONG_AT; }

mulmod_fn real_method, real_start;

void wrong_method(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (!wrong_here(METHOD))
    real_method(src, dst, count);
  // As a method that wrote a chunk before reading all of it would be:
  // right in place, wrong as a recurrence, whatever p is.
  if (injected == RECURRENCE && dst != src)
    dst[0] ^= 2;
}

void wrong_start(const uint64_t *src, uint64_t *dst, int32_t count)
{
  real_start(src, dst, count);
  if (wrong_here(START_ROUTINE))
    dst[0] ^= 2;
}

// The base's table with WRONG_METHOD and the two-wide start replaced.
std::vector<mulmod_method> faulty_table()
{
  std::vector<mulmod_method> t(base_arith::methods(), base_arith::methods() + base_arith::method_count());
  for (mulmod_method &m : t) {
    if (m.name == WRONG_METHOD) {
      real_method = m.routine;
      m.routine = wrong_method;
    }
    if (m.routine == base_arith::fill2()) {
      real_start = m.routine;
      m.routine = wrong_start;
    }
  }
  return t;
}
const std::vector<mulmod_method> faulty_methods = faulty_table();

struct faulty_arith : base_arith {
  static const mulmod_method *methods() { return faulty_methods.data(); }
  static mulmod_fn fill2() { return wrong_start; }
  static uint64_t powmod(uint64_t a, uint64_t e, uint64_t p) { return wrong_here(POWERS) ? a : base_arith::powmod(a, e, p); }
  static void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
  {
    if (!wrong_here(POWERS))
      base_arith::vec_powmod(X, n, e, p);
  }
  static void vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
  {
    base_arith::vec_mulmod(X, Y, n, p);
    if (wrong_here(KEYS))
      X[n / 2] ^= 2;
  }
};

}  // namespace

// Its own power routine first, then the base's others (the portable build,
// which has one, gets a right copy of it as the other, "port-copy").
template <>
inline uint32_t power_candidates<faulty_arith>(power_form *out)
{
  uint32_t n = power_candidates<base_arith>(out);
  if (n == 1) {
    out[n] = out[0];
    out[n++].name = "port-copy";
  }
  out[0] = power_form_of<faulty_arith>(out[0].name);
  return n;
}

namespace {

engine_state<faulty_arith> engine;

bool started;
void note_start(void *) { started = true; }
stop_reason no_events(void *, uint64_t) { return STOP_NONE; }
void no_timers(void *) {}

struct MethodCheck : TableTest {
  temp_dir dir;
  struct outcome {
    sieve_outcome result;
    bool started;
    std::string error, out, log;
    std::vector<std::string> factors;
  };

  // Sieves the small fixture's first primes on the faulty build with fault
  // f and the methods named in names (nullptr: timed).
  outcome sieve(fault f, method_names names, int verbose)
  {
    dir.write("tvndata.txt", brute::abcd_file(brute::small_fixture()));
    std::string data = dir.file("tvndata.txt"), factors = dir.file("factors.txt"), log = dir.file("tervin.log");
    uint64_t pmin = brute::SMALL_LO;
    run_error err;
    EXPECT_GT(read_abcd_file(data.c_str(), pmin, tables.seqs, err), 0u) << err.text;
    split();
    EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, nullptr, err)) << err.text;
    factor_output out;
    out.factors_file = factors.c_str();
    out.quiet = 1;
    sieve_job job;
    job.tables = &tables;
    job.first = brute::SMALL_LO;
    job.last = CHECK_HI;
    job.methods = names;
    job.settings.verbose = verbose;
    job.out = &out;
    static const sieve_hooks hooks = {nullptr, note_start, no_events, no_timers};
    bool reported = false;
    injected = f;
    started = false;
    const char *saved_log = console.log_file_name;
    console.log_file_name = log.c_str();
    testing::internal::CaptureStdout();
    outcome o;
    o.result = run_sieve(engine, job, hooks, reported).outcome;
    o.out = testing::internal::GetCapturedStdout();
    console.log_file_name = saved_log;
    injected = NOTHING;
    o.started = started;
    o.error = out.error.text;
    release_engine(engine);
    free_factor_files(out.files);
    o.factors = brute::sorted_lines(dir.read("factors.txt"));
    o.log = dir.read("tervin.log");
    remove(factors.c_str());
    remove(log.c_str());
    reset();
    return o;
  }
  static constexpr uint64_t CHECK_HI = 15000;
  static const std::vector<std::string> &expected()
  {
    static const std::vector<std::string> e =
        brute::expected_lines(brute::all_hits(brute::small_fixture(), brute::SMALL_LO, CHECK_HI));
    return e;
  }
};

std::string wrong_result(const std::string &name, uint64_t p = WRONG_AT)
{
  return name + " gave a wrong result for p=" + std::to_string(p);
}

TEST_F(MethodCheck, AWrongMethodOrPowerRoutineIsLeftOutWithAWarning)
{
  const std::string &named_other_baby = OTHER_METHODS[0], &named_other_giant = OTHER_METHODS[1];
  const struct {
    const char *what;
    fault f;
    method_names names;
    std::string warning;  // empty: none
  } cases[] = {
      {"nothing wrong, timed", NOTHING, {}, ""},
      {"nothing wrong, named", NOTHING, {WRONG_METHOD.c_str(), WRONG_METHOD.c_str(), WRONG_METHOD.c_str()}, ""},
      {"a wrong method, timed", METHOD, {}, "WARNING: Method " + wrong_result(WRONG_METHOD) + ": not used.\n"},
      {"a method wrong as a recurrence, timed", RECURRENCE, {},
       "WARNING: Method " + wrong_result(WRONG_METHOD, base_arith::timing_table()[0]) + ": not used.\n"},
      {"a wrong method, one other named", METHOD, {named_other_baby.c_str(), nullptr, nullptr},
       "WARNING: Method " + wrong_result(WRONG_METHOD) + ": not used.\n"},
      // Not used, so not checked.
      {"a wrong method, others named", METHOD,
       {named_other_baby.c_str(), named_other_giant.c_str(), OTHER_METHODS[2].c_str()}, ""},
      {"a wrong power routine, timed", POWERS, {}, "WARNING: Method " + wrong_result(OWN_POWERS) + ": not used.\n"},
      {"a wrong power routine, every method named", POWERS,
       {named_other_baby.c_str(), named_other_giant.c_str(), "add/1"},
       "WARNING: Method " + wrong_result(OWN_POWERS) + ": not used.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    outcome o = sieve(c.f, c.names, 2);
    ASSERT_EQ(o.result, SIEVE_COMPLETE) << o.error;
    EXPECT_EQ(o.factors, expected());
    if (c.warning.empty()) {
      EXPECT_EQ(o.out.find("WARNING"), std::string::npos) << o.out;
      EXPECT_EQ(o.log, "");
      continue;
    }
    EXPECT_NE(o.out.find(c.warning), std::string::npos) << o.out;
    EXPECT_EQ(o.log.substr(o.log.find("WARNING: ")), c.warning) << o.log;
    if (c.f == METHOD || c.f == RECURRENCE) {
      // Neither timed nor chosen.
      EXPECT_EQ(o.out.find("method " + WRONG_METHOD + ":"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("method " + WRONG_METHOD + ","), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("method " + WRONG_METHOD + "."), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(o.out.find("class test power method " + OWN_POWERS + ":"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("Class test power method " + OWN_POWERS + "."), std::string::npos) << o.out;
    }
  }
}

TEST_F(MethodCheck, AWrongNamedMethodKeyProductOrStartFailsTheRangeBeforeItsFirstPrime)
{
  const char *m = WRONG_METHOD.c_str();
  const struct {
    const char *what;
    fault f;
    method_names names;
    std::string error;
  } cases[] = {
      {"-B", METHOD, {m, nullptr, nullptr}, "Method " + wrong_result(WRONG_METHOD) + ": name another with -B."},
      {"-G", METHOD, {nullptr, m, nullptr}, "Method " + wrong_result(WRONG_METHOD) + ": name another with -G."},
      {"--ladder", METHOD, {OTHER_METHODS[0].c_str(), OTHER_METHODS[1].c_str(), m},
       "Method " + wrong_result(WRONG_METHOD) + ": name another with --ladder."},
      {"key products", KEYS, {}, "The key product of this code path" + wrong_result("") + ": " + LEAVE_PATH + "."},
      {"the two-wide start", START_ROUTINE, {},
       "Method " + START + ", the start of every other," + wrong_result("") + ": " + LEAVE_PATH + "."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    outcome o = sieve(c.f, c.names, 1);
    EXPECT_EQ(o.result, SIEVE_FAILED);
    EXPECT_EQ(o.error, c.error);
    EXPECT_FALSE(o.started);
    EXPECT_TRUE(o.factors.empty());
  }
}

}  // namespace
