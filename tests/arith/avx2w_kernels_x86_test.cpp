// The wide AVX2 kernels one by one: the integer lane model against the
// documented effect of each instruction, Shoup's product through the model
// and the scalar Montgomery product against 128-bit arithmetic at the
// operands their proofs name as the worst (the largest moduli below 2^62,
// p - 1, the edges of 32-bit halves, the largest ratio w), the quotient
// estimate's bound itself, and, on a processor with AVX2 only, the
// instructions against the model lane for lane and every method of the
// build against its model twin. The methods, powers and keys of the whole
// build are tested in mulmod_methods_test and arith_test, on the model
// everywhere.
#include "arith/avx2w.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/reference.h"

namespace {

using M = avx2i_model_lanes;

M::vec lanes_of(const uint64_t (&v)[4]) { return M::load(v); }

TEST(Avx2wModel, lane_operations_follow_the_instructions)
{
  const uint64_t top = ~0ULL, m32 = 0xFFFFFFFFULL;
  const uint64_t a[4] = {0, m32, 1ULL << 63 | 7, 0x123456789ABCDEFULL};
  const uint64_t b[4] = {5, m32, top, 0xFEDCBA987654321ULL};
  uint64_t mul[4], ad[4], sb[4], r32[4], r31[4], l32[4], blend[4];
  M::vec A = lanes_of(a), B = lanes_of(b);
  M::store(mul, M::mul32(A, B));
  M::store(ad, M::add(A, B));
  M::store(sb, M::sub(A, B));
  M::store(r32, M::shr<32>(A));
  M::store(r31, M::shr<31>(A));
  M::store(l32, M::shl<32>(A));
  M::store(blend, M::blend_by_sign(A, B, A));
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mul[i], (a[i] & m32) * (b[i] & m32));  // the upper halves are ignored
    EXPECT_EQ(ad[i], a[i] + b[i]);
    EXPECT_EQ(sb[i], a[i] - b[i]);
    EXPECT_EQ(r32[i], a[i] >> 32);
    EXPECT_EQ(r31[i], a[i] >> 31);
    EXPECT_EQ(l32[i], a[i] << 32);
    EXPECT_EQ(blend[i], (a[i] >> 63) ? b[i] : a[i]);
  }
  // Worked values: the largest 32x32-bit product, a wrapping sum, the
  // selection by the top bit alone.
  EXPECT_EQ(mul[1], 0xFFFFFFFE00000001ULL);
  EXPECT_EQ(ad[2], 1ULL << 63 | 6);
  EXPECT_EQ(blend[2], top);
  EXPECT_EQ(blend[3], a[3]);
  EXPECT_EQ(M::first(M::lanes(9, 8, 7, 6)), 9u);
}

// The operands the proofs name: 0, 1, p-1, p-2, p/2, the edges of the
// 32-bit halves below p, and random ones.
std::vector<uint64_t> worst_operands(uint64_t p, std::mt19937_64 &rng)
{
  std::vector<uint64_t> v = test_operands(rng, p, 8);
  for (uint64_t e : std::initializer_list<uint64_t>{2, p - 3, (1ULL << 32) - 1, 1ULL << 32, (1ULL << 32) + 1, (1ULL << 62) - 1,
                     (1ULL << 62) - (1ULL << 32), ((1ULL << 30) - 1) << 32 | 0xFFFFFFFFULL})
    if (e < p)
      v.push_back(e);
  return v;
}

const uint64_t BELOW_50 = prime_below(1ULL << 50), BELOW_52 = prime_below(1ULL << 52),
               BELOW_62 = prime_below(1ULL << 62);

std::vector<uint64_t> kernel_moduli(std::mt19937_64 &rng)
{
  uint64_t above_50 = (1ULL << 50) + 1, above_52 = (1ULL << 52) + 1;
  while (!ref_is_prime(above_50))
    above_50 += 2;
  while (!ref_is_prime(above_52))
    above_52 += 2;
  return {BELOW_62,
          (1ULL << 62) - 1,
          (1ULL << 62) - 3,
          prime_below((1ULL << 62) - rng() % (1ULL << 58)),
          BELOW_52,
          above_52,
          random_prime_near(rng, 1ULL << 52),
          BELOW_50,
          above_50,
          random_prime_near(rng, 1ULL << 50),
          (1ULL << 32) + 15,
          1000003,
          7};
}

