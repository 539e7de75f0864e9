// The AVX-512 kernels one by one: the lane model against the documented
// effect of each instruction, every product kernel through the model against
// 128-bit arithmetic at the operands its proof names as the worst (the
// largest primes below each bound, p - 1, the edges of 52-bit digits), and,
// on a processor with AVX-512 IFMA only, the instructions against the model
// lane for lane (in the SIMDe build, SIMDe's emulation of the instructions,
// on every processor). The methods, powers and keys of the whole builds are tested
// in mulmod_methods_test and arith_test, on the model everywhere.
#include "arith/avx512.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arith/reference.h"
#include "test_util.h"

namespace {

using model_vec = model_lanes::vec;

model_vec lanes_of(const uint64_t (&v)[8]) { return model_lanes::load(v); }

TEST(Avx512Model, lane_operations_follow_the_instructions)
{
  const uint64_t top = ~0ULL, m52 = MASK_52;
  const uint64_t a[8] = {0, 1, m52, m52 + 1, top, 3ULL << 52 | 5, 1ULL << 63, 0x123456789ABCDEFULL};
  const uint64_t b[8] = {7, m52, m52, 2, top, 1ULL << 52 | 7, 3, 0xFEDCBA987654321ULL};
  const uint64_t acc[8] = {1, 2, top, 0, top - 5, 9, 1ULL << 63, 11};
  model_vec A = lanes_of(a), B = lanes_of(b), C = lanes_of(acc);
  uint64_t lo[8], hi[8], mul[8], mn[8], sh[8], sl[8], l52[8], ad[8], sb[8];
  model_lanes::store(lo, model_lanes::madd52lo(C, A, B));
  model_lanes::store(hi, model_lanes::madd52hi(C, A, B));
  model_lanes::store(mul, model_lanes::mullo(A, B));
  model_lanes::store(mn, model_lanes::min(A, B));
  model_lanes::store(sh, model_lanes::shr52(A));
  model_lanes::store(sl, model_lanes::shl52(A));
  model_lanes::store(l52, model_lanes::low52(A));
  model_lanes::store(ad, model_lanes::add(A, C));
  model_lanes::store(sb, model_lanes::sub(A, B));
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    // Only the low 52 bits of each multiplicand take part.
    unsigned __int128 t = (unsigned __int128)(a[i] & m52) * (b[i] & m52);
    EXPECT_EQ(lo[i], acc[i] + ((uint64_t)t & m52));
    EXPECT_EQ(hi[i], acc[i] + (uint64_t)(t >> 52));
    EXPECT_EQ(mul[i], a[i] * b[i]);
    EXPECT_EQ(mn[i], a[i] < b[i] ? a[i] : b[i]);
    EXPECT_EQ(sh[i], a[i] >> 52);
    EXPECT_EQ(sl[i], a[i] << 52);
    EXPECT_EQ(l52[i], a[i] & m52);
    EXPECT_EQ(ad[i], a[i] + acc[i]);
    EXPECT_EQ(sb[i], a[i] - b[i]);
  }
  // Worked values: the upper 12 bits are ignored and the sum wraps.
  EXPECT_EQ(lo[4], top - 5 + 1);             // (2^52-1)^2 = 1 (mod 2^52)
  EXPECT_EQ(hi[2], top + (m52 - 1));          // high half of (2^52-1)^2 is 2^52-2
  EXPECT_EQ(lo[3], 0u);                       // 2^52+1 reads as 1, times 2
  EXPECT_EQ(mn[4], top);
  EXPECT_EQ(model_lanes::first(A), 0u);
  EXPECT_EQ(model_lanes::first(model_lanes::set1(42)), 42u);
}

// The operands the proofs name: 0, 1, 2, p-1, p-2, p/2, the edges of 52-bit
// digits below p, and random ones.
std::vector<uint64_t> worst_operands(uint64_t p, std::mt19937_64 &rng)
{
  std::vector<uint64_t> v = test_operands(rng, p, 8);
  for (uint64_t e : {uint64_t(2), p - 3, (p >> 1) + 1, MASK_52 - 1})
    if (e < p)
      v.push_back(e);
  return v;
}

struct kernel_context {
  uint16_t saved;
  template <class A>
  static kernel_context open(uint64_t p)
  {
    return {A::mod_init(p)};
  }
  ~kernel_context() { mod_fini(saved); }
};

