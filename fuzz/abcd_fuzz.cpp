// The ABCD sieve file reader on arbitrary bytes. An accepted file must leave
// the sequence table as everything after the reader relies on: each
// sequence with at least one exponent, in non-decreasing order, c = +1 or -1.
#include <cstdlib>

#include "common/globals.h"
#include "fuzz_util.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"

static const char *input;
static uint32_t terms;
static run_error failure;
static seq_table table;  // what the reader filled, freed after each input

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  input = write_input(data, size);
  failure = run_error();
  if (run_reader([] {
        uint64_t pmin = 0;
        terms = read_abcd_file(input, pmin, table, failure);
      }) &&
      !failure.set) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < table.count; i++) {
      const sequence &s = table.seqs[i];
      FUZZ_CHECK(s.n_count >= 1);
      FUZZ_CHECK(s.c == 1 || s.c == -1);
      for (uint32_t j = 1; j < s.n_count; j++)
        FUZZ_CHECK(s.n_list[j - 1] <= s.n_list[j]);
      total += s.n_count;
    }
    FUZZ_CHECK(total == terms);
  }
  free_seqs(table);
  return 0;
}
