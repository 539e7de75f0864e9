// The AVX2 kernels, written once over the lane operations of avx2_lanes.h.
// No include guard on purpose: this file is the body of two namespaces,
// avx2_fma (L = avx2_lanes, compiled for AVX2 and FMA) and avx2_model (L =
// avx2_model_lanes, plain C++), see avx2.h; each defines L before including
// it. Double-precision multiply-mod for p < AVX2_MODULUS_LIMIT (2^52), four
// lanes per register: FMA splits each product exactly into a high and a low
// part, the quotient is rounded from a product with a precomputed 1/p or
// b/p, and the remainder is formed exactly in doubles.
//
// Why every result is exact. u = 2^-53 is the unit roundoff; every rounding
// is to nearest, and a rounded x is x(1 + d) with |d| <= u. T = a*b.
//  1. The operands, p and every remainder below are integers below 2^53 in
//     magnitude, so exact doubles.
//  2. h = RN(a*b) and l = RN(a*b - h) by FMA: the error of a rounded product
//     is representable, so T = h + l exactly. h is an integer (T itself
//     below 2^53, and every double from 2^53 up is one), hence so is l, and
//     |l| <= ulp(h)/2 <= u|T|.
//  3. The estimate y of T/p is T/p carried through k roundings: y =
//     RN(a * RN(b/p)) for the multiplier of mul_init (k = 2), y =
//     RN(a * RN(b * RN(1/p))) for per-lane bases and y = RN(h * RN(1/p)) for
//     squares and general products (k = 3, h = T(1 + d)). So |y - T/p| <=
//     ((1 + u)^k - 1) |T|/p, below 2.0001 u |T|/p or 3.0001 u |T|/p.
//  4. q = y rounded to the nearest integer. Where |y - T/p| < 1/2 (the cases
//     below), |q - T/p| < 1: T - q*p lies strictly between -p and p.
//  5. r = RN(h - q*p) by FMA is exact, h - q*p = (T - q*p) - l being an
//     integer below p + |l| < 2^53 in magnitude (the cases below);
//     RN(r + l) = T - q*p is exact for the same reason.
//  6. One correction, p added where the remainder is negative, gives [0, p).
//     The remainder is never -0: l is +0 whenever it is zero (a difference
//     of equal values), and under rounding to nearest a sum with a +0
//     operand, or of two opposite values, is +0. So its sign bit alone says
//     whether to add p.
// The bound of step 4 in the three cases:
//  A. The methods, p < 2^52. mul_init records the multiplier balanced, b or
//     b - p, so |b| <= (p-1)/2; |a| < p (a residue, or the remainder of step
//     5 that the recurrence keeps). Then |T|/p <= (p-1)^2/(2p) < (p-1)/2
//     and, with k = 2, |y - T/p| < (2u + u^2)(p-1)/2 = (1 + u/2) u (p-1),
//     which for p - 1 <= 2^52 - 2 is at most (1 + u/2)(1/2 - 2^-52) < 1/2.
//     |T| < 2^103, |l| <= 2^50, p + |l| < 2^53.
//  B. The general products for p < AVX2_NARROW_LIMIT (2^50): |a|, |b| < p,
//     the remainders of step 5 kept between steps. |T|/p < p and, with
//     k = 3, |y - T/p| < 3.0001 u p < 3.0001 * 2^-3 < 0.38. |l| <= 2^47.
//  C. The general products for 2^50 <= p < 2^52: every operand balanced,
//     |a|, |b| <= (p+1)/2, so |T|/p < p/4 + 1 and, with k = 3,
//     |y - T/p| < 3.0001 u (p/4 + 1) < 0.3751: the remainder r lies within
//     0.8751 p, and |l| <= 2^49. It is balanced again (`balanced`): with
//     j = RN(r * RN(1/p)) rounded to the nearest integer, two roundings put
//     RN(r * RN(1/p)) within 2.0001 u of r/p (|r/p| < 1), so j is the integer
//     nearest r/p unless r/p lies that close to a half, and
//     |r - j*p| <= p(1/2 + 2.0001 u) < p/2 + 1.0001: an integer, so at most
//     (p+1)/2 for odd p. fnmadd forms r - j*p exactly (an integer below 2p),
//     and it is never -0 (as in step 6). Residues in [0, p) are balanced the
//     same way, or in scalar code exactly (x - p where x > p/2).
// The limits: A needs u (p-1) below 1/2 by more than u/4, C needs u p < 1/2,
// both true for every p < 2^52 (AVX2_MODULUS_LIMIT); B needs 3u p < 1/2, p
// below about 1.5e15, and 2^50 keeps a margin.

