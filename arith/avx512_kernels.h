// The AVX-512 kernels, written once over the lane operations of
// avx512_lanes.h. This file has no include guard on purpose: it is the body
// of two namespaces, avx512_ifma (L = ifma_lanes, compiled for AVX-512) and
// avx512_model (L = model_lanes, plain C++), see avx512.h; each defines L
// before including it. Every residue is a 64-bit lane holding an integer.
//
// Notation: M = 2^52; lo(x*y) and hi(x*y) are the low and high 52 bits of
// the 104-bit product of two values below M (vpmadd52luq/huq add them to an
// accumulator); additions and subtractions wrap modulo 2^64.
//
// 1. mont1_mul, the Montgomery product with R = M, for odd p < 2^52 and
//    a, b < p (so both below M, as the instructions require):
//      T = a*b = hi*M + lo, with hi = hi(a*b), lo = lo(a*b);
//      q = lo(lo * p') with p' = p^-1 mod M, so q*p = lo (mod M);
//      q*p = qh*M + lo, with qh = hi(q*p) (its low digit is lo itself);
//      T - q*p = (hi - qh)*M, so r = hi - qh = T*M^-1 (mod p), exactly.
//    hi <= (p-1)^2/M < p and qh < q*p/M < p, so -p < r < p. r + p, taken
//    where r is negative, is the result in [0, p): as unsigned 64-bit
//    values, min(r, r + p) picks it (a negative r wraps above 2^64 - p,
//    while a non-negative r is below r + p < 2^53). Nothing overflows, and
//    the bound needs p < M only: 2^52 is AVX512_MODULUS_LIMIT.
//    With b replaced by b*M mod p (the multiplier as mul_init records it),
//    mont1_mul(a, b*M mod p) = a*b mod p: residues stay in plain form.
//
// 2. shoup_mul, a fixed multiplier b < p for odd p < 2^62 and a < p:
//    w = floor(b*M^2/p) < M^2 has the digits w_hi, w_lo (long division by p
//    in base M, mul_init), a = ah*M + al with ah < 2^10. The estimate
//      q = ah*w_hi + hi(al*w_hi) + hi(ah*w_lo)
//    drops al*w_lo/M^2 < 1 and the fractions of two hi() terms (< 1 each)
//    from a*w/M^2 <= a*b/p, so q <= floor(a*b/p) = q*, and
//    a*b/p - a*w/M^2 = a*(b*M^2/p - w)/M^2 < a/M^2 < 2^-42 gives q* - q < 3
//    + 2^-42, so q >= q* - 3. Hence r = a*b - q*p lies in [0, 4p), below
//    2^64 for p < 2^62: the wrapping 64-bit a*b - q*p (vpmullq) is exact.
//    Subtracting 2p where r >= 2p and then p where r >= p (as unsigned
//    minima, like 1; r - 2p wraps above r exactly when r < 2p, as 4p <
//    2^64) leaves [0, p). ah*w_hi < 2^62 is formed by vpmullq; the
//    multiplicands of the hi() terms are below M (al is the low 52 bits
//    the instruction reads of a). The bound 2^62 is AVX512W_MODULUS_LIMIT.
//
// 3. mont2_mul, the Montgomery product with R = M^2 for odd p < 2^62 and
//    a, b < p (the class test, the keys), two digits per operand:
//    a = a1*M + a0, b = b1*M + b0, p = p1*M + p0, p'' = -p^-1 mod M.
//    For each digit a_i of a (coarsely integrated operand scanning):
//      t += a_i*b, as lo/hi digits into t0, t1, t2 (no carries yet);
//      m = lo(t0 * p''), so t0 + m*p0 = 0 (mod M): the instruction reads
//      the low 52 bits of t0, which is all that matters modulo M;
//      t += m*p, then t = t/M: t0 = t1 + (t0 >> 52), t1 = t2, t2 = 0.
//    The shift is exact because the low digit is divisible by M. After both
//    digits t = (a*b + m'*p)/R with m' < R, so t < p^2/R + p < 2p, and t =
//    a*b*R^-1 (mod p). The lanes never carry out of 64 bits: each digit
//    takes at most six terms below M (t0 < 2^55, t1 < 2^54, t2 < 2^53), and
//    the result t0 + t1*M < 2p < 2^63 is the exact sum. One unsigned
//    minimum with t - p leaves [0, p). Plain residues enter Montgomery form
//    as mont2_mul(x, R^2 mod p) and leave it as mont2_mul(x, 1).
//
// The methods read and keep their operands in [0, p); the recurrence form
// keeps each chunk's results in registers as the next chunk's sources.

using vec = L::vec;

struct mont1_modulus {
  vec p, p_inv;
};

inline __attribute__((always_inline)) vec mont1_mul(vec a, vec b, const mont1_modulus &m)
{
  const vec zero = L::set1(0);
  vec lo = L::madd52lo(zero, a, b);
  vec hi = L::madd52hi(zero, a, b);
  vec q = L::madd52lo(zero, lo, m.p_inv);
  vec r = L::sub(hi, L::madd52hi(zero, q, m.p));
  return L::min(r, L::add(r, m.p));
}

