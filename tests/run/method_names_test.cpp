// The names of -B, -G and --ladder against the table of builds: a name no
// build has, and one of a build that a range does not run on, with the
// reason the message gives (the bound of p, the wide build of a range that
// reaches the bound, a path the run does not take). The code paths are
// given, so every case runs on any processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "arith/arith.h"
#include "run/method_names.h"

namespace {

struct name_case {
  const char *what;
  method_names names;
  int path;       // the chosen code path
  uint64_t last;  // the range's last p
  std::string message;  // "" when every name serves
};

void check(const name_case &c)
{
  SCOPED_TRACE(c.what);
  char message[256] = "";
  bool known = method_names_known(c.names, message, sizeof message);
  bool serves = known && method_names_serve(c.names, c.path, c.last, message, sizeof message);
  EXPECT_EQ(serves, c.message.empty());
  EXPECT_EQ(message, c.message);
}

TEST(MethodNames, EachNameIsCheckedAgainstTheBuildOfTheRange)
{
#ifndef TERVIN_X86
  const name_case cases[] = {
      {"the build's own", {"port/2", "port/16", "add/1"}, CODE_PATH_PORTABLE, 1u << 20, ""},
      {"an x86 name", {"gen/2", nullptr, nullptr}, CODE_PATH_PORTABLE, 1u << 20,
       "Unknown baby step method `gen/2'."},
      {"add/1 is a ladder only", {nullptr, "add/1", nullptr}, CODE_PATH_PORTABLE, 1u << 20,
       "Unknown giant step method `add/1'."},
  };
#else
  const uint64_t P50 = 1ull << 50, P52 = 1ull << 52;
  const name_case cases[] = {
      {"none named", {}, CODE_PATH_INTEL, 1u << 20, ""},
      {"the x87 methods serve every build", {"gen/2", "gen/8", "add/1"}, CODE_PATH_AVX512, P52, ""},
      {"the AVX2 methods below 2^50", {"avx2/8", "avx2/32", "sse2/4"}, CODE_PATH_AVX2, P50 - 1, ""},
      {"unknown everywhere", {nullptr, nullptr, "Gen/2"}, CODE_PATH_SSE2, 1u << 20,
       "Unknown ladder method `Gen/2'."},
      {"a width no build has", {"avx2/3", nullptr, nullptr}, CODE_PATH_AVX2, 1u << 20,
       "Unknown baby step method `avx2/3'."},
      {"the portable code path's, not taken", {nullptr, "port/2", nullptr}, CODE_PATH_SSE2, 1u << 20,
       "Giant step method `port/2' is one of the Portable code path, which this run does not take: it runs on the "
       "SSE2 code path."},
      {"the portable code path's own", {"port/8", "port/4", "add/1"}, CODE_PATH_PORTABLE, 1u << 20, ""},
      {"add/1 is a ladder only", {"add/1", nullptr, nullptr}, CODE_PATH_SSE2, 1u << 20,
       "Unknown baby step method `add/1'."},
      {"the AVX2 methods from 2^50 to 2^52", {"avx2/4", "avx2/16", "gen/8"}, CODE_PATH_AVX2, P50, ""},
      {"up to its bound", {"avx2/2", nullptr, nullptr}, CODE_PATH_AVX2, P52 - 1, ""},
      {"an AVX2 method at 2^52", {"avx2/8", nullptr, nullptr}, CODE_PATH_AVX2, P52,
       "Baby step method `avx2/8' is one of the AVX2 code path, which serves p below 2^52: this range (p up to "
       "4503599627370496) runs on the AVX2 code path."},
      {"the wide AVX2 methods from 2^52", {"avx2w/16", "avx2w/4", "sse2/2"}, CODE_PATH_AVX2, P52, ""},
      {"the wide AVX2 methods below 2^52", {nullptr, "avx2w/32", nullptr}, CODE_PATH_AVX2, P52 - 1,
       "Giant step method `avx2w/32' is one of the AVX2 code path of ranges that reach 2^52: this range (p up to "
       "4503599627370495) runs on the AVX2 code path below it."},
      {"the narrow AVX-512 methods at 2^52", {nullptr, "avx512/16", nullptr}, CODE_PATH_AVX512, P52,
       "Giant step method `avx512/16' is one of the AVX-512 code path, which serves p below 2^52: this range (p up "
       "to 4503599627370496) runs on the AVX-512 code path."},
      {"the wide AVX-512 methods below 2^52", {nullptr, nullptr, "avx512w/8"}, CODE_PATH_AVX512, P52 - 1,
       "Ladder method `avx512w/8' is one of the AVX-512 code path of ranges that reach 2^52: this range (p up to "
       "4503599627370495) runs on the AVX-512 code path below it."},
      {"a path the run does not take", {"sse2/4", nullptr, nullptr}, CODE_PATH_INTEL, 1u << 20,
       "Baby step method `sse2/4' is one of the SSE2 code path, which this run does not take: it runs on the Intel "
       "code path."},
      {"the first that does not serve is named", {"gen/2", "avx512/8", "avx2/8"}, CODE_PATH_SSE2, 1u << 20,
       "Giant step method `avx512/8' is one of the AVX-512 code path, which this run does not take: it runs on the "
       "SSE2 code path."},
  };
#endif
  for (const name_case &c : cases)
    check(c);
}

}  // namespace