using vec = L::vec;

// The constants of one modulus, broadcast.
struct modulus {
  vec p, inv_p;
  vec two_52, two_52_p;  // 2^52 and 2^52 + p: the two corrections
  vec magic;             // the bits of 2^52
};

AVX2_KERNEL modulus modulus_from(double p, double inv_p)
{
  vec vp = L::set1(p), two_52 = L::set1(TWO_52);
  return {vp, L::set1(inv_p), two_52, L::add(two_52, vp), L::set1_bits(TWO_52_BITS)};
}

// The recorded modulus of the context (avx2_arith::mod_init).
AVX2_KERNEL modulus load_modulus() { return modulus_from(arith_ctx.dbl_p, arith_ctx.dbl_inv_p); }

// Any p below the limit, with 1/p rounded to nearest (SSE division).
AVX2_KERNEL modulus modulus_of(uint64_t p)
{
  double d = (double)(int64_t)p;
  return modulus_from(d, 1.0 / d);
}

// Four residues below 2^52 from memory (any alignment).
AVX2_KERNEL vec load_residues(const uint64_t *s, const modulus &m)
{
  return L::sub(L::bit_or(L::load_bits(s), m.magic), m.two_52);
}

// Two residues from memory, in both halves of the register.
AVX2_KERNEL vec load_residue_pair(const uint64_t *s, const modulus &m)
{
  return L::sub(L::bit_or(L::load_pair_bits(s), m.magic), m.two_52);
}

// Signed remainders in (-p, p) reduced to [0, p), as the bits of integers.
AVX2_KERNEL vec residue_bits(vec r, const modulus &m)
{
  vec biased = L::add(r, L::blend_by_sign(m.two_52, m.two_52_p, r));
  return L::bit_xor(biased, m.magic);
}

AVX2_KERNEL void store_residues(uint64_t *d, vec r, const modulus &m) { L::store_bits(d, residue_bits(r, m)); }

// The low two lanes only.
AVX2_KERNEL void store_residue_pair(uint64_t *d, vec r, const modulus &m) { L::store_pair_bits(d, residue_bits(r, m)); }

// T - q*p in (-p, p) from the exact split T = h + l and the estimate y.
AVX2_KERNEL vec remainder(vec h, vec l, vec y, vec p) { return L::add(L::fnmadd(L::round_nearest(y), p, h), l); }

// a*b mod p as a signed remainder, b_over_p being RN(b/p) or RN(b*RN(1/p)).
AVX2_KERNEL vec mul_by(vec a, vec b, vec b_over_p, vec p)
{
  vec h = L::mul(a, b);
  return remainder(h, L::fmsub(a, b, h), L::mul(a, b_over_p), p);
}

// a*b mod p as a signed remainder with no precomputed ratio.
AVX2_KERNEL vec mul_any(vec a, vec b, vec inv_p, vec p)
{
  vec h = L::mul(a, b);
  return remainder(h, L::fmsub(a, b, h), L::mul(h, inv_p), p);
}

// ---------------------------------------------------------------------------
// The methods "avx2/2" to "avx2/32", every step branch-free. Chunks ascend and
// load all their source elements before they store, so the in-place and the
// recurrence form both work.

struct operands {
  modulus m;
  vec b, b_over_p;
};

AVX2_KERNEL operands load_operands() { return {load_modulus(), L::set1(arith_ctx.dbl_b), L::set1(arith_ctx.dbl_b_over_p)}; }

