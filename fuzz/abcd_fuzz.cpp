// The ABCD sieve file reader on arbitrary bytes. An accepted file must leave
// the sequence store as everything after the reader relies on: each
// sequence with at least one exponent, in non-decreasing order, c = +1 or -1.
#include <cstdlib>

#include "common/globals.h"
#include "fuzz_util.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"

static const char *input;
static uint32_t terms;

static void reset_sequences()
{
  for (uint32_t i = 0; i < seq_count; i++)
    free(sequences[i].n_list);
  free(sequences);
  sequences = nullptr;
  seq_count = seq_alloc = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  input = write_input(data, size);
  if (run_reader([] {
        uint64_t pmin = 0;
        terms = read_abcd_file(input, pmin);
      })) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < seq_count; i++) {
      const sequence &s = sequences[i];
      FUZZ_CHECK(s.n_count >= 1);
      FUZZ_CHECK(s.c == 1 || s.c == -1);
      for (uint32_t j = 1; j < s.n_count; j++)
        FUZZ_CHECK(s.n_list[j - 1] <= s.n_list[j]);
      total += s.n_count;
    }
    FUZZ_CHECK(total == terms);
  }
  reset_sequences();
  return 0;
}
