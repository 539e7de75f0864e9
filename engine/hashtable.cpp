// Sizing, building and the class-test form of the baby-step hashtable. The
// head is sized for the largest build at HASH_BUILD_DENSITY entries per
// slot, within a share of the caches, and each build uses as much of it as
// its own count needs; lookups are inline in the header. Inserts into a
// dense table are branch-free, into a sparse one they branch
// (HASH_BRANCH_FREE_DENSITY); the sparsest note their slots, so that the
// next build empties those instead of the part of the head it used
// (HASH_SPARSE_CLEAR_DENSITY).
#include "engine/hashtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"

// hash_keys starts this many bytes into its aligned block (one cache line).
constexpr uint32_t HASH_KEYS_OFFSET = 64;
constexpr uint32_t HASH_KEYS_SPARE = 7;  // entries after the last one in use

// The smallest power of two of slots from 1024 on that holds `entries` at
// HASH_BUILD_DENSITY, or the largest power of two up to max_slots.
static uint32_t slots_at_density(uint32_t entries, uint32_t max_slots)
{
  uint32_t slots = HASH_MIN_SLOTS;
  while (2 * slots <= max_slots && slots * HASH_BUILD_DENSITY < entries)
    slots *= 2;
  return slots;
}

uint32_t hashtable_slots(uint32_t elements, const engine_settings &s)
{
  if (s.hashtable_bytes != 0) {
    uint32_t slots = s.hashtable_bytes / 2;
    if (slots > HASH_FORCED_MAX_SLOTS)
      return 0;
    return std::max(slots, HASH_MIN_SLOTS);
  }
  uint64_t head_bytes = std::min<uint64_t>((uint64_t)s.l1_cache_kb * 1024 * HASH_HEAD_CACHE_SHARE,
                                           (uint64_t)s.l2_cache_kb * 1024 / HASH_HEAD_CACHE_SHARE);
  return slots_at_density(elements, (uint32_t)std::clamp<uint64_t>(head_bytes / 2, HASH_MIN_SLOTS, HASH_MAX_SLOTS));
}

// Entry E names the empty slot: above every index in use, and where it can
// be, a value of two equal bytes (a multiple of 257 up to 0x7F7F, flag bit
// clear), so that memset empties the head. On a Zen3 a loop of 16-byte
// stores took about 1.8 us for a 64 Kb head, memset's string stores well
// under half of that.
static uint16_t empty_marker(uint32_t capacity)
{
  uint32_t e = (capacity / 257 + 1) * 257;
  return (uint16_t)(e <= 0x7F7F ? e : capacity + 1);
}

static void empty_head(uint16_t *head, uint32_t slots, uint16_t empty)
{
  if (empty % 257 == 0)
    memset(head, empty & 0xFF, sizeof(uint16_t) * slots);
  else
    std::fill_n(head, slots, empty);
}

bool init_hashtable(hashtable &h, uint32_t elements, uint32_t Q, const engine_settings &s, run_error &err)
{
  h = hashtable{};
  uint32_t slots = hashtable_slots(elements, s);
  if (slots == 0) {
    set_error(err, "Hashtable size %u Kb is too large: a forced hashtable is at most %u Kb.", s.hashtable_bytes / 1024,
              HASH_FORCED_MAX_SLOTS * 2 / 1024);
    return false;
  }
  uint32_t capacity = std::max(CLASS_MAX_VALUES, elements);
  uint16_t empty = empty_marker(capacity);
  // Room for the ladder powers 5^0 .. 5^Q from LADDER_BASE, the baby steps
  // with their stop sentinel and entry E, and the spare entries that vector
  // routines may touch past the end of their count.
  uint32_t used = std::max<uint32_t>(Q + LADDER_BASE + 2, empty);
  uint32_t keys_size = used + HASH_KEYS_SPARE;

  h.hash_head = (uint16_t *)try_malloc(sizeof(uint16_t) * slots, err);
  h.hash_chain = h.hash_head ? (uint16_t *)try_malloc(sizeof(uint16_t) * capacity, err) : nullptr;
  h.used_slots = h.hash_chain ? (uint16_t *)try_malloc(sizeof(uint16_t) * capacity, err) : nullptr;
  char *block = h.used_slots ? (char *)try_memalign(64, (size_t)keys_size * sizeof(uint64_t) + HASH_KEYS_OFFSET, err)
                             : nullptr;
  if (block == nullptr) {
    free_hashtable(h);
    return false;
  }
  h.hash_keys = (uint64_t *)(block + HASH_KEYS_OFFSET);
  h.hash_slots = slots;
  h.hash_mask = slots - 1;
  h.forced_size = s.hashtable_bytes != 0;
  h.capacity = capacity;
  h.hash_empty = empty;
  h.keys_size = keys_size;
  h.used_count = HASH_HEAD_USED;
  h.dirty_slots = slots;  // the head is not emptied yet
  h.class_slots_used = false;
  return true;
}