// 4V elements.
template <int V>
AVX2_KERNEL void chunk(const uint64_t *src, uint64_t *dst, const operands &o)
{
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = load_residues(src + 4 * j, o.m);
  for (int j = 0; j < V; j++)
    store_residues(dst + 4 * j, mul_by(a[j], o.b, o.b_over_p, o.m.p), o.m);
}

// Chunks of 2 while elements remain, at least one; the upper two lanes
// repeat the lower ones and are not stored.
AVX2_KERNEL void run2(const uint64_t *src, uint64_t *dst, int32_t count, const operands &o)
{
  int32_t i = 0;
  do {
    vec a = load_residue_pair(src + i, o.m);
    store_residue_pair(dst + i, mul_by(a, o.b, o.b_over_p, o.m.p), o.m);
    i += 2;
  } while (i < count);
}

// Chunks of 4V while more than 4V - 4 remain, then the rest with half the
// width; chunks of 4 while elements remain, at least one.
template <int V>
AVX2_KERNEL void run(const uint64_t *src, uint64_t *dst, int32_t count, const operands &o)
{
  if constexpr (V == 1) {
    int32_t i = 0;
    do {
      chunk<1>(src + i, dst + i, o);
      i += 4;
    } while (i < count);
  } else if constexpr (V == 2) {
    if (count <= 4)
      return run<1>(src, dst, count, o);
    int32_t i = 0;
    for (; count - i > 4; i += 8)
      chunk<2>(src + i, dst + i, o);
    if (i < count)
      chunk<1>(src + i, dst + i, o);
  } else {
    constexpr int32_t W = 4 * V;
    if (count <= W - 4)
      return run<V / 2>(src, dst, count, o);
    int32_t i = 0;
    for (; count - i > W - 4; i += W)
      chunk<V>(src + i, dst + i, o);
    if (i < count)
      run<V / 2>(src + i, dst + i, count - i, o);
  }
}

// The recurrence form dst = src + 4V: every chunk's sources are the results
// of the chunk before, so they stay in registers, as signed remainders
// (valid operands, step 5 above), instead of going through memory and two
// conversions. Same results and the same count rounded up to a multiple of
// 4 as the chunked routines; only src[0 .. 4V-1] is read.
template <int V>
AVX2_KERNEL void recurrence(const uint64_t *src, uint64_t *dst, int32_t count, const operands &o)
{
  constexpr int32_t W = 4 * V;
  int32_t n = count <= 0 ? 4 : (count + 3) & ~3;
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = load_residues(src + 4 * j, o.m);
  int32_t i = 0;
  for (; n - i >= W; i += W)
    for (int j = 0; j < V; j++) {
      a[j] = mul_by(a[j], o.b, o.b_over_p, o.m.p);
      store_residues(dst + i + 4 * j, a[j], o.m);
    }
  for (int j = 0; i + 4 * j < n; j++)
    store_residues(dst + i + 4 * j, mul_by(a[j], o.b, o.b_over_p, o.m.p), o.m);
}

// The recurrence dst = src + 2, in the lower half of one register.
AVX2_KERNEL void recurrence2(const uint64_t *src, uint64_t *dst, int32_t count, const operands &o)
{
  vec a = load_residue_pair(src, o.m);
  int32_t i = 0;
  do {
    a = mul_by(a, o.b, o.b_over_p, o.m.p);
    store_residue_pair(dst + i, a, o.m);
    i += 2;
  } while (i < count);
}

inline void mulmod_2(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 2)
    return recurrence2(src, dst, count, load_operands());
  run2(src, dst, count, load_operands());
}

template <int V>
void mulmod_method(const uint64_t *src, uint64_t *dst, int32_t count)
{
  if (dst == src + 4 * V)
    return recurrence<V>(src, dst, count, load_operands());
  run<V>(src, dst, count, load_operands());
}

// ---------------------------------------------------------------------------
// The power routines and the keys. They keep signed remainders between
// steps and correct only the result, and take their constants from p itself
// rather than from the context. Balanced (case C above, p from
// AVX2_NARROW_LIMIT on) keeps every operand within (p+1)/2: the residues
// balanced as they come in, every remainder after its product.

