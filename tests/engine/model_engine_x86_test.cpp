// The whole engine on the AVX-512 and wide AVX2 lane models: the one engine
// template instantiated over the model twins of the two AVX-512 builds and
// of the wide AVX2 build sieves small
// files in this process with each of their methods named (timing would pick
// the faster SSE2 or x87 methods of the same tables here, and the model's
// own power routines are taken only when every method is named), on one
// thread and three, and its factors must be exactly those that direct
// exponentiation finds. This runs the AVX-512 kernels through the
// real search on any processor; on one with AVX-512 IFMA sieve_e2e_test runs
// the program itself on the instructions as well. The wide AVX2 build, which
// the program takes from 2^52 on, also runs here on its instructions (where
// the processor has AVX2) on both sides of 2^50 and below 2^52.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brute_force.h"
#include "build_list.h"
#include "engine/engine_impl.h"
#include "sequences/abcd.h"
#include "table_fixture.h"

namespace {

engine_state<avx512_model_arith> narrow_engine;
engine_state<avx512w_model_arith> wide_engine;
engine_state<avx2w_model_arith> wide_avx2_model;
engine_state<avx2w_arith> wide_avx2;

void no_start(void *) {}
stop_reason no_events(void *, uint64_t) { return STOP_NONE; }
void no_timers(void *) {}

struct ModelEngine : TableTest {
  temp_dir dir;
  void TearDown() override
  {
    release_engine(narrow_engine);
    release_engine(wide_engine);
    release_engine(wide_avx2_model);
    release_engine(wide_avx2);
    TableTest::TearDown();
  }

  // Reads the sieve file and builds the tables as the program does, then
  // sieves lo .. hi on engine e with the methods of r.
  struct methods {
    const char *baby, *giant, *ladder;
    uint32_t threads, Q;
  };
  template <class A>
  std::vector<std::string> sieve(engine_state<A> &e, const std::vector<brute::seq> &seqs, uint64_t lo, uint64_t hi,
                                 const methods &r)
  {
    SCOPED_TRACE(testing::Message() << "-B " << r.baby << " -G " << r.giant << " --ladder " << r.ladder << " -t "
                                    << r.threads << " -Q " << r.Q);
    dir.write("tvndata.txt", brute::abcd_file(seqs));
    std::string data = dir.file("tvndata.txt"), factors = dir.file("factors.txt");
    uint64_t pmin = lo;
    run_error err;
    EXPECT_GT(read_abcd_file(data.c_str(), pmin, tables.seqs, err), 0u) << err.text;
    split(r.Q);
    EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, nullptr, err)) << err.text;
    factor_output out;
    out.factors_file = factors.c_str();
    out.quiet = 1;
    sieve_job job;
    job.tables = &tables;
    job.first = lo;
    job.last = hi;
    job.threads = r.threads;
    job.methods = method_names{r.baby, r.giant, r.ladder};
    job.out = &out;
    static const sieve_hooks hooks = {nullptr, no_start, no_events, no_timers};
    bool reported = false;
    EXPECT_EQ(run_sieve(e, job, hooks, reported).outcome, SIEVE_COMPLETE) << out.error.text;
    release_engine(e);
    free_factor_files(out.files);
    std::string text = dir.read("factors.txt");
    remove(factors.c_str());
    reset();
    return brute::sorted_lines(text);
  }
};

// The small fixture over its first primes (every prime class occurs below
// 15000), and on each side of 2^52 the one planted sequence of the window
// whose Legendre table is small, in the part of the window around its
// factor: short enough for the sanitizer build.
constexpr uint64_t MODEL_HI = 15000;
constexpr uint64_t MODEL_BELOW_LO = (1ULL << 52) - 340000, MODEL_BELOW_HI = (1ULL << 52) - 300000;
constexpr uint64_t MODEL_ABOVE_HI = (1ULL << 52) + 100000;