// Four lanes of a at a time against each multiplier b, with the ratio
// mul_init records.
TEST(Avx2wModel, shoup_products_at_their_bounds)
{
  std::mt19937_64 rng(test_seed());
  for (uint64_t p : kernel_moduli(rng)) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    context_guard<avx2w_model_arith> ctx(p);
    std::vector<uint64_t> ops = worst_operands(p, rng);
    for (uint64_t b : ops) {
      avx2w_model_arith::mul_init(b);
      ASSERT_EQ(arith_ctx.shoup_w, (uint64_t)(((unsigned __int128)b << 63) / p));
      const avx2w_model::shoup_multiplier s = avx2w_model::load_multiplier();
      for (size_t i = 0; i < ops.size(); i += 4) {
        uint64_t a[4], x[4];
        for (int j = 0; j < 4; j++)
          a[j] = ops[(i + j) % ops.size()];
        M::store(x, avx2w_model::shoup_mul(M::load(a), s));
        for (int j = 0; j < 4; j++)
          ASSERT_EQ(x[j], ref_mulmod(a[j], b, p)) << "a=" << a[j] << " b=" << b;
      }
      mul_fini();
    }
  }
}

// The estimate floor(a*w/2^63) is exact as the kernel forms it from halves,
// and at most one short of floor(a*b/p): both happen near 2^62, with a and
// b near p, where the sums of the halves are largest.
TEST(Avx2wModel, shoup_quotient_is_at_most_one_short)
{
  std::mt19937_64 rng(test_seed());
  const uint64_t p = BELOW_62;
  int short_by[2] = {0, 0};
  for (int round = 0; round < 20000; round++) {
    uint64_t a = round == 0 ? p - 1 : p - 1 - rng() % (p / (round % 2 ? 2 : 4096));
    uint64_t b = round == 0 ? p - 1 : p - 1 - rng() % (p / 3);
    uint64_t w = (uint64_t)(((unsigned __int128)b << 63) / p);
    ASSERT_LT(w, 1ULL << 63);
    uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, w0 = w & 0xFFFFFFFF, w1 = w >> 32;
    unsigned __int128 mid = (unsigned __int128)a0 * w1 + (unsigned __int128)a1 * w0 + ((a0 * w0) >> 32);
    ASSERT_LT(mid, (unsigned __int128)1 << 64);
    uint64_t q = 2 * a1 * w1 + (uint64_t)(mid >> 31);
    ASSERT_EQ(q, (uint64_t)(((unsigned __int128)a * w) >> 63));
    uint64_t exact = (uint64_t)((unsigned __int128)a * b / p);
    ASSERT_LE(q, exact);
    ASSERT_LE(exact - q, 1u) << "a=" << a << " b=" << b;
    short_by[exact - q]++;
  }
  EXPECT_GT(short_by[0], 0);
  EXPECT_GT(short_by[1], 0);
}

// The scalar Montgomery product and its constants, and the power and key
// routines built on it.
TEST(Mont64, products_at_their_bounds)
{
  std::mt19937_64 rng(test_seed());
  std::vector<uint64_t> moduli = kernel_moduli(rng);
  moduli.push_back((1ULL << 63) - 25);  // the largest prime below 2^63
  for (uint64_t p : moduli) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    const mont64_modulus m = mont64_of(p);
    EXPECT_EQ(m.p_inv * p, 1u);
    uint64_t r = (uint64_t)(((unsigned __int128)1 << 64) % p);
    EXPECT_EQ(m.r2, ref_mulmod(r, r, p));
    std::vector<uint64_t> ops = worst_operands(p, rng);
    for (uint64_t a : ops)
      for (uint64_t b : ops) {
        // a*b*R^-1, then times R^2*R^-1: a*b itself.
        ASSERT_EQ(mont64_mul(mont64_mul(a, b, m), m.r2, m), ref_mulmod(a, b, p)) << "a=" << a << " b=" << b;
        ASSERT_EQ(mont64_mul(mont64_mul(a, m.r2, m), b, m), ref_mulmod(a, b, p)) << "a=" << a << " b=" << b;
      }
    for (uint64_t a : {uint64_t(0), uint64_t(1), p - 1, ops.back()})
      for (uint64_t e : std::initializer_list<uint64_t>{0, 1, 2, p - 2, ~0ULL})
        ASSERT_EQ(mont64_powmod(a, e, m), ref_powmod(a, e, p)) << "a=" << a << " e=" << e;
  }
}

