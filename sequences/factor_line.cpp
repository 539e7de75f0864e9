// The factor line's grammar, written once: format_factor_line spells a line,
// and one walk over the same parts reads it back, telling a whole line from
// the beginning of one that a cut-short write leaves and from anything else.
#include "sequences/factor_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/globals.h"

static_assert(BASE == 5, "the line names the base");

factor_line_text format_factor_line(const factor_line &f, bool line_end)
{
  factor_line_text t;
  int len = snprintf(t.text, sizeof t.text, "%" PRIu64 " | %" PRIu32 "*5^%" PRIu32 "%+d%s", f.p, f.k, f.n, f.c,
                     line_end ? "\n" : "");
  t.len = len < 0 ? 0 : (size_t)len;
  return t;
}

namespace {

// How a part of the line is met: in full, cut off by the end of the text
// (which a longer text might have completed), or not at all.
enum part_match { PART_OK, PART_ENDED, PART_MISMATCH };

struct cursor {
  const char *text;
  size_t len, at;
};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A decimal number, no leading zero, at most max. One that runs to the end
// of the text is met in full: the part after it tells whether the line ends
// too early.
part_match number_part(cursor &c, uint64_t max, uint64_t &value)
{
  size_t i = c.at;
  if (i == c.len)
    return PART_ENDED;
  if (!is_digit(c.text[i]) || (c.text[i] == '0' && i + 1 < c.len && is_digit(c.text[i + 1])))
    return PART_MISMATCH;
  uint64_t v = 0;
  for (; i < c.len && is_digit(c.text[i]); i++) {
    uint64_t digit = (uint64_t)(c.text[i] - '0');
    if (v > (max - digit) / 10)
      return PART_MISMATCH;
    v = v * 10 + digit;
  }
  c.at = i;
  value = v;
  return PART_OK;
}

part_match text_part(cursor &c, const char *expected)
{
  size_t n = strlen(expected), left = c.len - c.at;
  if (memcmp(c.text + c.at, expected, left < n ? left : n) != 0)
    return PART_MISMATCH;
  if (left < n)
    return PART_ENDED;
  c.at += n;
  return PART_OK;
}

}  // namespace

line_shape factor_line_shape(const char *text, size_t len, factor_line &f)
{
  if (len > FACTOR_LINE_MAX)
    return LINE_OTHER;
  cursor c{text, len, 0};
  uint64_t p = 0, k = 0, n = 0;
  part_match m = number_part(c, UINT64_MAX, p);
  if (m == PART_OK)
    m = text_part(c, " | ");
  if (m == PART_OK)
    m = number_part(c, UINT32_MAX, k);
  if (m == PART_OK)
    m = text_part(c, "*5^");
  if (m == PART_OK)
    m = number_part(c, UINT32_MAX, n);
  int32_t sign = 1;
  if (m == PART_OK) {
    m = text_part(c, "+1");
    if (m == PART_MISMATCH) {
      m = text_part(c, "-1");
      sign = -1;
    }
  }
  if (m == PART_ENDED)
    return LINE_BEGINNING;
  if (m == PART_MISMATCH || c.at != len)
    return LINE_OTHER;
  f = factor_line{p, (uint32_t)k, sign, (uint32_t)n};
  return LINE_WHOLE;
}

bool parse_factor_line(const char *text, size_t len, factor_line &f)
{
  factor_line read;
  if (factor_line_shape(text, len, read) != LINE_WHOLE)
    return false;
  f = read;
  return true;
}

bool read_back_factor_line(const char *text, size_t len, factor_line &f)
{
  if (len > 0 && text[len - 1] == '\r')
    len--;
  return parse_factor_line(text, len, f);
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
