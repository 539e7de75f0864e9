// The strict reading of a returned factors file. Every line it accepts is
// the program's own spelling of its numbers, so writing them out again
// gives back the very bytes read; and the proof runs on any p it reads.
#include <cinttypes>
#include <cstdio>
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
  char line[96];
  int len = snprintf(line, sizeof line, "%" PRIu64 " | %u*5^%u%+d\n", f.p, f.k, f.n, f.c);
  FUZZ_CHECK(len > 0 && w.at + (size_t)len <= w.size && memcmp(w.data + w.at, line, (size_t)len) == 0);
  if (f.p >= 2)
    (void)divides_term_exact(f.k, f.c, f.n, f.p);
  w.at += (size_t)len;
  w.lines++;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  walk w{data, size, 0, 0};
  uint32_t bad = parse_factor_text((const char *)data, size, take, &w);
  // Either everything was read, or reading stopped at the line after the
  // last one taken.
  FUZZ_CHECK(bad == 0 ? w.at == size : bad == w.lines + 1);
  return 0;
}
