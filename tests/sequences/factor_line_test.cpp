// The factor line's writer and reader: what is written reads back as the
// same line, every proper beginning of a line is told from a whole one and
// from anything else, every spelling the program does not write is refused,
// and the proof agrees with plain 128-bit arithmetic up to p just below 2^62.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference_arith.h"
#include "sequences/factor_line.h"
#include "test_util.h"

namespace {

TEST(FactorLine, ReadsExactlyTheProgramsSpelling)
{
  struct {
    const char *text;
    bool ok;
    factor_line f;
  } cases[] = {
      {"1013 | 8094*5^1299+1", true, {1013, 8094, 1, 1299}},
      {"4611686018427387903 | 2*5^0-1", true, {4611686018427387903ull, 2, -1, 0}},
      {"18446744073709551615 | 4294967295*5^4294967295+1", true, {UINT64_MAX, UINT32_MAX, 1, UINT32_MAX}},
      {"18446744073709551616 | 2*5^3+1", false, {}},  // p past 64 bits
      {"7 | 4294967296*5^3+1", false, {}},            // k past 32 bits
      {"7 | 2*5^4294967296+1", false, {}},            // n past 32 bits
      {"07 | 2*5^3+1", false, {}},                    // leading zero
      {"7 | 02*5^3+1", false, {}},
      {"7 | 2*5^03+1", false, {}},
      {"+7 | 2*5^3+1", false, {}},
      {"7 | 2*5^3+2", false, {}},
      {"7 | 2*5^3", false, {}},
      {"7 | 2*5^3+1 ", false, {}},
      {"7 | 2*5^3+1\r", false, {}},
      {" 7 | 2*5^3+1", false, {}},
      {"7 |2*5^3+1", false, {}},
      {"7 | 2*3^3+1", false, {}},
      {"7 | 2*5^n+1", false, {}},
      {"0x7 | 2*5^3+1", false, {}},
      {"7e3 | 2*5^3+1", false, {}},
      {"", false, {}},
      {"# 7 | 2*5^3+1", false, {}},
  };
  for (const auto &c : cases) {
    factor_line f{1, 1, 1, 1};
    EXPECT_EQ(parse_factor_line(c.text, strlen(c.text), f), c.ok) << c.text;
    factor_line want = c.ok ? c.f : factor_line{1, 1, 1, 1};
    EXPECT_EQ(f.p, want.p) << c.text;
    EXPECT_EQ(f.k, want.k) << c.text;
    EXPECT_EQ(f.c, want.c) << c.text;
    EXPECT_EQ(f.n, want.n) << c.text;
  }
  // A NUL byte inside the line.
  factor_line f;
  EXPECT_FALSE(parse_factor_line("7 | 2*5^3+1\0", 12, f));
}

TEST(FactorLine, WhatIsWrittenReadsBackAsTheSameLine)
{
  const struct {
    factor_line f;
    const char *text;
  } cases[] = {
      {{751, 6, 1, 3}, "751 | 6*5^3+1"},
      {{2, 2, -1, 0}, "2 | 2*5^0-1"},
      {{4611686018427387903ull, 4294967294u, -1, 4294967295u}, "4611686018427387903 | 4294967294*5^4294967295-1"},
      // The longest line there is.
      {{UINT64_MAX, UINT32_MAX, 1, UINT32_MAX}, "18446744073709551615 | 4294967295*5^4294967295+1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    factor_line_text bare = format_factor_line(c.f, false), ended = format_factor_line(c.f, true);
    EXPECT_EQ(std::string(bare.text, bare.len), c.text);
    EXPECT_EQ(std::string(ended.text, ended.len), std::string(c.text) + "\n");
    EXPECT_EQ(strlen(ended.text), ended.len);
    factor_line f{};
    ASSERT_TRUE(parse_factor_line(bare.text, bare.len, f));
    EXPECT_EQ(f.p, c.f.p);
    EXPECT_EQ(f.k, c.f.k);
    EXPECT_EQ(f.c, c.f.c);
    EXPECT_EQ(f.n, c.f.n);
  }
}

// A write cut short leaves a proper beginning of a line: every one of them,
// the empty text too, is told from a whole line and from what the program
// never writes.
TEST(FactorLine, ShapeTellsTheBeginningOfALine)
{
  for (const char *whole : {"1499 | 4*5^30-1", "0 | 10*5^0+1", "18446744073709551615 | 4294967295*5^4294967295+1"}) {
    SCOPED_TRACE(whole);
    factor_line f;
    size_t len = strlen(whole);
    EXPECT_EQ(factor_line_shape(whole, len, f), LINE_WHOLE);
    for (size_t cut = 0; cut < len; cut++)
      EXPECT_EQ(factor_line_shape(whole, cut, f), LINE_BEGINNING) << cut;
  }
  for (const char *other : {"x", "07", "7 |2", "7 | 2*5^3+2", "7 | 2*5^3+1 ", "7 | 2*5^3+1\r", "7 | 2*5^3 ",
                            "184467440737095516160", "7 | 4294967296", "7 | 2*5^-1", "# 7 | 2"}) {
    factor_line f;
    EXPECT_EQ(factor_line_shape(other, strlen(other), f), LINE_OTHER) << other;
  }
}

// The program's own files are read back with or without a carriage return
// before the line end; the strict reader refuses it.
TEST(FactorLine, ReadBackTakesACarriageReturn)
{
  const struct {
    const char *text;
    bool ok;
  } cases[] = {
      {"1103 | 6*5^5+1", true},
      {"1103 | 6*5^5+1\r", true},
      {"1103 | 6*5^5+1\r\r", false},
      {"1103 | 6*5^5\r", false},
      {"\r", false},
  };
  for (const auto &c : cases) {
    factor_line f{};
    EXPECT_EQ(read_back_factor_line(c.text, strlen(c.text), f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(f.p, 1103u);
      EXPECT_EQ(f.n, 5u);
    }
  }
}

bool take_all(const factor_line &, uint32_t, void *ctx)
{
  ++*(int *)ctx;
  return true;
}

TEST(FactorLine, TextNamesItsFirstBadLine)
{
  struct {
    std::string text;
    uint32_t bad;
    int read;
  } cases[] = {
      {"", 0, 0},
      {"7 | 2*5^3+1\n", 0, 1},
      {"7 | 2*5^3+1\n7 | 2*5^3+1\n", 0, 2},
      {"7 | 2*5^3+1", 1, 0},  // cut short: no line end
      {"7 | 2*5^3+1\n\n", 2, 1},
      {"7 | 2*5^3+1\n11 | 2*5^1-1\r\n", 2, 1},
      {std::string("7 | 2*5^3+1\n\0\n", 14), 2, 1},
  };
  for (const auto &c : cases) {
    int read = 0;
    EXPECT_EQ(parse_factor_text(c.text.data(), c.text.size(), take_all, &read), c.bad) << c.text;
    EXPECT_EQ(read, c.read) << c.text;
  }
}

TEST(FactorLine, ProofAgreesWithPlainArithmetic)
{
  // 19 * 4611685961271587171 = 2871198786*5^15-1: a prime factor just below
  // 2^62.
  EXPECT_TRUE(divides_term_exact(2871198786u, -1, 15, 4611685961271587171ull));
  EXPECT_FALSE(divides_term_exact(2871198786u, 1, 15, 4611685961271587171ull));
  EXPECT_TRUE(divides_term_exact(2871198786u, -1, 15, 19));
  EXPECT_TRUE(divides_term_exact(6, 1, 3, 751));  // the term itself divides
  EXPECT_FALSE(divides_term_exact(6, 1, 3, 1));
  EXPECT_FALSE(divides_term_exact(6, 1, 3, 0));

  unsigned seed = std::random_device{}();
  if (const char *s = getenv("TERVIN_TEST_SEED"))
    seed = (unsigned)strtoul(s, nullptr, 0);
  SCOPED_TRACE(testing::Message() << "TERVIN_TEST_SEED=" << seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 20000; i++) {
    uint64_t p = (rng() >> (rng() % 62)) | 2;
    if (i % 2 == 0)
      p = (1ull << 62) - 1 - (rng() % 1000000);
    uint32_t k = (uint32_t)rng(), n = (uint32_t)rng();
    if (i % 4 == 1) {
      // A true case: p below 2^31 and prime to 5, k = -5^-n (mod p).
      p = (rng() % (1u << 31)) | 1;
      if (p % 5 == 0)
        p += 2;
      k = (uint32_t)((p - ref_inverse_mod(ref_powmod(5, n, p), p)) % p + p * (rng() % 2));
    }
    uint64_t r = ref_mulmod(k % p, ref_powmod(5, n, p), p);
    bool plus = (r + 1) % p == 0, minus = r == 1 % p;
    if (i % 4 == 1) {
      ASSERT_TRUE(plus) << p << " " << k << " " << n;
    }
    ASSERT_EQ(divides_term_exact(k, 1, n, p), plus) << p << " " << k << " " << n;
    ASSERT_EQ(divides_term_exact(k, -1, n, p), minus) << p << " " << k << " " << n;
  }
}

}  // namespace