// The instructions against the model, lane for lane, on the same inputs.
#define SKIP_WITHOUT_AVX2()                                                                              \
  do {                                                                                                   \
    if (const char *why = avx2_unavailable())                                                            \
      GTEST_SKIP() << why << ": only the model is tested (the cases above)";                            \
  } while (0)

constexpr int OPS = 10;

AVX2_BEGIN
void simd_ops(const uint64_t *a, const uint64_t *b, uint64_t out[OPS][4])
{
  using V = avx2i_lanes;
  V::vec A = V::load(a), B = V::load(b);
  const V::vec results[OPS - 1] = {V::mul32(A, B),    V::add(A, B),       V::sub(A, B),
                               V::shr<32>(A),     V::shr<31>(A),      V::shl<32>(A),
                               V::blend_by_sign(A, B, B), V::set1(a[2]), V::lanes(a[3], b[2], a[1], b[0])};
  for (int i = 0; i < OPS - 1; i++)
    V::store(out[i], results[i]);
  out[OPS - 1][0] = V::first(B);
}
AVX2_END

void model_ops(const uint64_t *a, const uint64_t *b, uint64_t out[OPS][4])
{
  using V = avx2i_model_lanes;
  V::vec A = V::load(a), B = V::load(b);
  const V::vec results[OPS - 1] = {V::mul32(A, B),    V::add(A, B),       V::sub(A, B),
                               V::shr<32>(A),     V::shr<31>(A),      V::shl<32>(A),
                               V::blend_by_sign(A, B, B), V::set1(a[2]), V::lanes(a[3], b[2], a[1], b[0])};
  for (int i = 0; i < OPS - 1; i++)
    V::store(out[i], results[i]);
  out[OPS - 1][0] = V::first(B);
}

TEST(Avx2wInstructions, lane_operations_match_the_model)
{
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(test_seed());
  for (int round = 0; round < 2000; round++) {
    uint64_t a[4], b[4], hw[OPS][4] = {}, model[OPS][4] = {};
    for (int i = 0; i < 4; i++) {
      a[i] = round % 3 == 0 ? rng() : rng() >> (rng() % 64);
      b[i] = round % 5 == 0 ? ~0ULL - i : rng() >> (rng() % 64);
    }
    simd_ops(a, b, hw);
    model_ops(a, b, model);
    for (int op = 0; op < OPS; op++)
      for (int i = 0; i < 4; i++)
        ASSERT_EQ(hw[op][i], model[op][i]) << "operation " << op << " lane " << i;
  }
}

// Every method of the build, in place and as a recurrence, gives its model
// twin's results on the instructions.
TEST(Avx2wInstructions, methods_match_the_model)
{
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(test_seed());
  ASSERT_EQ(avx2w_arith::method_count(), avx2w_model_arith::method_count());
  for (uint64_t p : kernel_moduli(rng)) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    const int32_t n = 200;
    std::vector<uint64_t> in(n + 40), x, y;
    for (int32_t i = 0; i < n + 40; i++)
      in[i] = i < 6 ? test_operands(rng, p, 0)[i] : p - 1 - rng() % (p / 3 + 1);
    context_guard<avx2w_arith> ctx(p);
    avx2w_arith::mul_init(rng() % p);
    for (uint32_t m = 0; m < avx2w_arith::method_count(); m++) {
      SCOPED_TRACE(avx2w_arith::methods()[m].name);
      int32_t w = avx2w_arith::methods()[m].width;
      x = y = in;
      avx2w_arith::methods()[m].routine(x.data(), x.data(), n);
      avx2w_model_arith::methods()[m].routine(y.data(), y.data(), n);
      ASSERT_EQ(x, y);
      avx2w_arith::methods()[m].routine(x.data(), x.data() + w, n - w);
      avx2w_model_arith::methods()[m].routine(y.data(), y.data() + w, n - w);
      ASSERT_EQ(x, y);
    }
    mul_fini();
  }
}

}  // namespace