// Eight lanes of a at a time against b, through F's Montgomery product.
template <class F>
void expect_field_products(uint64_t p, const std::vector<uint64_t> &ops)
{
  using namespace avx512_model;
  const F f = F::from_context();
  for (size_t i = 0; i < ops.size(); i += 8) {
    uint64_t a[8], x[8];
    for (int j = 0; j < 8; j++)
      a[j] = ops[(i + j) % ops.size()];
    for (uint64_t b : ops) {
      // a*b*R^-1, then times R^2*R^-1: a*b itself.
      L::store(x, f.mul(f.mul(L::load(a), L::set1(b)), f.r2));
      for (int j = 0; j < 8; j++)
        ASSERT_EQ(x[j], ref_mulmod(a[j], b, p)) << "a=" << a[j] << " b=" << b;
    }
  }
}

const uint64_t BELOW_50 = prime_below(1ULL << 50), BELOW_52 = prime_below(1ULL << 52),
               BELOW_62 = prime_below(1ULL << 62);

TEST(Avx512Model, montgomery_products_below_2_to_the_52)
{
  std::mt19937_64 rng(test_seed());
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_52, BELOW_50, (1ULL << 52) - 1, 1000000000000037ULL, 1000003ULL, 7ULL}) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    kernel_context ctx = kernel_context::open<avx512_model_arith>(p);
    EXPECT_EQ((arith_ctx.ifma_p_inv * p) & MASK_52, 1u);
    EXPECT_EQ(arith_ctx.ifma_r2, ref_mulmod(ref_powmod(2, 52, p), ref_powmod(2, 52, p), p));
    expect_field_products<avx512_model::mont1_field>(p, worst_operands(p, rng));
  }
}

TEST(Avx512Model, two_digit_montgomery_products_below_2_to_the_62)
{
  std::mt19937_64 rng(test_seed());
  uint64_t above_52 = (1ULL << 52) + 1;
  while (!ref_is_prime(above_52))
    above_52 += 2;
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_62, (1ULL << 62) - 1, (1ULL << 62) - 3, above_52, BELOW_52, BELOW_50, 1000003ULL, 7ULL}) {
    SCOPED_TRACE(testing::Message() << "p=" << p);
    kernel_context ctx = kernel_context::open<avx512w_model_arith>(p);
    EXPECT_EQ((arith_ctx.ifma_p_neg_inv * p + 1) & MASK_52, 0u);
    expect_field_products<avx512_model::mont2_field>(p, worst_operands(p, rng));
  }
}

// The fixed-multiplier kernels: every operand against multipliers at the
// edges, with the constants mul_init records.
template <class A, class Op>
void expect_multiplier_products(uint64_t p, std::mt19937_64 &rng)
{
  using namespace avx512_model;
  kernel_context ctx = kernel_context::open<A>(p);
  std::vector<uint64_t> ops = worst_operands(p, rng);
  for (uint64_t b : worst_operands(p, rng)) {
    A::mul_init(b);
    EXPECT_EQ(arith_ctx.ifma_b_scaled, ref_mulmod(b, ref_powmod(2, 52, p), p));
    const Op op = Op::from_context();
    for (size_t i = 0; i < ops.size(); i += 8) {
      uint64_t a[8], x[8];
      for (int j = 0; j < 8; j++)
        a[j] = ops[(i + j) % ops.size()];
      L::store(x, op(L::load(a)));
      for (int j = 0; j < 8; j++)
        ASSERT_EQ(x[j], ref_mulmod(a[j], b, p)) << "a=" << a[j] << " b=" << b;
    }
    mul_fini();
  }
}

TEST(Avx512Model, multiplier_kernels_at_their_bounds)
{
  std::mt19937_64 rng(test_seed());
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_52, BELOW_50, (1ULL << 52) - 1, 1000003ULL}) {
    SCOPED_TRACE(testing::Message() << "avx512, p=" << p);
    expect_multiplier_products<avx512_model_arith, avx512_model::mont1_by>(p, rng);
  }
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_62, (1ULL << 62) - 1, BELOW_52, (1ULL << 52) + 1, BELOW_50, 1000003ULL}) {
    SCOPED_TRACE(testing::Message() << "avx512w, p=" << p);
    expect_multiplier_products<avx512w_model_arith, avx512_model::shoup_by>(p, rng);
  }
}

