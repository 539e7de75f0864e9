// What the tests know of the build they run in: its arithmetic policies
// (with the bounds they state), the code paths its options select, and
// their methods; whether the processor has a code path is the table of
// builds' own test. One list, so the same suite runs in the x86-64 build and
// in the portable one; a test of x86-only code says why it skips in the
// portable build.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arith/arith.h"
#include "run/cpu.h"

// Every policy of the build (the portable one in every build), and one that
// every processor of it runs.
#ifndef TERVIN_X86
using build_policies = ::testing::Types<port_arith>;
using plain_policy = port_arith;
#else
using build_policies = ::testing::Types<gen_arith, amd_arith, sse2_arith, avx2_arith, avx2_model_arith, avx512_arith,
                                        avx512w_arith, avx512_model_arith, avx512w_model_arith, avx2w_arith,
                                        avx2w_model_arith, port_arith>;
using plain_policy = gen_arith;
#endif

// Why a test of the AVX2 code path cannot run here, or nullptr when it can.
inline const char *avx2_unavailable()
{
#ifndef TERVIN_X86
  return "the portable build has no AVX2 code path";
#else
  return has_cpu_features(build_for(CODE_PATH_AVX2).needs) ? nullptr : "this processor has no AVX2 and FMA";
#endif
}

// Why a test of the AVX-512 code path cannot run here, or nullptr when it can.
inline const char *avx512_unavailable()
{
#ifndef TERVIN_X86
  return "the portable build has no AVX-512 code path";
#else
  return has_cpu_features(build_for(CODE_PATH_AVX512).needs) ? nullptr : "this processor lacks AVX-512 IFMA";
#endif
}

// The reason an x86-only test skips in the portable build.
constexpr const char *X86_ONLY = "x86-64 build only: the portable build has no x87, SSE2, AVX2 or CPUID code";

// Calls f.template operator()<A>(name, limit) for every policy A of the build
// that this processor runs (the lane models on every one), limit being its
// bound on p (exclusive).
template <class F>
void for_each_policy(F &&f)
{
#ifndef TERVIN_X86
  f.template operator()<port_arith>("port", port_arith::modulus_limit);
#else
  f.template operator()<gen_arith>("gen", gen_arith::modulus_limit);
  f.template operator()<amd_arith>("amd", amd_arith::modulus_limit);
  f.template operator()<sse2_arith>("sse2", sse2_arith::modulus_limit);
  if (avx2_unavailable() == nullptr) {
    f.template operator()<avx2_arith>("avx2", avx2_arith::modulus_limit);
    f.template operator()<avx2w_arith>("avx2w", avx2w_arith::modulus_limit);
  }
  f.template operator()<avx2w_model_arith>("avx2w (model)", avx2w_model_arith::modulus_limit);
  f.template operator()<avx512_model_arith>("avx512 (model)", avx512_model_arith::modulus_limit);
  f.template operator()<avx512w_model_arith>("avx512w (model)", avx512w_model_arith::modulus_limit);
  if (avx512_unavailable() == nullptr) {
    f.template operator()<avx512_arith>("avx512", avx512_arith::modulus_limit);
    f.template operator()<avx512w_arith>("avx512w", avx512w_arith::modulus_limit);
  }
  f.template operator()<port_arith>("port", port_arith::modulus_limit);
#endif
}

// A code path that options select on every processor of the build, for p up
// to 2^62: its name in the status file, the options, its method table in
// tie-breaking order, its power routines (own first) and a run with every
// method named, so that its output does not depend on the start-up timing.
struct test_code_path {
  int path;
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> methods;
  std::vector<std::string> powers;
  std::vector<std::string> named;
};

inline const std::vector<test_code_path> &test_code_paths()
{
  const std::vector<std::string> port = {"port/2", "port/4", "port/8", "port/16"};
#ifndef TERVIN_X86
  static const std::vector<test_code_path> paths = {
      {CODE_PATH_PORTABLE, "Portable", {}, port, {"port"}, {"-B", "port/8", "-G", "port/4", "--ladder", "add/1"}},
  };
#else
  const std::vector<std::string> gen = {"gen/2", "gen/4", "gen/8"};
  const std::vector<std::string> sse2 = {"sse2/2", "sse2/4", "sse2/8", "sse2/16", "gen/2", "gen/4", "gen/8"};
  static const std::vector<test_code_path> paths = {
      {CODE_PATH_SSE2, "SSE2", {"--sse2"}, sse2, {"sse2", "gen"}, {"-B", "sse2/8", "-G", "sse2/4", "--ladder", "add/1", "--sse2"}},
      {CODE_PATH_AMD, "AMD", {"--no-sse2", "--amd"}, gen, {"amd", "gen"}, {"-B", "gen/4", "-G", "gen/8", "--ladder", "gen/2", "--no-sse2", "--amd"}},
      {CODE_PATH_PORTABLE, "Portable", {"--portable"}, port, {"port"}, {"-B", "port/8", "-G", "port/4", "--ladder", "add/1", "--portable"}},
      {CODE_PATH_INTEL, "Intel", {"--no-sse2", "--intel"}, gen, {"gen"}, {"-B", "gen/2", "-G", "gen/4", "--ladder", "add/1", "--no-sse2", "--intel"}},
  };
#endif
  return paths;
}
