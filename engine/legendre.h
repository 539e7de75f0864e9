// Legendre symbol tables: per sequence a bitmap indexed by (p-1)/2 modulo a
// period, whose bit says whether p can divide any remaining term at all.
// The periods are merged into a few combined moduli (each >= 2^30) so the
// search needs one 64-by-32-bit division per combined modulus per prime.
// Tables can be saved to and loaded from a binary cache file.
#pragma once
#include <cstdint>

#include "common/bitmap.h"
#include "sequences/seqs.h"

extern uint32_t *legendre_moduli;
extern uint32_t legendre_moduli_count;

uint32_t squarefree_part(uint32_t x);
int jacobi(int32_t a, uint32_t b);
uint32_t seq_parity(uint32_t seq);  // 0 all d even, 1 all odd, 2 both
void build_legendre_tables(const char *cache_path);  // nullptr: build all
uint32_t *find_cached_table(uint32_t seq, uint32_t M);
// Bitmap of M bits: bit j set when jacobi(e, 2j+1) = 1, or, with
// both_parities, when jacobi(e, 2j+1) = 1 or jacobi(5e, 2j+1) = 1.
uint32_t *build_legendre_bitmap(int32_t e, uint32_t M, bool both_parities);
void write_legendre_cache(const char *path);

// residues[j] = (p >> 1) % legendre_moduli[j]
inline bool legendre_ok(uint32_t seq, const uint32_t *residues)
{
  const sequence &s = sequences[seq];
  return test_bit(s.legendre_table, residues[s.legendre_slot] % s.legendre_mod);
}
