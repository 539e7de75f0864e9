// Bitmaps of b bits: ceil(b/32)+1 words, bit i in word i/32 at position i%32.
// The extra last word is all ones, a sentinel that stops every upward scan,
// so first_bit/next_bit never need a bound check: an index at or beyond b
// means that no set bit remains.
#pragma once
#include <cstdint>

#include "common/messages.h"

inline uint32_t bitmap_words(uint32_t bits) { return (uint32_t)(((uint64_t)bits + 31) / 32) + 1; }

// Data bits clear, sentinel set; nullptr, with the error in err, when memory
// runs out.
uint32_t *make_bitmap(uint32_t bits, run_error &err);
uint32_t first_bit(const uint32_t *map);
uint32_t next_bit(const uint32_t *map, uint32_t i);  // lowest set bit >= i
void set_bits(uint32_t *map, uint32_t a, uint32_t b);  // bits a..b inclusive

inline bool test_bit(const uint32_t *map, uint32_t i) { return (map[i / 32] >> (i % 32)) & 1; }
inline void set_bit(uint32_t *map, uint32_t i) { map[i / 32] |= 1u << (i % 32); }
inline void clear_bit(uint32_t *map, uint32_t i) { map[i / 32] &= ~(1u << (i % 32)); }