// r - j*p with j the integer nearest r*RN(1/p): within (p+1)/2 for |r| < p.
AVX2_KERNEL vec balanced(vec r, const modulus &m)
{
  return L::fnmadd(L::round_nearest(L::mul(r, m.inv_p)), m.p, r);
}

// Right-to-left square-and-multiply on the lanes (result, base): each step
// forms result*base and base^2 in one register, and a mask built from the
// low bit of e keeps the new result only where that bit is set.
template <bool Balanced>
inline uint64_t powmod(uint64_t a, uint64_t e, uint64_t p)
{
  const modulus m = modulus_of(p);
  const vec base_lane = L::lanes_bits(0, ~0ULL, 0, 0);
  vec v = L::lanes(1, Balanced ? balanced_residue(a, p) : (double)(int64_t)a, 0, 0);
  vec bits = L::set1_bits(e);
  while (e != 0) {
    vec r = mul_any(v, L::odd_lanes(v), m.inv_p, m.p);
    if constexpr (Balanced)
      r = balanced(r, m);
    vec take = L::bit_or(L::shl63(bits), base_lane);
    v = L::blend_by_sign(v, r, take);
    bits = L::shr1(bits);
    e >>= 1;
  }
  alignas(32) uint64_t out[4];
  store_residues(out, v, m);
  return out[0];
}

// vec_powmod kernel (vec_powmod.h): the block as doubles in scratch, padded
// with ones to a multiple of 16 (four registers a step), the bases with
// their ratios RN(base * RN(1/p)). Reads and writes only the block's own
// elements.
template <bool Balanced>
struct powmod_kernel {
  static constexpr uint32_t STEP = 16;
  double p, inv_p;
  uint64_t p_int;
  uint64_t *x = nullptr;
  uint32_t count = 0, m = 0;
  alignas(32) double X[VEC_POWMOD_BLOCK];
  alignas(32) double Y[VEC_POWMOD_BLOCK];
  alignas(32) double Y_over_p[VEC_POWMOD_BLOCK];

  explicit powmod_kernel(uint64_t modulus_p) : p((double)(int64_t)modulus_p), inv_p(1.0 / p), p_int(modulus_p) {}

  void load(uint64_t *block, uint32_t n)
  {
    x = block;
    count = n;
    m = (n + STEP - 1) / STEP * STEP;
    for (uint32_t i = 0; i < m; i++) {
      if (i >= n)
        X[i] = Y[i] = 1.0;
      else
        X[i] = Y[i] = Balanced ? balanced_residue(block[i], p_int) : (double)(int64_t)block[i];
      Y_over_p[i] = Y[i] * inv_p;
    }
  }
  void square()
  {
    const modulus mod = modulus_from(p, inv_p);
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 4) {
        vec a = L::load(X + j);
        vec r = mul_any(a, a, mod.inv_p, mod.p);
        if constexpr (Balanced)
          r = balanced(r, mod);
        L::store(X + j, r);
      }
  }
  void multiply()
  {
    const modulus mod = modulus_from(p, inv_p);
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 4) {
        vec a = L::load(X + j);
        vec r = mul_by(a, L::load(Y + j), L::load(Y_over_p + j), mod.p);
        if constexpr (Balanced)
          r = balanced(r, mod);
        L::store(X + j, r);
      }
  }
  void store()
  {
    for (uint32_t i = 0; i < count; i++)
      x[i] = (uint64_t)(int64_t)(X[i] < 0 ? X[i] + p : X[i]);
  }
};

template <bool Balanced>
inline void vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  powmod_kernel<Balanced> k(p);
  vec_powmod_blocks(k, X, n, e);
}

// Four products a step as doubles; the last few elements go through the x87
// mulmod of the same context. The remainder of one product needs no
// balancing: it lies within p either way.
template <bool Balanced>
inline void vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  const modulus m = modulus_of(p);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    vec a = load_residues(X + i, m), b = load_residues(Y + i, m);
    if constexpr (Balanced) {
      a = balanced(a, m);
      b = balanced(b, m);
    }
    store_residues(X + i, mul_any(a, b, m.inv_p, m.p), m);
  }
  for (; i < n; i++)
    X[i] = mulmod(X[i], Y[i], p);
}
