// Baby-step hashtable: up to 32766 residues, each found by its baby-step
// index. 16-bit head and chain entries keep the head in the L1 cache; an
// empty slot names entry E, whose key is all ones and never matches, so a
// lookup needs no emptiness test. The hash is the low bits of the residue.
// One table per engine object.
#pragma once
#include <cstdint>

constexpr uint16_t HASH_FLAG = 0x8000;
constexpr uint16_t HASH_INDEX = 0x7fff;
constexpr double HASH_MAX_DENSITY = 0.6;
constexpr uint32_t SHORT_HASHTABLE = 1;   // 16-bit slot and chain entries
constexpr uint32_t LADDER_BASE = 727;     // hash_keys[727 + e] = 5^e for the ladder
constexpr uint32_t CLASS_SLOTS = 1024;    // head slots used by the class test
constexpr uint32_t CLASS_MASK = 0x3FF;

struct hashtable {
  uint32_t hash_slots = 0;
  uint32_t hash_mask = 0;
  uint16_t *hash_head = nullptr;
  uint16_t *hash_chain = nullptr;
  uint64_t *hash_keys = nullptr;   // 64-byte aligned; 64 bytes into its block
  uint16_t hash_empty = 0;         // E = capacity + 1
  uint32_t capacity = 0;           // max(720, largest baby count)
  uint32_t keys_size = 0;          // usable entries of hash_keys
};

void init_hashtable(hashtable &h, uint32_t elements);
void free_hashtable(hashtable &h);
uint32_t build_hashtable(hashtable &h, uint32_t m);  // repeat index of keys[0], or 0

// Reduced form for the power-residue class test: the first 1024 slots with
// mask 0x3FF, values hash_keys[0 .. r-1] (r <= 720).
void build_class_hashtable(hashtable &h, uint32_t r);

constexpr uint32_t HASH_NOT_FOUND = 0xFFFFFFFFu;

inline uint32_t hashtable_lookup(const hashtable &h, uint64_t v, uint32_t mask)
{
  uint32_t e = h.hash_head[(uint32_t)v & mask];
  uint32_t i = e & HASH_INDEX;
  if (h.hash_keys[i] == v)
    return i;
  if (!(e & HASH_FLAG))  // the slot holds a single entry
    return HASH_NOT_FOUND;
  for (;;) {  // in the chain, bit 15 marks the oldest (last) entry
    e = h.hash_chain[i];
    i = e & HASH_INDEX;
    if (h.hash_keys[i] == v)
      return i;
    if (e & HASH_FLAG)
      return HASH_NOT_FOUND;
  }
}

inline uint32_t hashtable_find(const hashtable &h, uint64_t v) { return hashtable_lookup(h, v, h.hash_mask); }
inline uint32_t class_hashtable_find(const hashtable &h, uint64_t v) { return hashtable_lookup(h, v, CLASS_MASK); }

// Smallest t < n with values[t] in the table, or n.
uint32_t hashtable_find_any(const hashtable &h, const uint64_t *values, uint32_t n);
