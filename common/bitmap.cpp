// Bitmap helpers shared by the subsequence split, the Legendre tables and
// the prime generator.
#include "common/bitmap.h"

#include <cstring>

#include "common/messages.h"

uint32_t *make_bitmap(uint32_t bits, run_error &err)
{
  uint32_t words = bitmap_words(bits);
  uint32_t *map = (uint32_t *)try_malloc((size_t)words * sizeof(uint32_t), err);
  if (map == nullptr)
    return nullptr;
  // At least one word exists even for bits = 0, so words - 1 cannot wrap.
  memset(map, 0, (size_t)(words - 1) * sizeof(uint32_t));
  map[words - 1] = 0xFFFFFFFFu;
  return map;
}

uint32_t next_bit(const uint32_t *map, uint32_t i)
{
  uint32_t w = i / 32;
  // Masks off the bits below i: i = 37 gives word 1 and mask 0xFFFFFFE0.
  uint32_t word = map[w] & (0xFFFFFFFFu << (i % 32));
  // The sentinel ends this loop, provided i starts no later than its word; __builtin_ctz needs a
  // nonzero word.
  while (word == 0)
    word = map[++w];
  return w * 32 + (uint32_t)__builtin_ctz(word);
}

uint32_t first_bit(const uint32_t *map) { return next_bit(map, 0); }

void set_bits(uint32_t *map, uint32_t a, uint32_t b)
{
  if (a > b)
    return;
  uint32_t wa = a / 32, wb = b / 32;
  // Both shifts stay within 0..31. For a = 3, b = 6, lo & hi is 0x78.
  uint32_t lo = 0xFFFFFFFFu << (a % 32), hi = 0xFFFFFFFFu >> (31 - b % 32);
  if (wa == wb) {
    map[wa] |= lo & hi;
    return;
  }
  map[wa] |= lo;
  for (uint32_t w = wa + 1; w < wb; w++)
    map[w] = 0xFFFFFFFFu;
  map[wb] |= hi;
}