TEST_F(ModelEngine, NarrowBuildMatchesBruteForce)
{
  std::vector<brute::seq> small = brute::small_fixture();
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(small, brute::SMALL_LO, MODEL_HI));
  ASSERT_GE(expected.size(), 50u);
  for (const methods &r : {methods{"avx512/8", "avx512/16", "avx512/64", 1, 0},
                           methods{"avx512/64", "avx512/32", "avx512/16", 3, 720}})
    EXPECT_EQ(sieve(narrow_engine, small, brute::SMALL_LO, MODEL_HI, r), expected);
  std::vector<brute::seq> below = {brute::below_2_52_fixture()[0]};
  expected = brute::expected_lines(brute::all_hits(below, MODEL_BELOW_LO, MODEL_BELOW_HI));
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(sieve(narrow_engine, below, MODEL_BELOW_LO, MODEL_BELOW_HI,
                  methods{"avx512/32", "avx512/8", "avx512/32", 1, 30}),
            expected);
}

TEST_F(ModelEngine, WideBuildMatchesBruteForce)
{
  std::vector<brute::seq> small = brute::small_fixture();
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(small, brute::SMALL_LO, MODEL_HI));
  for (const methods &r : {methods{"avx512w/16", "avx512w/64", "avx512w/8", 3, 0},
                           methods{"avx512w/64", "avx512w/8", "avx512w/32", 1, 720}})
    EXPECT_EQ(sieve(wide_engine, small, brute::SMALL_LO, MODEL_HI, r), expected);
  std::vector<brute::seq> above = {brute::above_2_52_fixture()[1]};
  expected = brute::expected_lines(brute::all_hits(above, brute::ABOVE_2_52_LO, MODEL_ABOVE_HI));
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(sieve(wide_engine, above, brute::ABOVE_2_52_LO, MODEL_ABOVE_HI,
                  methods{"avx512w/32", "avx512w/16", "avx512w/64", 1, 30}),
            expected);
}

// Around the factor 2^50 + 38845 of the first planted sequence above 2^50
// (from 2^50 on, the window holds 2^50 + 53379 too).
constexpr uint64_t MODEL_50_LO = (1ULL << 50) + 20000, MODEL_50_HI = (1ULL << 50) + 60000;

TEST_F(ModelEngine, WideAvx2BuildMatchesBruteForce)
{
  std::vector<brute::seq> small = brute::small_fixture();
  std::vector<std::string> expected = brute::expected_lines(brute::all_hits(small, brute::SMALL_LO, MODEL_HI));
  for (const methods &r : {methods{"avx2w/16", "avx2w/32", "avx2w/4", 1, 0},
                           methods{"avx2w/32", "avx2w/8", "avx2w/16", 3, 720}})
    EXPECT_EQ(sieve(wide_avx2_model, small, brute::SMALL_LO, MODEL_HI, r), expected);
  const struct {
    std::vector<brute::seq> seqs;
    uint64_t lo, hi;
  } windows[] = {{{brute::above_2_50_fixture()[0]}, MODEL_50_LO, MODEL_50_HI},
                 {{brute::above_2_52_fixture()[1]}, brute::ABOVE_2_52_LO, MODEL_ABOVE_HI}};
  for (const auto &w : windows) {
    expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(sieve(wide_avx2_model, w.seqs, w.lo, w.hi, methods{"avx2w/8", "avx2w/16", "avx2w/4", 1, 30}), expected);
  }
}

TEST_F(ModelEngine, WideAvx2InstructionsAcrossTwoToThe50And52MatchBruteForce)
{
  if (const char *why = avx2_unavailable())
    GTEST_SKIP() << why << ": the wide AVX2 build runs on its model above";
  const struct {
    std::vector<brute::seq> seqs;
    uint64_t lo, hi;
  } windows[] = {{brute::above_2_50_fixture(), brute::ABOVE_2_50_LO, MODEL_50_HI},
                 {{brute::below_2_52_fixture()[0]}, MODEL_BELOW_LO, MODEL_BELOW_HI}};
  for (const auto &w : windows) {
    std::vector<std::string> expected = brute::expected_lines(brute::all_hits(w.seqs, w.lo, w.hi));
    ASSERT_GE(expected.size(), 1u);
    for (const methods &r : {methods{"avx2w/4", "avx2w/16", "avx2w/32", 1, 0},
                             methods{"avx2w/32", "avx2w/8", "add/1", 3, 0}})
      EXPECT_EQ(sieve(wide_avx2, w.seqs, w.lo, w.hi, r), expected);
  }
}

}  // namespace
