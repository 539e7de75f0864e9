// The Legendre cache file, read against a fixed sieve: the sequences of
// tests/malformed/base/tvndata.txt, so that the program's own cache for that
// file is a valid input. Every table it accepts is read in full (a short one
// shows as an out-of-bounds read) and the combined moduli must cover it.
#include <cstdlib>
#include <initializer_list>

#include "common/bitmap.h"
#include "engine/legendre.h"
#include "engine/subseq.h"
#include "engine/tables.h"
#include "fuzz_util.h"
#include "sequences/seqs.h"

static const char *input;
static sieve_tables tables;  // the fixed sieve, split once

static void set_up_sieve()
{
  run_error err;
  uint32_t s = new_seq(tables.seqs, 4, -1, err);
  for (uint32_t n : {10, 14, 30})
    add_seq_n(tables.seqs, s, n, err);
  s = new_seq(tables.seqs, 6, 1, err);
  for (uint32_t n : {3, 5})
    add_seq_n(tables.seqs, s, n, err);
  if (!finish_seqs(tables.seqs, err) || !make_subseqs(tables.seqs, tables.split, 0, err))
    abort();
}

static run_error failure;

// What one input built: the Legendre tables and the moduli.
static void release_tables()
{
  for (uint32_t i = 0; i < tables.seqs.count; i++) {
    free(tables.seqs.seqs[i].legendre_table);
    tables.seqs.seqs[i].legendre_table = nullptr;
  }
  free_legendre_moduli(tables.legendre);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static bool ready = false;
  if (!ready) {
    set_up_sieve();
    for (uint32_t i = 0; i < tables.seqs.count; i++)
      tables.seqs.seqs[i].legendre_table = nullptr;
    ready = true;
  }
  input = write_input(data, size);
  failure = run_error();
  if (run_reader([] { build_legendre_tables(tables.seqs, tables.split, tables.legendre, input, failure); }) &&
      !failure.set) {
    for (uint32_t i = 0; i < tables.seqs.count; i++) {
      const sequence &s = tables.seqs.seqs[i];
      uint32_t set = 0;
      for (uint32_t j = 0; j < s.legendre_mod; j++)
        set += test_bit(s.legendre_table, j);
      FUZZ_CHECK(set <= s.legendre_mod);
      FUZZ_CHECK(s.legendre_slot < tables.legendre.count);
      FUZZ_CHECK(tables.legendre.moduli[s.legendre_slot] % s.legendre_mod == 0);
    }
  }
  release_tables();
  return 0;
}
