// The AVX2 lane model against the instructions: each lane operation on
// operands that reach its edges (ties of the rounding, signed zeros,
// products whose error term is largest, bit patterns that are not numbers),
// and every method, power routine and key product of the AVX2 build against
// its model twin at the moduli its proof names as the worst. Skipped where
// the processor lacks AVX2 and FMA; the model itself is tested against
// 128-bit arithmetic here at the proofs' worst operands, and in
// mulmod_methods_test and arith_test everywhere.
#include "arith/avx2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "arith/reference.h"

namespace {

constexpr int OPS = 13;

AVX2_BEGIN
void hardware_ops(const double *a, const double *b, const double *c, uint64_t out[OPS][4])
{
  using V = avx2_lanes;
  V::vec A = V::load(a), B = V::load(b), C = V::load(c);
  const V::vec results[OPS] = {V::add(A, B),         V::sub(A, B),          V::mul(A, B),
                               V::fmsub(A, B, C),    V::fnmadd(A, B, C),    V::round_nearest(A),
                               V::blend_by_sign(A, B, C), V::bit_or(A, B), V::bit_xor(A, B),
                               V::odd_lanes(A),      V::shl63(A),           V::shr1(A),
                               V::load_pair_bits((const uint64_t *)b)};
  for (int i = 0; i < OPS; i++)
    V::store_bits(out[i], results[i]);
}
AVX2_END

void model_ops(const double *a, const double *b, const double *c, uint64_t out[OPS][4])
{
  using V = avx2_model_lanes;
  V::vec A = V::load(a), B = V::load(b), C = V::load(c);
  uint64_t b_bits[4];
  std::memcpy(b_bits, b, sizeof b_bits);
  const V::vec results[OPS] = {V::add(A, B),         V::sub(A, B),          V::mul(A, B),
                               V::fmsub(A, B, C),    V::fnmadd(A, B, C),    V::round_nearest(A),
                               V::blend_by_sign(A, B, C), V::bit_or(A, B), V::bit_xor(A, B),
                               V::odd_lanes(A),      V::shl63(A),           V::shr1(A),
                               V::load_pair_bits(b_bits)};
  for (int i = 0; i < OPS; i++)
    V::store_bits(out[i], results[i]);
}

// The claims of the proofs in avx2_kernels.h at their worst operands, on the
// model (every processor): the methods' products by a balanced multiplier
// of any signed operand within p (case A), and the balanced general
// products from 2^50 on with the remainder balanced again (case C), at the
// largest moduli below 2^52 and on both sides of 2^50.
int64_t mod_of(double x, uint64_t p)  // x mod p for an integer |x| < 2^62
{
  int64_t r = (int64_t)x % (int64_t)p;
  return r < 0 ? r + (int64_t)p : r;
}

TEST(Avx2Model, products_at_the_bounds_of_their_proofs)
{
  using namespace avx2_model;
  std::mt19937_64 rng(test_seed());
  uint64_t above_50 = AVX2_NARROW_LIMIT + 1;
  while (!ref_is_prime(above_50))
    above_50 += 2;
  for (uint64_t p : {prime_below(AVX2_MODULUS_LIMIT), AVX2_MODULUS_LIMIT - 1, above_50, prime_below(AVX2_NARROW_LIMIT)}) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    const double P = (double)p, h = (double)(p / 2);  // (p-1)/2
    uint16_t saved = avx2_model_arith::mod_init(p);
    // A: |a| < p, the multiplier b balanced to within (p-1)/2.
    std::vector<double> signed_ops = {0, 1, -1, P - 1, 1 - P, P - 2, 2 - P, h, -h, h + 1, -h - 1};
    for (int i = 0; i < 8; i++)
      signed_ops.push_back((double)(int64_t)(rng() % (2 * p - 1)) - (P - 1));
    for (uint64_t b : {p / 2, p / 2 + 1, p / 2 - 1, p - 1, uint64_t(1), rng() % p}) {
      avx2_model_arith::mul_init(b);
      ASSERT_LE(std::abs(arith_ctx.dbl_b), h);
      const operands o = load_operands();
      for (size_t i = 0; i < signed_ops.size(); i += 4) {
        double a[4], r[4];
        for (int j = 0; j < 4; j++)
          a[j] = signed_ops[(i + j) % signed_ops.size()];
        L::store(r, mul_by(L::load(a), o.b, o.b_over_p, o.m.p));
        for (int j = 0; j < 4; j++) {
          ASSERT_LT(std::abs(r[j]), P) << "a=" << a[j] << " b=" << b;
          ASSERT_EQ(mod_of(r[j], p), (int64_t)ref_mulmod(mod_of(a[j], p), b, p)) << "a=" << a[j] << " b=" << b;
        }
      }
      mul_fini();
    }
    // C: both operands within (p+1)/2; the remainder within 0.8751 p, and
    // within (p+1)/2 once balanced.
    if (p >= AVX2_NARROW_LIMIT) {
      const modulus m = modulus_of(p);
      std::vector<double> balanced_ops = {0, 1, -1, h, -h, h + 1, -h - 1, h - 1, 1 - h};
      for (int i = 0; i < 7; i++)
        balanced_ops.push_back((double)(int64_t)(rng() % (p + 2)) - (h + 1));
      for (double y : balanced_ops)
        for (size_t i = 0; i < balanced_ops.size(); i += 4) {
          double x[4], r[4], rb[4];
          for (int j = 0; j < 4; j++)
            x[j] = balanced_ops[(i + j) % balanced_ops.size()];
          vec product = mul_any(L::load(x), L::set1(y), m.inv_p, m.p);
          L::store(r, product);
          L::store(rb, balanced(product, m));
          for (int j = 0; j < 4; j++) {
            SCOPED_TRACE(testing::Message() << "x=" << x[j] << " y=" << y);
            int64_t want = (int64_t)ref_mulmod(mod_of(x[j], p), mod_of(y, p), p);
            ASSERT_LT(std::abs(r[j]), 0.8751 * P);
            ASSERT_EQ(mod_of(r[j], p), want);
            ASSERT_LE(std::abs(rb[j]), h + 1);
            ASSERT_EQ(mod_of(rb[j], p), want);
          }
        }
    }
    mod_fini(saved);
  }
}

