// The baby-step giant-step search of a launch of primes: one work-group per
// prime. Its L work-items take the baby steps in parallel, item i the steps
// j = i, i + L, ... as strided powers (b^mmin * b^i, then times b^L), into
// a bucketed table in local memory; after a barrier each item takes the
// giant steps of candidates i, i + L, ..., every key times 5^(Q*baby) per
// step. The loops have no branch but the loop tests and the hit test: an
// insert is one local atomic and one store (a full bucket's entry goes to
// the overflow list, a rare path), a lookup one 16-byte local read and four
// tag compares. A tag match is only a report: the host proves it. A table
// whose overflow list ran over marks the prime, and the host searches it.

// Reports candidate t at m - mmin = offset: the first report of a prime is
// kept, the rest only counted.
static inline void report_match(__global u32 *res, u32 t, u32 offset)
{
  if (atomic_inc(&res[RES_REPORTS]) == 0) {
    res[RES_CANDIDATE] = t;
    res[RES_OFFSET] = offset;
  }
}

__kernel void bsgs_search(__global const u64 *recs, __global const u64 *keys, __global u32 *results,
                          __local u32 *lm)
{
  const u32 g = get_group_id(0), lid = get_local_id(0), L = get_local_size(0);
  __global const u64 *r = recs + (size_t)g * REC_WORDS;
  __global u32 *res = results + 4 * (size_t)g;
  const u64 p = r[REC_P];
  const u32 count = (u32)r[REC_CANDIDATES], key_offset = (u32)(r[REC_CANDIDATES] >> 32);
  const u32 baby = (u32)r[REC_STEPS], giant = (u32)(r[REC_STEPS] >> 32);
  const u32 bits = (u32)r[REC_SHAPE], log_group = (u32)(r[REC_SHAPE] >> 32);
  const u32 buckets = 1u << bits;
  __local u32 *slots = lm;
  __local u32 *fill = lm + BUCKET_SLOTS * buckets;  // four byte counters a word
  __local u32 *overflow_entry = fill + (buckets >> 2);
  __local u32 *overflow_bucket = overflow_entry + OVERFLOW_CAP;
  __local u32 *overflow_count = overflow_bucket + OVERFLOW_CAP;

  for (u32 i = lid; i < BUCKET_SLOTS * buckets; i += L)
    slots[i] = EMPTY_SLOT;
  for (u32 i = lid; i < (buckets >> 2); i += L)
    fill[i] = 0;
  if (lid == 0) {
    *overflow_count = 0;
    res[RES_REPORTS] = 0;
    res[RES_CANDIDATE] = 0;
    res[RES_OFFSET] = 0;
    res[RES_OVERFLOW] = 0;
  }
  barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE);

  // v = b^mmin * b^lid from the powers b^(2^k), selected by the bits of lid.
  u64 v = r[REC_B0];
  const u64 one_companion = r[REC_ONE];
  for (u32 k = 0; k < log_group; k++) {
    const int bit = (lid >> k) & 1;
    u64 w = bit ? r[REC_POWERS + 2 * k] : 1;
    u64 ws = bit ? r[REC_POWERS + 2 * k + 1] : one_companion;
    v = shoup_mul(v, w, ws, p);
  }
  const u64 stride = r[REC_STRIDE], stride_companion = r[REC_STRIDE + 1];
  const u32 shift = 32 - bits;
  for (u32 j = lid; j < baby; j += L) {
    const u64 key = reduce_once(v, p);
    const u32 h = key_hash(key);
    const u32 bucket = h >> shift;
    const u32 entry = ((h & TAG_MASK) << INDEX_BITS) | j;
    const u32 byte = 8 * (bucket & 3);
    const u32 pos = (atomic_add(&fill[bucket >> 2], 1u << byte) >> byte) & 0xFF;
    if (pos < BUCKET_SLOTS) {
      slots[BUCKET_SLOTS * bucket + pos] = entry;
    } else {
      // A count that reaches 255 carries into the next bucket's, but by
      // then the list has run over and the prime goes back to the host.
      u32 q = atomic_inc(overflow_count);
      if (q < OVERFLOW_CAP) {
        overflow_entry[q] = entry;
        overflow_bucket[q] = bucket;
      }
    }
    v = shoup_mul(v, stride, stride_companion, p);
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  const u32 overflow = *overflow_count;  // the same for the whole group
  if (overflow > OVERFLOW_CAP) {
    if (lid == 0)
      res[RES_OVERFLOW] = 1;
    return;
  }

  const u64 G = r[REC_GIANT], G_companion = r[REC_GIANT + 1];
  for (u32 t = lid; t < count; t += L) {
    u64 key = keys[key_offset + t];  // in [0, p)
    for (u32 i = 0; i < giant; i++) {
      const u32 h = key_hash(key);
      const u32 bucket = h >> shift;
      const u32 tag = h & TAG_MASK;
      const uint4 s = vload4(bucket, slots);
      const int match = ((s.x >> INDEX_BITS) == tag) | ((s.y >> INDEX_BITS) == tag) | ((s.z >> INDEX_BITS) == tag) |
                        ((s.w >> INDEX_BITS) == tag);
      const int scan = overflow != 0 && s.w != EMPTY_SLOT;
      if (match | scan) {
        // The hit test: rare, so its branches cost nothing on the hot path.
        // An empty slot has the largest tag and is passed over.
        const u32 base = i * baby;
        u32 e[4] = {s.x, s.y, s.z, s.w};
        for (int k = 0; k < BUCKET_SLOTS; k++)
          if (e[k] != EMPTY_SLOT && (e[k] >> INDEX_BITS) == tag)
            report_match(res, t, base + (e[k] & INDEX_MASK));
        if (scan)
          for (u32 q = 0; q < overflow; q++)
            if (overflow_bucket[q] == bucket && (overflow_entry[q] >> INDEX_BITS) == tag)
              report_match(res, t, base + (overflow_entry[q] & INDEX_MASK));
      }
      key = reduce_once(shoup_mul(key, G, G_companion, p), p);
    }
  }
}
