// The AVX2 lane model against the instructions: each lane operation on
// operands that reach its edges (ties of the rounding, signed zeros,
// products whose error term is largest, bit patterns that are not numbers),
// and every method, power routine and key product of the AVX2 build against
// its model twin at the moduli its proof names as the worst. Skipped where
// the processor lacks AVX2 and FMA; the model itself is tested against
// 128-bit arithmetic in mulmod_methods_test and arith_test everywhere.
#include "arith/avx2.h"

#include <gtest/gtest.h>

#include <bit>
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
