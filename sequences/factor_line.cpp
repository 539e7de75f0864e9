// Strict factor lines. A validator must refuse what the program never
// writes, so nothing is skipped or guessed: no blanks, no comments, no
// carriage returns, no other spellings of a number.
#include "sequences/factor_line.h"

#include <cstring>

#include "common/globals.h"

// The longest line the program writes: 19 digits of p below 2^62 (20 are
// read, to refuse larger values by their value), " | ", k, "*5^", n, sign
// and digit.
enum { FACTOR_LINE_MAX = 20 + 3 + 10 + 3 + 10 + 2 };

// A decimal number at text[*at], no leading zero, at most max; *at moves
// past it.
static bool read_number(const char *text, size_t len, size_t *at, uint64_t max, uint64_t *value)
{
  size_t i = *at;
  if (i >= len || text[i] < '0' || text[i] > '9')
    return false;
  if (text[i] == '0' && i + 1 < len && text[i + 1] >= '0' && text[i + 1] <= '9')
    return false;
  uint64_t v = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
    uint64_t digit = (uint64_t)(text[i] - '0');
    if (v > (max - digit) / 10)
      return false;
    v = v * 10 + digit;
  }
  *at = i;
  *value = v;
  return true;
}

static bool read_text(const char *text, size_t len, size_t *at, const char *expected)
{
  size_t n = strlen(expected);
  if (len - *at < n || memcmp(text + *at, expected, n) != 0)
    return false;
  *at += n;
  return true;
}

bool parse_factor_line(const char *text, size_t len, factor_line &f)
{
  static_assert(BASE == 5, "the line names the base");
  if (len > FACTOR_LINE_MAX)
    return false;
  size_t at = 0;
  uint64_t p, k, n;
  if (!read_number(text, len, &at, UINT64_MAX, &p) || !read_text(text, len, &at, " | ") ||
      !read_number(text, len, &at, UINT32_MAX, &k) || !read_text(text, len, &at, "*5^") ||
      !read_number(text, len, &at, UINT32_MAX, &n))
    return false;
  int32_t c;
  if (read_text(text, len, &at, "+1"))
    c = 1;
  else if (read_text(text, len, &at, "-1"))
    c = -1;
  else
    return false;
  if (at != len)
    return false;
  f = factor_line{p, (uint32_t)k, c, (uint32_t)n};
  return true;
}

bool divides_term_exact(uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  if (p < 2)
    return false;
  typedef unsigned __int128 u128;
  uint64_t x = 1 % p, base = 5 % p;
  for (uint32_t e = n; e != 0; e >>= 1) {
    if (e & 1)
      x = (uint64_t)((u128)x * base % p);
    base = (uint64_t)((u128)base * base % p);
  }
  uint64_t r = (uint64_t)((u128)(k % p) * x % p);
  // k*5^n = -c (mod p)
  return c > 0 ? (r + 1) % p == 0 : r == 1 % p;
}

uint32_t parse_factor_text(const char *data, size_t size, factor_line_taker take, void *ctx)
{
  uint32_t number = 0;
  size_t at = 0;
  while (at < size) {
    number++;
    const char *end = (const char *)memchr(data + at, '\n', size - at);
    factor_line f;
    if (end == nullptr || !parse_factor_line(data + at, (size_t)(end - (data + at)), f))
      return number;
    if (!take(f, number, ctx))
      return 0;
    at = (size_t)(end - data) + 1;
  }
  return 0;
}