struct shoup_multiplier {
  vec p, two_p, b, w_hi, w_lo;
};

inline __attribute__((always_inline)) vec shoup_mul(vec a, const shoup_multiplier &s)
{
  vec ah = L::shr52(a);
  vec q = L::madd52hi(L::madd52hi(L::mullo(ah, s.w_hi), a, s.w_hi), ah, s.w_lo);
  vec r = L::sub(L::mullo(a, s.b), L::mullo(q, s.p));
  r = L::min(r, L::sub(r, s.two_p));
  return L::min(r, L::sub(r, s.p));
}

struct mont2_modulus {
  vec p, p0, p1, p_neg_inv;
};

inline __attribute__((always_inline)) vec mont2_mul(vec a, vec b, const mont2_modulus &m)
{
  const vec zero = L::set1(0);
  vec b0 = L::low52(b), b1 = L::shr52(b);
  vec a0 = L::low52(a), a1 = L::shr52(a);
  // digit a0
  vec t0 = L::madd52lo(zero, a0, b0);
  vec t1 = L::madd52lo(L::madd52hi(zero, a0, b0), a0, b1);
  vec t2 = L::madd52hi(zero, a0, b1);
  vec q = L::madd52lo(zero, t0, m.p_neg_inv);
  t0 = L::madd52lo(t0, q, m.p0);
  t1 = L::madd52lo(L::madd52hi(t1, q, m.p0), q, m.p1);
  t2 = L::madd52hi(t2, q, m.p1);
  t0 = L::add(t1, L::shr52(t0));
  t1 = t2;
  // digit a1
  t0 = L::madd52lo(t0, a1, b0);
  t1 = L::madd52lo(L::madd52hi(t1, a1, b0), a1, b1);
  t2 = L::madd52hi(zero, a1, b1);
  q = L::madd52lo(zero, t0, m.p_neg_inv);
  t0 = L::madd52lo(t0, q, m.p0);
  t1 = L::madd52lo(L::madd52hi(t1, q, m.p0), q, m.p1);
  t2 = L::madd52hi(t2, q, m.p1);
  t0 = L::add(t1, L::shr52(t0));
  vec r = L::add(t0, L::shl52(t2));
  return L::min(r, L::sub(r, m.p));
}

// ---------------------------------------------------------------------------
// The methods dst[i] = src[i]*b mod p of the context's multiplier.

// avx512: mont1_mul by b*M mod p.
struct mont1_by {
  vec b;
  mont1_modulus m;
  static inline __attribute__((always_inline)) mont1_by from_context()
  {
    return {L::set1(arith_ctx.ifma_b_scaled), {L::set1(arith_ctx.mod[0]), L::set1(arith_ctx.ifma_p_inv)}};
  }
  inline __attribute__((always_inline)) vec operator()(vec a) const { return mont1_mul(a, b, m); }
};

// avx512w: shoup_mul by b.
struct shoup_by {
  shoup_multiplier s;
  static inline __attribute__((always_inline)) shoup_by from_context()
  {
    uint64_t p = arith_ctx.mod[0];
    return {{L::set1(p), L::set1(2 * p), L::set1(arith_ctx.mul[0]), L::set1(arith_ctx.ifma_w_hi),
             L::set1(arith_ctx.ifma_w_lo)}};
  }
  inline __attribute__((always_inline)) vec operator()(vec a) const { return shoup_mul(a, s); }
};

// 8V elements: every source is loaded before any result is stored.
template <int V, class Op>
inline __attribute__((always_inline)) void chunk(const uint64_t *src, uint64_t *dst, const Op &op)
{
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = L::load(src + 8 * j);
  for (int j = 0; j < V; j++)
    L::store(dst + 8 * j, op(a[j]));
}

// Chunks of 8V while more than 8V - 8 elements remain, then the rest with
// half the width; chunks of 8 while elements remain, at least one. The
// count is processed rounded up to a multiple of 8.
template <int V, class Op>
inline __attribute__((always_inline)) void run(const uint64_t *src, uint64_t *dst, int32_t count, const Op &op)
{
  if constexpr (V == 1) {
    int32_t i = 0;
    do {
      chunk<1>(src + i, dst + i, op);
      i += 8;
    } while (i < count);
  } else {
    constexpr int32_t W = 8 * V;
    if (count <= W - 8)
      return run<V / 2>(src, dst, count, op);
    int32_t i = 0;
    for (; count - i > W - 8; i += W)
      chunk<V>(src + i, dst + i, op);
    if (i < count)
      run<V / 2>(src + i, dst + i, count - i, op);
  }
}