#define SKIP_WITHOUT_AVX2()                                                                              \
  do {                                                                                                   \
    if (!has_avx2_fma())                                                                                 \
      GTEST_SKIP() << "this processor lacks AVX2 or FMA: only the model is tested (arith_test)";        \
  } while (0)

TEST(Avx2Model, lane_operations_match_the_instructions)
{
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(test_seed());
  const double p = (double)prime_below(AVX2_MODULUS_LIMIT);
  const double edges[] = {0.5, 1.5, 2.5, -0.5, -2.5, 0.0, -0.0, 4503599627370495.5, p - 1, -(p - 1), 1.0 / p,
                          std::bit_cast<double>(0x7FF8000000000001ULL), TWO_52, 1e300, -3.0};
  for (int round = 0; round < 4000; round++) {
    double a[4], b[4], c[4];
    for (int i = 0; i < 4; i++) {
      int kind = (int)(rng() % 4);
      a[i] = kind == 0 ? edges[rng() % std::size(edges)]
                       : kind == 1 ? (double)(int64_t)(rng() % (uint64_t)p) - p / 2
                                   : kind == 2 ? std::bit_cast<double>(rng()) : (double)(rng() >> 12) / 7.0;
      b[i] = round % 2 ? (double)(int64_t)(rng() % (uint64_t)p) : edges[rng() % std::size(edges)];
      c[i] = round % 3 ? a[i] * b[i] : std::bit_cast<double>(rng());
    }
    uint64_t hw[OPS][4], model[OPS][4];
    hardware_ops(a, b, c, hw);
    model_ops(a, b, c, model);
    for (int op = 0; op < OPS; op++)
      for (int i = 0; i < 4; i++) {
        // A NaN result may carry another payload; every other lane must be
        // the same bits.
        double h = std::bit_cast<double>(hw[op][i]), m = std::bit_cast<double>(model[op][i]);
        if (op <= 5 && h != h && m != m)
          continue;
        ASSERT_EQ(hw[op][i], model[op][i]) << "operation " << op << " lane " << i << " a=" << a[i] << " b=" << b[i];
      }
  }
}

// Every method (in place and as a recurrence), the power routines and the
// keys of the AVX2 build give its model's results.
TEST(Avx2Model, build_matches_the_instructions)
{
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(test_seed());
  for (uint64_t p : {prime_below(AVX2_MODULUS_LIMIT), AVX2_MODULUS_LIMIT - 1, avx2_timing_moduli[0], uint64_t(1000003)}) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    const int32_t n = 200;
    std::vector<uint64_t> in(n + 40), x, y;
    for (int32_t i = 0; i < n + 40; i++)
      in[i] = i < 6 ? test_operands(rng, p, 0)[i] : p - 1 - rng() % (p / 3);
    uint16_t saved = avx2_arith::mod_init(p);
    avx2_arith::mul_init(rng() % p);
    ASSERT_EQ(avx2_arith::method_count(), avx2_model_arith::method_count());
    for (uint32_t m = 0; m < avx2_arith::method_count(); m++) {
      SCOPED_TRACE(avx2_arith::methods()[m].name);
      int32_t w = avx2_arith::methods()[m].width;
      x = y = in;
      avx2_arith::methods()[m].routine(x.data(), x.data(), n);
      avx2_model_arith::methods()[m].routine(y.data(), y.data(), n);
      ASSERT_EQ(x, y);
      avx2_arith::methods()[m].routine(x.data(), x.data() + w, n - w);
      avx2_model_arith::methods()[m].routine(y.data(), y.data() + w, n - w);
      ASSERT_EQ(x, y);
    }
    mul_fini();
    x = y = in;
    avx2_arith::vec_powmod(x.data(), n, p - 2, p);
    avx2_model_arith::vec_powmod(y.data(), n, p - 2, p);
    ASSERT_EQ(x, y);
    avx2_arith::vec_mulmod(x.data(), in.data() + 3, n, p);
    avx2_model_arith::vec_mulmod(y.data(), in.data() + 3, n, p);
    ASSERT_EQ(x, y);
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(avx2_arith::powmod(in[i], p >> 1, p), avx2_model_arith::powmod(in[i], p >> 1, p));
    mod_fini(saved);
  }
}

}  // namespace
