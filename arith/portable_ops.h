// The integer operations of the portable build: exact products modulo any
// p < 2^62 on unsigned __int128, with nothing but 64-bit integer
// instructions (on aarch64 umulh, mul, msub), so they run on every
// processor. They take their constants as arguments (no context), so a
// benchmark of any build can time them.
//
// A general product a*b mod p is the remainder of a 2-by-1 division by the
// normalised divisor d = p*2^s (s = clz(p), so d has its top bit set) with a
// reciprocal v = floor((2^128 - 1)/d) - 2^64 made once per modulus (Moller
// and Granlund, "Improved division by invariant integers", algorithm 4). For
// a, b < p the dividend a*b*2^s is below p*d, so its high word is below d as
// the algorithm needs, and the remainder shifted back is a*b mod p.
//
// A product by a fixed multiplier b (the vector methods) uses the quotient
// w = floor(b*2^64/p) made once per multiplier (Shoup's form): for a < p,
// q = floor(a*w/2^64) is floor(a*b/p) or one less, so r = a*b - q*p lies in
// [0, 2p), below 2^63, and is exact in wrapping 64-bit arithmetic; one
// conditional subtraction finishes it.
#pragma once
#include <cstdint>

typedef unsigned __int128 port_u128;

// The reciprocal v of p's normalised form.
inline uint64_t port_reciprocal(uint64_t p)
{
  uint64_t d = p << __builtin_clzll(p);
  return (uint64_t)(~(port_u128)0 / d);  // floor((2^128 - 1)/d) - 2^64
}

// Quotient and remainder of (u1*2^64 + u0) by d (top bit set), u1 < d,
// given v of d.
struct port_qr {
  uint64_t q, r;
};

inline port_qr port_divide(uint64_t u1, uint64_t u0, uint64_t d, uint64_t v)
{
  port_u128 t = (port_u128)v * u1 + (((port_u128)(u1 + 1) << 64) | u0);
  uint64_t q = (uint64_t)(t >> 64), t0 = (uint64_t)t;
  uint64_t r = u0 - q * d;
  if (r > t0) {  // q was one too large
    q--;
    r += d;
  }
  if (__builtin_expect(r >= d, 0)) {  // one too small: rare
    q++;
    r -= d;
  }
  return {q, r};
}

// x mod p for x < p*2^(64 - clz(p)), in particular for x = a*b with a, b < p.
inline uint64_t port_reduce(port_u128 x, uint64_t p, uint64_t v)
{
  int s = __builtin_clzll(p);
  x <<= s;
  return port_divide((uint64_t)(x >> 64), (uint64_t)x, p << s, v).r >> s;
}

// Shoup's w = floor(b*2^64/p) for b < p, given v of p: the quotient of
// (b*2^s)*2^64 by d = p*2^s.
inline uint64_t port_shoup(uint64_t b, uint64_t p, uint64_t v)
{
  int s = __builtin_clzll(p);
  return port_divide(b << s, 0, p << s, v).q;
}

// a*b mod p for a < p, w = port_shoup(b, p, v).
inline uint64_t port_shoup_mulmod(uint64_t a, uint64_t b, uint64_t w, uint64_t p)
{
  uint64_t q = (uint64_t)(((port_u128)a * w) >> 64);
  uint64_t r = a * b - q * p;
  return r >= p ? r - p : r;
}