// The quotient estimate of the Shoup form is at most three too small: at
// p just below 2^62 with a and b near p the remainder before correction
// reaches past 2p, so both corrections are needed. Checked on the digits.
TEST(Avx512Model, shoup_estimate_is_at_most_three_short)
{
  std::mt19937_64 rng(test_seed());
  const uint64_t p = BELOW_62;
  uint64_t worst = 0;
  for (int round = 0; round < 20000; round++) {
    uint64_t a = p - 1 - rng() % 4096, b = round == 0 ? p - 1 : p - 1 - rng() % (p / 2);
    unsigned __int128 t = (unsigned __int128)b << 52;
    uint64_t w_hi = (uint64_t)(t / p), w_lo = (uint64_t)(((t % p) << 52) / p);
    uint64_t ah = a >> 52, al = a & MASK_52;
    uint64_t q = ah * w_hi + (uint64_t)(((unsigned __int128)al * w_hi) >> 52) +
                 (uint64_t)(((unsigned __int128)ah * w_lo) >> 52);
    uint64_t exact = (uint64_t)((unsigned __int128)a * b / p);
    ASSERT_LE(q, exact);
    ASSERT_LE(exact - q, 3u) << "a=" << a << " b=" << b;
    worst = std::max(worst, exact - q);
  }
  EXPECT_GE(worst, 1u);
}

// The instructions against the model, lane for lane, on the same inputs.
#define SKIP_WITHOUT_IFMA()                                                                                  \
  do {                                                                                                       \
    if (!has_avx512_ifma())                                                                                  \
      GTEST_SKIP() << "this processor lacks AVX-512 IFMA: only the model is tested (the cases above)";      \
  } while (0)

AVX512_BEGIN
// Each lane operation on the instructions, stored to memory.
void ifma_ops(const uint64_t *a, const uint64_t *b, const uint64_t *c, uint64_t out[9][8])
{
  using V = ifma_lanes;
  V::vec A = V::load(a), B = V::load(b), C = V::load(c);
  V::store(out[0], V::madd52lo(C, A, B));
  V::store(out[1], V::madd52hi(C, A, B));
  V::store(out[2], V::mullo(A, B));
  V::store(out[3], V::min(A, B));
  V::store(out[4], V::shr52(A));
  V::store(out[5], V::shl52(A));
  V::store(out[6], V::low52(A));
  V::store(out[7], V::add(A, C));
  V::store(out[8], V::sub(A, B));
}
AVX512_END

void model_ops(const uint64_t *a, const uint64_t *b, const uint64_t *c, uint64_t out[9][8])
{
  using V = model_lanes;
  V::vec A = V::load(a), B = V::load(b), C = V::load(c);
  V::store(out[0], V::madd52lo(C, A, B));
  V::store(out[1], V::madd52hi(C, A, B));
  V::store(out[2], V::mullo(A, B));
  V::store(out[3], V::min(A, B));
  V::store(out[4], V::shr52(A));
  V::store(out[5], V::shl52(A));
  V::store(out[6], V::low52(A));
  V::store(out[7], V::add(A, C));
  V::store(out[8], V::sub(A, B));
}

TEST(Avx512Instructions, lane_operations_match_the_model)
{
  SKIP_WITHOUT_IFMA();
  std::mt19937_64 rng(test_seed());
  for (int round = 0; round < 2000; round++) {
    uint64_t a[8], b[8], c[8], hw[9][8], model[9][8];
    for (int i = 0; i < 8; i++) {
      a[i] = round % 3 == 0 ? rng() : rng() >> (rng() % 64);
      b[i] = round % 5 == 0 ? ~0ULL - i : rng() >> (rng() % 64);
      c[i] = rng();
    }
    ifma_ops(a, b, c, hw);
    model_ops(a, b, c, model);
    for (int op = 0; op < 9; op++)
      for (int i = 0; i < 8; i++)
        ASSERT_EQ(hw[op][i], model[op][i]) << "operation " << op << " lane " << i;
  }
}

