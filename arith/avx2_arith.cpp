// The AVX2 build of the context and of the power routines, for p below
// AVX2_MODULUS_LIMIT. mod_init and mul_init fill every form of the context:
// the doubles of the AVX2 methods, the two-lane forms of the SSE2 methods and
// the x87 stack of the generic ones, so the whole method table and the
// scalar mulmod work inside one context. The power routines keep signed
// remainders in (-p, p) between steps and correct only the result.
#include <cassert>

#include "arith/arith.h"
#include "arith/avx2.h"
#include "arith/mulmod_methods.h"
#include "arith/vec_powmod.h"

uint16_t avx2_arith::mod_init(uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  arith_ctx.dbl_p = (double)(int64_t)p;
  arith_ctx.dbl_inv_p = 1.0 / arith_ctx.dbl_p;  // SSE division: rounded to nearest
  return sse2_arith::mod_init(p);
}

void avx2_arith::mul_init(uint64_t b)
{
  arith_ctx.dbl_b = (double)(int64_t)b;
  arith_ctx.dbl_b_over_p = arith_ctx.dbl_b / arith_ctx.dbl_p;
  sse2_arith::mul_init(b);
}

// Right-to-left square-and-multiply on the lanes (result, base): each step
// forms result*base and base^2 in one register, and a mask built from the
// low bit of e keeps the new result only where that bit is set. Needs no
// context: the constants come from p itself.
AVX2_TARGET uint64_t avx2_arith::powmod(uint64_t a, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT && a < p);
  const avx2_modulus m = avx2_modulus_of(p);
  const __m256d base_lane = _mm256_castsi256_pd(_mm256_set_epi64x(0, 0, -1, 0));
  __m256d v = _mm256_set_pd(0, 0, (double)(int64_t)a, 1);
  __m256i bits = _mm256_set1_epi64x((int64_t)e);
  while (e != 0) {
    __m256d r = avx2_mul_any(v, _mm256_permute_pd(v, 0xF), m.inv_p, m.p);
    __m256d take = _mm256_or_pd(_mm256_castsi256_pd(_mm256_slli_epi64(bits, 63)), base_lane);
    v = _mm256_blendv_pd(v, r, take);
    bits = _mm256_srli_epi64(bits, 1);
    e >>= 1;
  }
  alignas(32) uint64_t out[4];
  avx2_store_residues(out, v, m);
  return out[0];
}

namespace {

// vec_powmod kernel: the block as doubles in scratch, padded with ones to a
// multiple of 16 (four registers a step), the bases with their ratios
// RN(base * RN(1/p)). Reads and writes only the block's own elements, and
// like powmod takes its constants from p rather than from the context.
struct avx2_powmod_kernel {
  static constexpr uint32_t STEP = 16;
  double p, inv_p;
  uint64_t *x = nullptr;
  uint32_t count = 0, m = 0;
  alignas(32) double X[VEC_POWMOD_BLOCK];
  alignas(32) double Y[VEC_POWMOD_BLOCK];
  alignas(32) double Y_over_p[VEC_POWMOD_BLOCK];

  explicit avx2_powmod_kernel(uint64_t modulus) : p((double)(int64_t)modulus), inv_p(1.0 / p) {}

  AVX2_TARGET void load(uint64_t *block, uint32_t n)
  {
    x = block;
    count = n;
    m = (n + STEP - 1) / STEP * STEP;
    for (uint32_t i = 0; i < m; i++) {
      X[i] = Y[i] = i < n ? (double)(int64_t)block[i] : 1.0;
      Y_over_p[i] = Y[i] * inv_p;
    }
  }
  AVX2_TARGET void square()
  {
    const __m256d vp = _mm256_set1_pd(p), vinv_p = _mm256_set1_pd(inv_p);
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 4) {
        __m256d a = _mm256_load_pd(X + j);
        _mm256_store_pd(X + j, avx2_mul_any(a, a, vinv_p, vp));
      }
  }
  AVX2_TARGET void multiply()
  {
    const __m256d vp = _mm256_set1_pd(p);
    for (uint32_t i = 0; i < m; i += STEP)
      for (uint32_t j = i; j < i + STEP; j += 4) {
        __m256d a = _mm256_load_pd(X + j);
        _mm256_store_pd(X + j, avx2_mul_by(a, _mm256_load_pd(Y + j), _mm256_load_pd(Y_over_p + j), vp));
      }
  }
  AVX2_TARGET void store()
  {
    for (uint32_t i = 0; i < count; i++)
      x[i] = (uint64_t)(int64_t)(X[i] < 0 ? X[i] + p : X[i]);
  }
};

}  // namespace

AVX2_TARGET void avx2_arith::vec_powmod(uint64_t *X, uint32_t n, uint64_t e, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  avx2_powmod_kernel k(p);
  vec_powmod_blocks(k, X, n, e);
}

// Four products a step as doubles; the last few elements go through the x87
// mulmod of the same context.
AVX2_TARGET void avx2_arith::vec_mulmod(uint64_t *X, const uint64_t *Y, uint32_t n, uint64_t p)
{
  assert(p < AVX2_MODULUS_LIMIT);
  const avx2_modulus m = avx2_modulus_of(p);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d a = avx2_load_residues(X + i, m), b = avx2_load_residues(Y + i, m);
    avx2_store_residues(X + i, avx2_mul_any(a, b, m.inv_p, m.p), m);
  }
  for (; i < n; i++)
    X[i] = mulmod(X[i], Y[i], p);
}

const mulmod_method *avx2_arith::methods() { return avx2_mulmod_methods; }
uint32_t avx2_arith::method_count() { return avx2_mulmod_method_count; }
mulmod_fn avx2_arith::fill2() { return avx2_mulmod_2; }
const uint64_t *avx2_arith::timing_table() { return avx2_timing_moduli; }
