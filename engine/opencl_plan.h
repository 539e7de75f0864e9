// The device search's plan and records, pure functions shared by the host
// side and the tests: Shoup companions, how many buckets the device's local
// memory holds, the baby and giant step counts of every number of
// candidates for a work-group size, and the record of one prime.
#pragma once
#include <cstdint>

#include "engine/bsgs_plan.h"
#include "engine/opencl/layout.cl"

// floor(w * 2^64 / p) for w < p.
inline uint64_t shoup_companion(uint64_t w, uint64_t p) { return (uint64_t)(((unsigned __int128)w << 64) / p); }

// The bytes of local memory a table of 2^bits buckets takes.
constexpr uint64_t table_bytes(uint32_t bits) { return 4 * (uint64_t)TABLE_WORDS(bits); }

// The largest bucket bits whose table fits in local_memory bytes, at most
// BUCKET_BITS_MAX; 0 when not even BUCKET_BITS_MIN fits.
uint32_t bucket_bits_for(uint64_t local_memory);

// The device's steps for `count` candidates. The search covers m - mmin <
// baby * giant, at least the processor's plan (cover = its baby * giant), so
// that the two report the same terms past mmax.
struct device_steps {
  uint32_t baby, giant, bits;
};

// Fills plan[1 .. count] for work-groups of `group` items (a power of two)
// and tables of at most 2^bits_max buckets, from the processor's plan
// cpu[1 .. count]. A work-group takes baby/group rounds of baby steps and
// ceil(s/group)*giant rounds of giant steps for s candidates, both of about
// the same cost, so baby is near sqrt(cover * group * ceil(s/group)), a
// multiple of the group within 1 .. min(2^bits_max, BSGS_MAX_BABY), and the
// table has the fewest buckets, at least BUCKET_BITS_MIN, that hold baby.
void make_device_plan(device_steps *plan, const bsgs_entry *cpu, uint32_t count, uint32_t group, uint32_t bits_max);

// What the host knows of a prime when it fills its record: p, b = 5^-Q,
// b^mmin, 5^Q, the candidates' count and the offset of their keys, in the
// modulus context of p (mul and pow are its exact products).
struct record_input {
  uint64_t p, b, b_mmin, five_pow_q;
  uint32_t count, key_offset;
};
typedef uint64_t (*mod_mul_fn)(uint64_t a, uint64_t b, uint64_t p);
void fill_record(uint64_t *rec, const record_input &in, const device_steps &steps, uint32_t group, mod_mul_fn mul);

// base^e mod p by squaring with mul.
uint64_t pow_with(uint64_t base, uint64_t e, uint64_t p, mod_mul_fn mul);