// Every method, power routine and key product of both builds gives the
// model's results on the instructions.
template <class Hw, class Model>
void expect_build_matches_model(uint64_t p, std::mt19937_64 &rng)
{
  SCOPED_TRACE(testing::Message() << "p=" << p);
  const int32_t n = 200;
  std::vector<uint64_t> in(n + 72), x(n + 72), y(n + 72), b(n);
  for (int32_t i = 0; i < n + 72; i++)
    in[i] = i < 6 ? test_operands(rng, p, 0)[i] : p - 1 - rng() % (p / 3);
  // Closed again however the function returns, so that a failure leaves the
  // context stack as it was for the cases after it.
  kernel_context ctx = kernel_context::open<Hw>(p);
  uint64_t mult = rng() % p;
  {
    Hw::mul_init(mult);
    struct multiplier_context {
      ~multiplier_context() { mul_fini(); }
    } mul_ctx;
    for (uint32_t m = 0; m < Hw::method_count(); m++) {
      SCOPED_TRACE(Hw::methods()[m].name);
      int32_t w = Hw::methods()[m].width;
      x = in;
      y = in;
      Hw::methods()[m].routine(x.data(), x.data(), n);
      Model::methods()[m].routine(y.data(), y.data(), n);
      ASSERT_EQ(x, y);
      Hw::methods()[m].routine(x.data(), x.data() + w, n - w);
      Model::methods()[m].routine(y.data(), y.data() + w, n - w);
      ASSERT_EQ(x, y);
    }
  }
  x = in;
  y = in;
  Hw::vec_powmod(x.data(), n, p - 2, p);
  Model::vec_powmod(y.data(), n, p - 2, p);
  ASSERT_EQ(x, y);
  Hw::vec_mulmod(x.data(), in.data() + 3, n, p);
  Model::vec_mulmod(y.data(), in.data() + 3, n, p);
  ASSERT_EQ(x, y);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(Hw::powmod(in[i], p >> 1, p), Model::powmod(in[i], p >> 1, p));
}

TEST(Avx512Instructions, builds_match_the_model)
{
  SKIP_WITHOUT_IFMA();
  std::mt19937_64 rng(test_seed());
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_52, BELOW_50, (1ULL << 52) - 1, 1000000000000037ULL, 1000003ULL})
    expect_build_matches_model<avx512_arith, avx512_model_arith>(p, rng);
  for (uint64_t p : std::initializer_list<uint64_t>{BELOW_62, (1ULL << 62) - 1, BELOW_52, (1ULL << 52) + 1, BELOW_50, 1000003ULL})
    expect_build_matches_model<avx512w_arith, avx512w_model_arith>(p, rng);
}

// The program runs on every x86-64 processor only if nothing outside the
// AVX-512 kernels was compiled for AVX-512: no other function of the binary
// may touch a ZMM or an opmask register (an inline function compiled inside
// the AVX-512 region and chosen by the linker for every caller would).
TEST(Avx512Build, only_the_kernels_use_avx512_registers)
{
  FILE *f = popen("objdump -d --no-show-raw-insn -C '" TERVIN_BINARY "' 2>/dev/null", "r");
  ASSERT_NE(f, nullptr);
  // "%zmmN" or an opmask register "%k0" .. "%k7" in AT&T syntax.
  auto avx512_register = [](const std::string &line) {
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at + 1)) {
      if (line.compare(at + 1, 3, "zmm") == 0)
        return true;
      if (at + 2 < line.size() && line[at + 1] == 'k' && line[at + 2] >= '0' && line[at + 2] <= '7' &&
          (at + 3 == line.size() || !isalnum((unsigned char)line[at + 3])))
        return true;
    }
    return false;
  };
  std::string function, line;
  std::set<std::string> kernels, others;
  char buf[4096];
  size_t lines = 0;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    line.assign(buf);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    lines++;
    size_t open = line.find(" <");
    if (open != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0 &&
        isxdigit((unsigned char)line[0])) {
      function = line.substr(open + 2, line.size() - open - 4);
    } else if (avx512_register(line)) {
      bool kernel = function.find("avx512_ifma::") != std::string::npos || function.find("ifma_lanes::") != std::string::npos;
      (kernel ? kernels : others).insert(function);
    }
  }
  int status = pclose(f);
  if (status != 0 || lines == 0)
    GTEST_SKIP() << "objdump is not available";
  std::string list;
  for (const std::string &name : others)
    list += "\n  " + name;
  EXPECT_TRUE(others.empty()) << "AVX-512 registers outside the kernels:" << list;
#ifdef TERVIN_SIMDE
  // The SIMDe build runs wherever the program does: no AVX-512 at all.
  EXPECT_TRUE(kernels.empty()) << "the SIMDe build's kernels use AVX-512 registers";
#else
  EXPECT_GE(kernels.size(), 8u) << "the AVX-512 kernels are missing from the binary";
#endif
}

}  // namespace
