// Baby-step hashtable: up to 32766 residues, each found by its baby-step
// index. 16-bit head and chain entries keep the head in the L1 cache; an
// empty slot names entry E, whose key is all ones and never matches, so a
// lookup needs no emptiness test. The hash is the low bits of the residue.
// One table per engine object.
//
// hash_keys doubles as scratch before the baby steps of a prime are taken:
// entries 0 .. 719 hold the powers for the class test (with its own empty
// marker at CLASS_EMPTY), entries LADDER_BASE .. LADDER_BASE + Q the ladder
// powers 5^0 .. 5^Q. The class table never writes hash_keys[E], which may lie
// among the ladder powers.
#pragma once
#include <cstdint>

#include "common/limits.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "engine/engine_settings.h"

constexpr uint16_t HASH_FLAG = 0x8000;
constexpr uint16_t HASH_INDEX = 0x7fff;
constexpr uint32_t CLASS_SLOTS = 1024;    // head slots used by the class test
constexpr uint32_t CLASS_MASK = 0x3FF;
constexpr uint32_t CLASS_MAX_VALUES = Q_LIMIT;  // the order r of a class-test base divides 720
// Empty marker of the class table: above every class value (0 .. 719) and
// every stop mark of the short scan (<= CLASS_SCAN_MAX), below the ladder
// powers.
constexpr uint16_t CLASS_EMPTY = 721;
static_assert(CLASS_EMPTY >= CLASS_MAX_VALUES && CLASS_EMPTY > CLASS_SCAN_MAX && CLASS_EMPTY < LADDER_BASE);
static_assert(CLASS_SLOTS == CLASS_MASK + 1);
constexpr uint32_t HASH_MIN_SLOTS = CLASS_SLOTS;  // the class test uses the first 1024 slots
constexpr uint32_t HASH_FORCED_MAX_SLOTS = 32768;  // -H: at most 64 Kb
constexpr uint32_t HASH_MAX_SLOTS = 65536;         // 16-bit slot numbers (noted slots)

struct hashtable {
  uint32_t hash_slots = 0;         // slots of the head
  uint32_t hash_mask = 0;          // slots the last build used, less one
  bool forced_size = false;        // every build uses the whole head
  uint16_t *hash_head = nullptr;
  uint16_t *hash_chain = nullptr;
  uint64_t *hash_keys = nullptr;   // 64-byte aligned; 64 bytes into its block
  uint16_t hash_empty = 0;         // E > capacity: a multiple of 257, or capacity + 1
  uint32_t capacity = 0;           // max(720, largest baby count)
  uint32_t keys_size = 0;          // usable entries of hash_keys
  // What the next build must empty: after a sparse build the slots it used
  // (used_slots[0 .. used_count-1]), else the first dirty_slots of the head
  // (HASH_HEAD_USED); and the class test's slots when it has built its
  // table since. Slots from dirty_slots on are empty.
  uint16_t *used_slots = nullptr;
  uint32_t used_count = 0;
  uint32_t dirty_slots = 0;
  bool class_slots_used = false;
};

constexpr uint32_t HASH_HEAD_USED = 0xFFFFFFFFu;

// Number of head slots for `elements` baby steps: the settings' forced size,
// else from the density of a build (HASH_BUILD_DENSITY) up to the cache
// bound of HASH_HEAD_CACHE_SHARE; 0 when the forced size is above 64 Kb.
uint32_t hashtable_slots(uint32_t elements, const engine_settings &s);

// A table for `elements` baby steps whose key array also has room for the
// ladder powers 5^0 .. 5^Q of the split. False, with the error in err and
// nothing allocated, when the forced size is above 64 Kb or memory runs out.
bool init_hashtable(hashtable &h, uint32_t elements, uint32_t Q, const engine_settings &s, run_error &err);
void free_hashtable(hashtable &h);
// Inserts hash_keys[0 .. m-1] (1 <= m <= capacity), stopping at the first
// repeat of hash_keys[0]: returns its index J < m (entries 0 .. J-1 are then
// the whole cycle and the only ones inserted), or 0 when none occurs. The
// entries of the previous build are gone: the sparsest builds note their
// slots, and only those are emptied; after any other, the part of the head
// it used. Unless the size was forced, a build uses only the first slots of
// the head, as many as build_slots gives, and so do the lookups after it.
uint32_t build_hashtable(hashtable &h, uint32_t m);
// The smallest power of two of slots, from 1024 up to the whole head, that
// holds m entries at HASH_BUILD_DENSITY; the whole head when it was forced.
uint32_t build_slots(const hashtable &h, uint32_t m);
// The two forms of its insert loop, which build tables with the same
// lookups: compare and branch on an empty slot, or compute the flag. Neither
// notes its slots.
uint32_t build_hashtable_branchy(hashtable &h, uint32_t m);
uint32_t build_hashtable_branch_free(hashtable &h, uint32_t m);

// Reduced form for the power-residue class test: the first 1024 slots with
// mask 0x3FF, values hash_keys[0 .. r-1] (r <= 720), all distinct. Look up
// with class_hashtable_find. Leaves hash_keys from 722 on untouched.
void build_class_hashtable(hashtable &h, uint32_t r);

constexpr uint32_t HASH_NOT_FOUND = 0xFFFFFFFFu;

inline uint32_t hashtable_lookup(const hashtable &h, uint64_t v, uint32_t mask)
{
  const uint16_t *head = h.hash_head, *chain = h.hash_chain;
  const uint64_t *keys = h.hash_keys;
  uint32_t e = head[(uint32_t)v & mask];
  uint32_t i = e & HASH_INDEX;
  if (keys[i] == v)
    return i;
  if (!(e & HASH_FLAG))  // the slot holds a single entry, or is empty
    return HASH_NOT_FOUND;
  for (;;) {  // in the chain, bit 15 marks the oldest (last) entry
    e = chain[i];
    i = e & HASH_INDEX;
    if (keys[i] == v)
      return i;
    if (e & HASH_FLAG)
      return HASH_NOT_FOUND;
  }
}

inline uint32_t hashtable_find(const hashtable &h, uint64_t v) { return hashtable_lookup(h, v, h.hash_mask); }
inline uint32_t class_hashtable_find(const hashtable &h, uint64_t v) { return hashtable_lookup(h, v, CLASS_MASK); }

// Smallest t < n with values[t] in the table, or n.
inline uint32_t hashtable_find_any(const hashtable &h, const uint64_t *values, uint32_t n)
{
  const uint16_t *head = h.hash_head, *chain = h.hash_chain;
  const uint64_t *keys = h.hash_keys;
  const uint32_t mask = h.hash_mask;
  for (uint32_t t = 0; t < n; t++) {
    uint64_t v = values[t];
    uint32_t e = head[(uint32_t)v & mask];
    uint32_t i = e & HASH_INDEX;
    if (keys[i] == v)
      return t;
    if (e & HASH_FLAG) {
      do {
        e = chain[i];
        i = e & HASH_INDEX;
        if (keys[i] == v)
          return t;
      } while (!(e & HASH_FLAG));
    }
  }
  return n;
}
