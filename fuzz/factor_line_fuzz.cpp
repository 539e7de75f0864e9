// The reading of factor lines. Every line the strict reader of a returned
// factors file accepts is the program's own spelling of its numbers, so
// writing it out again gives back the very bytes read, and the proof runs on
// any p it reads. Each line read back from the program's own files is the
// written line with at most a carriage return, a whole line has only
// beginnings before it, and what follows a beginning of a line cannot be
// anything but more of one.
#include <cstring>

#include "fuzz_util.h"
#include "sequences/factor_line.h"

namespace {

struct walk {
  const uint8_t *data;
  size_t size, at;
  uint32_t lines;
};

bool take(const factor_line &f, uint32_t number, void *ctx)
{
  walk &w = *(walk *)ctx;
  FUZZ_CHECK(number == w.lines + 1);
  factor_line_text line = format_factor_line(f, true);
  FUZZ_CHECK(w.at + line.len <= w.size && memcmp(w.data + w.at, line.text, line.len) == 0);
  if (f.p >= 2)
    (void)divides_term_exact(f.k, f.c, f.n, f.p);
  w.at += line.len;
  w.lines++;
  return true;
}

// One line of the input, its '\n' left out, through every reader.
void read_one_line(const char *text, size_t len)
{
  factor_line f;
  if (read_back_factor_line(text, len, f)) {
    factor_line_text line = format_factor_line(f, false);
    size_t written = len > 0 && text[len - 1] == '\r' ? len - 1 : len;
    FUZZ_CHECK(line.len == written && memcmp(text, line.text, written) == 0);
  }
  line_shape shape = factor_line_shape(text, len, f);
  FUZZ_CHECK((shape == LINE_WHOLE) == parse_factor_line(text, len, f));
  // Cutting a line short leaves a beginning; a text that is not even a
  // beginning stays so however it goes on.
  if (shape != LINE_OTHER && len > 0)
    FUZZ_CHECK(factor_line_shape(text, len - 1, f) == LINE_BEGINNING);
  if (len > 0 && factor_line_shape(text, len - 1, f) == LINE_OTHER)
    FUZZ_CHECK(shape == LINE_OTHER);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const char *text = (const char *)data;
  for (size_t at = 0; at <= size;) {
    const char *end = (const char *)memchr(text + at, '\n', size - at);
    size_t len = end == nullptr ? size - at : (size_t)(end - (text + at));
    read_one_line(text + at, len);
    at += len + 1;
  }
  walk w{data, size, 0, 0};
  uint32_t bad = parse_factor_text((const char *)data, size, take, &w);
  // Either everything was read, or reading stopped at the line after the
  // last one taken.
  FUZZ_CHECK(bad == 0 ? w.at == size : bad == w.lines + 1);
  return 0;
}
