// The wide AVX2 kernels, written once over the integer lane operations of
// avx2w_lanes.h. No include guard on purpose: this file is the body of two
// namespaces, avx2w_simd (L = avx2i_lanes, compiled for AVX2) and
// avx2w_model (L = avx2i_model_lanes, plain C++), see avx2w.h; each defines
// L before including it. Four residues per register, each a 64-bit lane
// holding an integer in [0, p), for odd p < 2^62 (AVX2W_MODULUS_LIMIT).
//
// a*b mod p for the fixed multiplier b of mul_init, by Shoup's method: with
// w = floor(b*2^63/p), recorded by mul_init, the quotient is taken as
// q = floor(a*w/2^63) and the remainder as a*b - q*p. AVX2 multiplies only
// 32 by 32 bits (vpmuludq), so every operand is split into halves:
// a = a1*2^32 + a0, w = w1*2^32 + w0, and so on, each half below 2^32.
//
// Why every result is exact. Let p < 2^62, a, b < p.
//  1. w <= b*2^63/p < 2^63, so w1 < 2^31; a1 < 2^30; b1, p1 < 2^30.
//  2. The quotient. a*w = a1*w1*2^64 + mid*2^32 + a0*w0 with
//     mid = a0*w1 + a1*w0 <= (2^32-1)(2^31-1) + (2^30-1)(2^32-1) < 2^63 + 2^62,
//     and u = mid + floor(a0*w0/2^32) < 2^63 + 2^62 + 2^32 < 2^64: both
//     sums are exact in a 64-bit lane. Then floor(a*w/2^32) = a1*w1*2^32 + u,
//     and as 2^31 divides a1*w1*2^32,
//       q = floor(a*w/2^63) = 2*a1*w1 + floor(u/2^31),
//     exactly; 2*a1*w1 < 2^62 and floor(u/2^31) < 2^33, so q fits too.
//     (With w below 2^64, as in the usual form of the method, mid could
//     reach 2^64 and its carry would be lost: hence 2^63.)
//  3. The estimate. Let q* = floor(a*b/p). From w <= b*2^63/p, a*w/2^63 <=
//     a*b/p, so q <= q*; from w > b*2^63/p - 1, a*w/2^63 > a*b/p - a/2^63 >
//     a*b/p - 1/2 >= q* - 1/2 (a < 2^62), so q >= q* - 1. Hence
//     r = a*b - q*p lies in [0, 2p), below 2^63. In particular q <= q* < p,
//     so q1 = floor(q/2^32) < 2^30.
//  4. The remainder. r < 2^64, so it equals a*b - q*p modulo 2^64:
//       r = a0*b0 - q0*p0 + (a0*b1 + a1*b0 - q0*p1 - q1*p0)*2^32  (mod 2^64),
//     each product of halves exact in its lane; the sums wrap, which is
//     harmless modulo 2^64, and the shift by 32 drops only multiples of 2^64.
//     That is ten vpmuludq per register: four for q, three each for a*b and
//     q*p.
//  5. One correction. t = r - p is negative (its top bit set, wrapping) just
//     where r < p, as |r - p| < p < 2^63: the result is r there, else t,
//     in [0, p) either way.
// Nothing else is assumed of a: the recurrence may feed results straight
// back as operands.

using vec = L::vec;

// The multiplier of the context and its modulus, broadcast, with the upper
// halves the products need.
struct shoup_multiplier {
  vec p, p1, b, b1, w, w1;
};

AVX2W_KERNEL shoup_multiplier shoup_from(uint64_t p, uint64_t b, uint64_t w)
{
  return {L::set1(p), L::set1(p >> 32), L::set1(b), L::set1(b >> 32), L::set1(w), L::set1(w >> 32)};
}

AVX2W_KERNEL shoup_multiplier load_multiplier()
{
  return shoup_from(arith_ctx.mod[0], arith_ctx.mul[0], arith_ctx.shoup_w);
}

AVX2W_KERNEL vec shoup_mul(vec a, const shoup_multiplier &s)
{
  vec a1 = L::shr<32>(a);
  // step 2
  vec a0w0 = L::mul32(a, s.w);
  vec mid = L::add(L::mul32(a, s.w1), L::mul32(a1, s.w));
  vec a1w1 = L::mul32(a1, s.w1);
  vec u = L::add(mid, L::shr<32>(a0w0));
  vec q = L::add(L::add(a1w1, a1w1), L::shr<31>(u));
  // step 4
  vec q1 = L::shr<32>(q);
  vec cross = L::sub(L::add(L::mul32(a, s.b1), L::mul32(a1, s.b)), L::add(L::mul32(q, s.p1), L::mul32(q1, s.p)));
  vec r = L::add(L::sub(L::mul32(a, s.b), L::mul32(q, s.p)), L::shl<32>(cross));
  // step 5
  vec t = L::sub(r, s.p);
  return L::blend_by_sign(t, r, t);
}

// ---------------------------------------------------------------------------
// The methods "avx2w/4" to "avx2w/32", every step branch-free. Chunks ascend
// and load all their source elements before they store, so the in-place and
// the recurrence form both work. Any alignment.

// 4V elements.
template <int V>
AVX2W_KERNEL void chunk(const uint64_t *src, uint64_t *dst, const shoup_multiplier &s)
{
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = L::load(src + 4 * j);
  for (int j = 0; j < V; j++)
    L::store(dst + 4 * j, shoup_mul(a[j], s));
}

// Chunks of 4V while more than 4V - 4 remain, then the rest with half the
// width; chunks of 4 while elements remain, at least one. The count is
// processed rounded up to a multiple of 4.
template <int V>
AVX2W_KERNEL void run(const uint64_t *src, uint64_t *dst, int32_t count, const shoup_multiplier &s)
{
  if constexpr (V == 1) {
    int32_t i = 0;
    do {
      chunk<1>(src + i, dst + i, s);
      i += 4;
    } while (i < count);
  } else {
    constexpr int32_t W = 4 * V;
    if (count <= W - 4)
      return run<V / 2>(src, dst, count, s);
    int32_t i = 0;
    for (; count - i > W - 4; i += W)
      chunk<V>(src + i, dst + i, s);
    if (i < count)
      run<V / 2>(src + i, dst + i, count - i, s);
  }
}

// The recurrence dst = src + 4V: every chunk's sources are the results of
// the chunk before, so they stay in registers. The same results and count
// as run; only src[0 .. 4V-1] is read.
template <int V>
AVX2W_KERNEL void recurrence(const uint64_t *src, uint64_t *dst, int32_t count, const shoup_multiplier &s)
{
  constexpr int32_t W = 4 * V;
  int32_t n = count <= 0 ? 4 : (count + 3) & ~3;
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = L::load(src + 4 * j);
  int32_t i = 0;
  for (; n - i >= W; i += W)
    for (int j = 0; j < V; j++) {
      a[j] = shoup_mul(a[j], s);
      L::store(dst + i + 4 * j, a[j]);
    }
  for (int j = 0; i + 4 * j < n; j++)
    L::store(dst + i + 4 * j, shoup_mul(a[j], s));
}

template <int V>
void mulmod_method(const uint64_t *src, uint64_t *dst, int32_t count)
{
  const shoup_multiplier s = load_multiplier();
  if (dst == src + 4 * V)
    return recurrence<V>(src, dst, count, s);
  run<V>(src, dst, count, s);
}