// The recurrence dst = src + 8V: the same results and count as run, with
// each chunk's sources taken from the registers of the chunk before. Only
// src[0 .. 8V-1] is read.
template <int V, class Op>
inline __attribute__((always_inline)) void recurrence(const uint64_t *src, uint64_t *dst, int32_t count, const Op &op)
{
  constexpr int32_t W = 8 * V;
  int32_t n = count <= 0 ? 8 : (count + 7) & ~7;
  vec a[V];
  for (int j = 0; j < V; j++)
    a[j] = L::load(src + 8 * j);
  int32_t i = 0;
  for (; n - i >= W; i += W)
    for (int j = 0; j < V; j++) {
      a[j] = op(a[j]);
      L::store(dst + i + 8 * j, a[j]);
    }
  for (int j = 0; i + 8 * j < n; j++)
    L::store(dst + i + 8 * j, op(a[j]));
}

template <class Op, int V>
void mulmod_method(const uint64_t *src, uint64_t *dst, int32_t count)
{
  const Op op = Op::from_context();
  if (dst == src + 8 * V)
    return recurrence<V>(src, dst, count, op);
  run<V>(src, dst, count, op);
}

// ---------------------------------------------------------------------------
// General products: the class-test powers and the keys. A field multiplies
// in Montgomery form and converts with r2 = R^2 mod p.

struct mont1_field {
  mont1_modulus m;
  vec r2;
  static inline __attribute__((always_inline)) mont1_field from_context()
  {
    return {{L::set1(arith_ctx.mod[0]), L::set1(arith_ctx.ifma_p_inv)}, L::set1(arith_ctx.ifma_r2)};
  }
  inline __attribute__((always_inline)) vec mul(vec a, vec b) const { return mont1_mul(a, b, m); }
};

struct mont2_field {
  mont2_modulus m;
  vec r2;
  static inline __attribute__((always_inline)) mont2_field from_context()
  {
    uint64_t p = arith_ctx.mod[0];
    return {{L::set1(p), L::set1(p & MASK_52), L::set1(p >> 52), L::set1(arith_ctx.ifma_p_neg_inv)},
            L::set1(arith_ctx.ifma_r2)};
  }
  inline __attribute__((always_inline)) vec mul(vec a, vec b) const { return mont2_mul(a, b, m); }
};

// a^e mod p, right to left, in every lane at once (only the first is read).
template <class F>
uint64_t field_powmod(uint64_t a, uint64_t e)
{
  const F f = F::from_context();
  const vec one = L::set1(1);
  vec base = f.mul(L::set1(a), f.r2);
  vec acc = f.mul(one, f.r2);
  while (e != 0) {
    if (e & 1)
      acc = f.mul(acc, base);
    e >>= 1;
    if (e != 0)
      base = f.mul(base, base);
  }
  return L::first(f.mul(acc, one));
}

// X[i] = X[i]*Y[i] mod p: the Montgomery product, then one with R^2 to undo
// its factor R^-1. The last n % 8 elements go through a scratch chunk, so
// nothing past X[n-1] or Y[n-1] is read or written.
template <class F>
void field_vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n)
{
  const F f = F::from_context();
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8)
    L::store(X + i, f.mul(f.mul(L::load(X + i), L::load(Y + i)), f.r2));
  if (i < n) {
    uint64_t x[8] = {}, y[8] = {};
    for (uint32_t j = 0; i + j < n; j++) {
      x[j] = X[i + j];
      y[j] = Y[i + j];
    }
    L::store(x, f.mul(f.mul(L::load(x), L::load(y)), f.r2));
    for (uint32_t j = 0; i + j < n; j++)
      X[i + j] = x[j];
  }
}

// vec_powmod kernel (vec_powmod.h): the block in Montgomery form in scratch,
// padded with zeros to a multiple of STEP, its bases beside it. Reads and
// writes only the block's own elements.
template <class F>
struct field_powmod_kernel {
  static constexpr uint32_t STEP = 32;  // four registers a step
  F f;
  uint64_t *x = nullptr;
  uint32_t count = 0, m = 0;
  alignas(64) uint64_t X[VEC_POWMOD_BLOCK];
  alignas(64) uint64_t Y[VEC_POWMOD_BLOCK];

  field_powmod_kernel() : f(F::from_context()) {}

  void load(uint64_t *block, uint32_t n)
  {
    x = block;
    count = n;
    m = (n + STEP - 1) / STEP * STEP;
    for (uint32_t i = 0; i < m; i++)
      X[i] = i < n ? block[i] : 0;
    for (uint32_t i = 0; i < m; i += 8) {
      vec v = f.mul(L::load(X + i), f.r2);
      L::store(X + i, v);
      L::store(Y + i, v);
    }
  }
  void square()
  {
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 8) {
        vec a = L::load(X + j);
        L::store(X + j, f.mul(a, a));
      }
  }
  void multiply()
  {
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 8)
        L::store(X + j, f.mul(L::load(X + j), L::load(Y + j)));
  }
  void store()
  {
    const vec one = L::set1(1);
    for (uint32_t i = 0; i < m; i += 8)
      L::store(X + i, f.mul(L::load(X + i), one));
    for (uint32_t i = 0; i < count; i++)
      x[i] = X[i];
  }
};

template <class F>
void field_vec_powmod(uint64_t *X, uint32_t n, uint64_t e)
{
  field_powmod_kernel<F> k;
  vec_powmod_blocks(k, X, n, e);
}
