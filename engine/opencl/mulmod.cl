// Products modulo p < 2^62 from 32-bit multiplies alone, for the search
// kernel and, through host_cl.h, for the tests on the host. u32, u64 and
// mulhi32 (the high word of a 32x32 product) come from the prelude of
// each side; no wider integer and no floating point is used.
//
// Shoup's product by a fixed w < p with its companion ws = floor(w*2^64/p):
// q = floor(a*ws / 2^64) and r = a*w - q*p. Bound: ws = (w*2^64 - e)/p
// with 0 <= e < p, so a*w/p - a*ws/2^64 = a*e/(p*2^64) < a/2^64 <= 1 for
// every a < 2^64, and taking the floor loses less than 1 more: 0 <= a*w/p -
// q < 2, that is 0 <= r < 2p < 2^63. So r is exact when computed modulo
// 2^64 (the low halves of a*w and q*p), and r may be fed back as a (lazy
// reduction); one conditional subtraction makes it canonical.
//
// Multiplies (a 32-bit low product and a mulhi32 count one each):
// mul_hi64 7, mul_lo64 4, shoup_mul 15, key_hash 2.

// The 64-bit product of two 32-bit words: two multiplies.
static inline u64 wide32(u32 a, u32 b) { return ((u64)mulhi32(a, b) << 32) | (u64)(u32)(a * b); }

// floor(a*b / 2^64), exact: the carries of the middle column are kept
// (mid < 3 * 2^32 cannot overflow).
static inline u64 mul_hi64(u64 a, u64 b)
{
  u32 a0 = (u32)a, a1 = (u32)(a >> 32), b0 = (u32)b, b1 = (u32)(b >> 32);
  u64 m1 = wide32(a0, b1), m2 = wide32(a1, b0), hh = wide32(a1, b1);
  u64 mid = (u64)mulhi32(a0, b0) + (u32)m1 + (u32)m2;
  return hh + (m1 >> 32) + (m2 >> 32) + (mid >> 32);
}

// a*b mod 2^64.
static inline u64 mul_lo64(u64 a, u64 b)
{
  u32 a0 = (u32)a, a1 = (u32)(a >> 32), b0 = (u32)b, b1 = (u32)(b >> 32);
  u32 cross = (u32)(a0 * b1) + (u32)(a1 * b0);
  return wide32(a0, b0) + ((u64)cross << 32);
}

// a*w mod p in [0, 2p): any a < 2^64, w < p < 2^62, ws its companion.
static inline u64 shoup_mul(u64 a, u64 w, u64 ws, u64 p) { return mul_lo64(a, w) - mul_lo64(mul_hi64(a, ws), p); }

// r in [0, 2p) to [0, p).
static inline u64 reduce_once(u64 r, u64 p) { return r >= p ? r - p : r; }

// The 32 bits a key is filed under: its bucket from the top, its tag from
// the bottom. Both halves are mixed in, as keys below 2^32 have no top half.
static inline u32 key_hash(u64 key) { return ((u32)key * 0x9E3779B1u) ^ ((u32)(key >> 32) * 0x85EBCA6Bu); }
