// The table of builds: which build a range runs on at each side of the
// bounds of the AVX2 and narrow AVX-512 (2^52) arithmetic, in the
// engine's rule and in the program's code-path line, and that every code
// path has one row to dispatch to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_list.h"
#include "engine/builds.h"
#include "test_util.h"

namespace {

constexpr uint64_t TWO_50 = 1ULL << 50, TWO_52 = 1ULL << 52, TWO_62 = 1ULL << 62;

// The bounds are those proved for the arithmetic: written out here, so that
// a bound raised in the policy fails this test.
TEST(Builds, RangeRunsOnTheBuildOfItsSideOfEachBound)
{
  struct range_case {
    int path;
    uint64_t last;
    int runs_on;
  };
  const range_case cases[] = {
#ifndef TERVIN_X86
      {CODE_PATH_PORTABLE, TWO_50 - 1, CODE_PATH_PORTABLE}, {CODE_PATH_PORTABLE, TWO_50, CODE_PATH_PORTABLE},
      {CODE_PATH_PORTABLE, TWO_52, CODE_PATH_PORTABLE},     {CODE_PATH_PORTABLE, TWO_62 - 1, CODE_PATH_PORTABLE},
#else
      {CODE_PATH_AVX2, TWO_50 - 1, CODE_PATH_AVX2},
      {CODE_PATH_AVX2, TWO_50, CODE_PATH_AVX2},
      {CODE_PATH_AVX2, TWO_52 - 1, CODE_PATH_AVX2},
      {CODE_PATH_AVX2, TWO_52, CODE_PATH_AVX2W},
      {CODE_PATH_AVX2, TWO_62 - 1, CODE_PATH_AVX2W},
      {CODE_PATH_AVX2W, 1000000, CODE_PATH_AVX2W},
      {CODE_PATH_AVX512, TWO_50, CODE_PATH_AVX512},
      {CODE_PATH_AVX512, TWO_52 - 1, CODE_PATH_AVX512},
      {CODE_PATH_AVX512, TWO_52, CODE_PATH_AVX512W},
      {CODE_PATH_AVX512, TWO_62 - 1, CODE_PATH_AVX512W},
      {CODE_PATH_AVX512W, 1000000, CODE_PATH_AVX512W},
      {CODE_PATH_SSE2, TWO_62 - 1, CODE_PATH_SSE2},
      {CODE_PATH_AMD, TWO_62 - 1, CODE_PATH_AMD},
      {CODE_PATH_INTEL, TWO_62 - 1, CODE_PATH_INTEL},
#endif
  };
  for (const range_case &c : cases)
    EXPECT_EQ(range_code_path(c.path, c.last), c.runs_on) << "code path " << c.path << ", range up to " << c.last;
}

// Each row is the one its code path dispatches to, and a range that
// reaches a row's bound goes to a row that takes it.
TEST(Builds, EveryCodePathHasOneRowThatTakesItsRanges)
{
  build_table t = builds();
  ASSERT_GE(t.count, 1u);
  for (uint32_t i = 0; i < t.count; i++) {
    const build_row &r = t.rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(&build_for(r.code_path), &r);
    EXPECT_EQ(build_index(r.code_path), i);
    const build_row &wide = build_for(range_code_path(r.code_path, r.modulus_limit));
    EXPECT_TRUE(wide.modulus_limit > r.modulus_limit || r.modulus_limit == TWO_62) << wide.name;
  }
}

// The program's own rule for a command-line range: the code-path line of
// -v and the power routines of the build it runs on, with the methods named
// (the SSE2 ones, in both builds' tables).
TEST(Builds, CommandLineRangeRunsOnTheBuildOfItsSideOfEachBound)
{
#ifndef TERVIN_X86
  GTEST_SKIP() << "the portable build has one code path for every range";
#else
  struct line_case {
    const char *option;
    uint64_t last;
    bool available;
    std::string path, powers;
  };
  const bool avx2 = avx2_unavailable() == nullptr, avx512 = avx512_unavailable() == nullptr;
  const line_case cases[] = {
      {"--avx2", TWO_50 - 1, avx2, "AVX2", "avx2"},
      {"--avx2", TWO_50, avx2, "AVX2", "avx2"},
      {"--avx2", TWO_52 - 1, avx2, "AVX2", "avx2"},
      {"--avx2", TWO_52, avx2, "AVX2", "avx2w"},
      {"--avx512", TWO_52 - 1, avx512, "AVX-512", "avx512"},
      {"--avx512", TWO_52, avx512, "AVX-512", "avx512w"},
  };
  int ran = 0;
  for (const line_case &c : cases) {
    if (!c.available)
      continue;
    SCOPED_TRACE(testing::Message() << c.option << " -P " << c.last);
    temp_dir dir;
    dir.write("tvndata.txt", "ABCD 18*5^$a+1 [1000]\n2\n2\n");
    run_result r = run_tervin(dir, {"-v", c.option, "-p", std::to_string(c.last - 3000), "-P", std::to_string(c.last),
                                    "-B", "sse2/4", "-G", "sse2/8", "--ladder", "add/1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n" + c.path + " code path, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nClass test power method " + c.powers + ".\n"), std::string::npos) << r.out;
    ran++;
  }
  if (ran == 0)
    GTEST_SKIP() << avx2_unavailable();
#endif
}

}  // namespace
