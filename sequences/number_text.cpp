// Strict whole numbers and quoted pieces of lines for the readers' messages.
#include "sequences/number_text.h"

#include <cstring>

// Reads decimal digits, leaving value untouched on refusal, and copies clipped text for messages.
const char *read_whole(const char *text, uint64_t max, uint64_t &value)
{
  if (*text < '0' || *text > '9')
    return nullptr;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    uint64_t digit = (uint64_t)(*text - '0');
    // Tested before multiplying: with max 25, v = 2 and digit 6 give 19 / 10 = 1, so 26 is
    // refused.
    if (v > (max - digit) / 10)
      return nullptr;
    v = v * 10 + digit;
  }
  value = v;
  return text;
}

quoted_text quoted(const char *text, size_t len)
{
  quoted_text q;
  size_t n = strnlen(text, len);
  bool cut = n > QUOTED_MAX;
  if (cut)
    n = QUOTED_MAX;
  memcpy(q.text, text, n);
  strcpy(q.text + n, cut ? "..." : "");
  return q;
}
