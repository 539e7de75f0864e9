// Legendre symbol tables: per sequence a bitmap indexed by (p-1)/2 modulo a
// period, whose bit says whether p can divide any remaining term at all.
// The periods are merged into a few combined moduli (each >= 2^30) so the
// search needs one 64-by-32-bit division per combined modulus per prime.
// Tables can be saved to and loaded from a binary cache file. Each bitmap
// hangs on its sequence's record (legendre_table, legendre_mod and the slot
// of its combined modulus); the combined moduli are an object of their own.
#pragma once
#include <cstdint>

#include "common/bitmap.h"
#include "engine/subseq.h"
#include "sequences/seqs.h"

// The combined moduli of a sieve file's Legendre tables; moduli[0] is a
// multiple of 360.
struct legendre_moduli {
  uint32_t *moduli = nullptr;
  uint32_t count = 0;
};

uint32_t squarefree_part(uint32_t x);
int jacobi(int32_t a, uint32_t b);
// Of a sequence split into split: 0 all d even, 1 all odd, 2 both.
uint32_t seq_parity(const sequence &s, const subseq_table &split);
// The bitmap of every sequence of t, from the cache file cache_path where it
// holds one (nullptr: build all), and the combined moduli in lm. False, with
// the error in err, when the cache is damaged, a sequence's table cannot be
// made or memory runs out; the tables made so far hang on the records, and
// free_tables (engine/tables.h) releases them. *cache_unused (when given) is
// set when the cache file was not one this program wrote (bytes past its
// last table, said in a warning): none of its tables was taken.
bool build_legendre_tables(seq_table &t, const subseq_table &split, legendre_moduli &lm, const char *cache_path,
                           run_error &err, bool *cache_unused = nullptr);
void free_legendre_moduli(legendre_moduli &lm);
// Bitmap of M bits: bit j set when jacobi(e, 2j+1) = 1, or, with
// both_parities, when jacobi(e, 2j+1) = 1 or jacobi(5e, 2j+1) = 1.
// nullptr, with the error in err, when memory runs out.
uint32_t *build_legendre_bitmap(int32_t e, uint32_t M, bool both_parities, run_error &err);
// Writes the tables of t to the cache file path through a temporary file.
// A file that cannot be created or renamed is a warning; false, with the
// error in err and the old file as it was, when a write fails.
bool write_legendre_cache(const seq_table &t, const subseq_table &split, const char *path, run_error &err);

// residues[j] = (p >> 1) % moduli[j]
inline bool legendre_ok(const sequence &s, const uint32_t *residues)
{
  return test_bit(s.legendre_table, residues[s.legendre_slot] % s.legendre_mod);
}