void free_hashtable(hashtable &h)
{
  if (h.hash_keys != nullptr)
    free_aligned((char *)h.hash_keys - HASH_KEYS_OFFSET);
  free(h.hash_chain);
  free(h.hash_head);
  free(h.used_slots);
  h = hashtable{};
}

// Adds entry j to the slot of its key; the head names the newest entry.
// Branchy form: whether the slot is empty is a coin toss at the densities
// of a full table, and every wrong guess costs a pipeline refill.
static inline void hash_insert_branchy(uint16_t *head, uint16_t *chain, uint16_t empty, uint32_t slot, uint32_t j)
{
  uint16_t e = head[slot];
  if (e == empty) {
    head[slot] = (uint16_t)j;
  } else {
    chain[j] = e ^ HASH_FLAG;
    head[slot] = (uint16_t)(j | HASH_FLAG);
  }
}

// Branch-free form: the link is written always and the flag computed. For an
// empty slot the link holds E ^ HASH_FLAG, but then the head carries no flag
// and no lookup reads the link, so every lookup finds what the branchy form
// gives.
static inline void hash_insert_branch_free(uint16_t *head, uint16_t *chain, uint16_t empty, uint32_t slot, uint32_t j)
{
  uint16_t e = head[slot];
  chain[j] = e ^ HASH_FLAG;
  head[slot] = (uint16_t)(j | (uint32_t)(e != empty) << 15);
}

// Empties what the previous build and the class test used. The class test
// fills slots below 1024, which a full-head build has among its dirty ones.
static void empty_used(hashtable &h)
{
  uint16_t *head = h.hash_head;
  const uint16_t empty = h.hash_empty;
  if (h.used_count == HASH_HEAD_USED) {
    empty_head(head, h.dirty_slots, empty);
  } else {
    const uint16_t *used = h.used_slots;
    for (uint32_t k = 0; k < h.used_count; k++)
      head[used[k]] = empty;
    if (h.class_slots_used)
      empty_head(head, CLASS_SLOTS, empty);
  }
  h.class_slots_used = false;
}

// record: note each slot filled, so that the next build empties only those
// (for the sparsest tables, HASH_SPARSE_CLEAR_DENSITY).
template <bool branch_free, bool record>
static uint32_t build_hashtable_as(hashtable &h, uint32_t m, uint32_t slots)
{
  uint16_t *head = h.hash_head, *chain = h.hash_chain, *used = h.used_slots;
  uint64_t *keys = h.hash_keys;
  const uint16_t empty = h.hash_empty;
  const uint32_t mask = slots - 1;

  empty_used(h);
  h.hash_mask = mask;
  h.dirty_slots = slots;
  keys[empty] = ~(uint64_t)0;
  const uint64_t first = keys[0];
  keys[m] = first;  // stops the insertion loop at m at the latest

  uint32_t j = 0;
  do {
    uint32_t slot = (uint32_t)keys[j] & mask;
    if constexpr (record)
      used[j] = (uint16_t)slot;
    if constexpr (branch_free)
      hash_insert_branch_free(head, chain, empty, slot, j);
    else
      hash_insert_branchy(head, chain, empty, slot, j);
    j++;
  } while (keys[j] != first);
  h.used_count = record ? j : HASH_HEAD_USED;
  return j < m ? j : 0;
}

uint32_t build_slots(const hashtable &h, uint32_t m)
{
  return h.forced_size ? h.hash_slots : slots_at_density(m, h.hash_slots);
}

uint32_t build_hashtable_branchy(hashtable &h, uint32_t m)
{
  return build_hashtable_as<false, false>(h, m, build_slots(h, m));
}

uint32_t build_hashtable_branch_free(hashtable &h, uint32_t m)
{
  return build_hashtable_as<true, false>(h, m, build_slots(h, m));
}

uint32_t build_hashtable(hashtable &h, uint32_t m)
{
  const uint32_t slots = build_slots(h, m);
  if (m >= HASH_BRANCH_FREE_DENSITY * slots)
    return build_hashtable_as<true, false>(h, m, slots);
  if (m >= HASH_SPARSE_CLEAR_DENSITY * slots)
    return build_hashtable_as<false, false>(h, m, slots);
  return build_hashtable_as<false, true>(h, m, slots);
}

void build_class_hashtable(hashtable &h, uint32_t r)
{
  uint16_t *head = h.hash_head, *chain = h.hash_chain;
  uint64_t *keys = h.hash_keys;

  std::fill_n(head, CLASS_SLOTS, CLASS_EMPTY);
  h.class_slots_used = true;
  keys[CLASS_EMPTY] = ~(uint64_t)0;
  for (uint32_t j = 0; j < r; j++)
    if (r >= HASH_BRANCH_FREE_DENSITY * CLASS_SLOTS)
      hash_insert_branch_free(head, chain, CLASS_EMPTY, (uint32_t)keys[j] & CLASS_MASK, j);
    else
      hash_insert_branchy(head, chain, CLASS_EMPTY, (uint32_t)keys[j] & CLASS_MASK, j);
}
