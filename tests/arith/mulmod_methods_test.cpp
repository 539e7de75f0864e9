// The vector multiply-mod methods of every build against 128-bit reference
// arithmetic: in place, as a recurrence and between separate arrays, with
// the exact number of elements each routine processes for counts up to 40,
// long runs near each build's bound on p, and remainders chosen at the edges.
// The AVX2 build is skipped on processors without AVX2 and FMA, the AVX-512
// ones without AVX-512 IFMA; their lane models run everywhere. The portable
// build has its own policy alone.
#include "arith/mulmod_methods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arith/reference.h"
#include "build_list.h"

namespace {

// Elements a routine processes for the count its caller passes.
int32_t processed(const std::string &name, int32_t count)
{
  auto up = [](int32_t c, int32_t step) { return c <= 0 ? step : (c + step - 1) / step * step; };
  // port/N: chunks of N while more than N/2 remain, then port/(N/2) on the rest.
  if (name == "port/2" || name == "port/4")
    return up(count, 2);
  if (name == "port/8")
    return count <= 4 ? up(count, 2) : up(count, 4);
  if (name == "port/16")
    return count <= 8 ? processed("port/8", count) : up(count, 8);
  if (name == "gen/2" || name == "gen/4" || name == "sse2/2" || name == "avx2/2")
    return up(count, 2);
  if (name == "gen/8")
    return count <= 4 ? up(count, 2) : up(count, 4);
  if (name.rfind("avx512", 0) == 0)
    return up(count, 8);
  return up(count, 4);  // sse2/4, /8, /16 and every avx2 method
}

// Only sse2/4 (source), sse2/8 and sse2/16 (both) need 16-byte alignment.
bool needs_aligned_src(const std::string &name) { return name == "sse2/4" || name == "sse2/8" || name == "sse2/16"; }
bool needs_aligned_dst(const std::string &name) { return name == "sse2/8" || name == "sse2/16"; }

constexpr int32_t MAX_COUNT = 40;
constexpr size_t BUFFER = 128;  // room for any processed count plus a margin
const uint64_t UNTOUCHED = 0xDEADBEEFCAFEF00DULL;

// A 64-byte aligned buffer of BUFFER elements plus slack for offsets.
struct buffer {
  uint64_t *data;
  buffer() : data((uint64_t *)std::aligned_alloc(64, (BUFFER + 8) * 8)) {}
  ~buffer() { std::free(data); }
};

template <class A>
class MulmodBuild : public ::testing::Test {
protected:
  void SetUp() override { SKIP_UNLESS_BUILD_RUNS(A); }
};

TYPED_TEST_SUITE(MulmodBuild, build_policies);

TYPED_TEST(MulmodBuild, table_and_fill_routine)
{
  struct entry {
    const char *name;
    int32_t width;
  };
  std::vector<entry> expected = {{"port/2", 2}, {"port/4", 4}, {"port/8", 8}, {"port/16", 16}};
  mulmod_fn fill = port_mulmod_2;
#ifdef TERVIN_X86
  const int path = TypeParam::code_path;
  if (path != CODE_PATH_PORTABLE) {
    expected = {{"gen/2", 2}, {"gen/4", 4}, {"gen/8", 8}};
    fill = gen_mulmod_2;
  }
  if (path != CODE_PATH_INTEL && path != CODE_PATH_AMD && path != CODE_PATH_PORTABLE) {
    expected.insert(expected.begin(), {{"sse2/2", 2}, {"sse2/4", 4}, {"sse2/8", 8}, {"sse2/16", 16}});
    fill = sse2_mulmod_2;
  }
  if (path == CODE_PATH_AVX2) {
    expected.insert(expected.begin(), {{"avx2/2", 2}, {"avx2/4", 4}, {"avx2/8", 8}, {"avx2/16", 16}, {"avx2/32", 32}});
    fill = is_lane_model<TypeParam> ? avx2_model_mulmod_2 : avx2_mulmod_2;
  }
  if (path == CODE_PATH_AVX512)
    expected.insert(expected.begin(), {{"avx512/8", 8}, {"avx512/16", 16}, {"avx512/32", 32}, {"avx512/64", 64}});
  if (path == CODE_PATH_AVX512W)
    expected.insert(expected.begin(), {{"avx512w/8", 8}, {"avx512w/16", 16}, {"avx512w/32", 32}, {"avx512w/64", 64}});
  if (path == CODE_PATH_AVX2W)
    expected.insert(expected.begin(), {{"avx2w/4", 4}, {"avx2w/8", 8}, {"avx2w/16", 16}, {"avx2w/32", 32}});
#endif
  ASSERT_EQ(TypeParam::method_count(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_STREQ(TypeParam::methods()[i].name, expected[i].name);
    EXPECT_EQ(TypeParam::methods()[i].width, expected[i].width);
  }
  EXPECT_EQ(TypeParam::fill2(), fill);
}

// dst = src: the processed elements become src*b mod p, the rest stay.
TYPED_TEST(MulmodBuild, in_place_matches_reference_with_exact_count)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  buffer buf;
  uint64_t in[BUFFER];
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    context_guard<TypeParam> ctx(p);
    for (uint64_t b : {uint64_t(0), uint64_t(1), p - 1, rng() % p}) {
      TypeParam::mul_init(b);
      for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
        const mulmod_method &method = TypeParam::methods()[m];
        for (int offset = 0; offset < (needs_aligned_src(method.name) ? 1 : 2); offset++) {
          uint64_t *x = buf.data + offset;
          for (int32_t count = -1; count <= MAX_COUNT; count++) {
            SCOPED_TRACE(testing::Message() << method.name << " p=" << p << " b=" << b << " count=" << count
                                            << " offset=" << offset);
            std::vector<uint64_t> ops = test_operands(rng, p, BUFFER);
            for (size_t i = 0; i < BUFFER; i++)
              in[i] = x[i] = ops[i];
            method.routine(x, x, count);
            int32_t n = processed(method.name, count);
            for (int32_t i = 0; i < (int32_t)BUFFER; i++)
              ASSERT_EQ(x[i], i < n ? ref_mulmod(in[i], b, p) : in[i]) << "element " << i;
          }
        }
      }
      TypeParam::mul_fini();
    }
  }
}

// dst = src + width with src[0 .. width-1] = y*x^i and multiplier x^width:
// the array fills with y*x^i as far as the routine processes.
TYPED_TEST(MulmodBuild, recurrence_fills_powers_with_exact_count)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  buffer buf;
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    context_guard<TypeParam> ctx(p);
    for (uint64_t x : {uint64_t(1), p - 1, 2 % p, rng() % p}) {
      uint64_t y = 1 + rng() % (p - 1);
      for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
        const mulmod_method &method = TypeParam::methods()[m];
        int32_t w = method.width;
        TypeParam::mul_init(ref_powmod(x, w, p));
        for (int offset = 0; offset < (needs_aligned_src(method.name) ? 1 : 2); offset++) {
          uint64_t *L = buf.data + offset;
          for (int32_t count = 0; count <= MAX_COUNT; count++) {
            SCOPED_TRACE(testing::Message() << method.name << " p=" << p << " x=" << x << " count=" << count
                                            << " offset=" << offset);
            for (size_t i = 0; i < BUFFER; i++)
              L[i] = UNTOUCHED;
            for (int32_t i = 0; i < w; i++)
              L[i] = ref_mulmod(y, ref_powmod(x, i, p), p);
            method.routine(L, L + w, count);
            int32_t n = w + processed(method.name, count);
            uint64_t power = y;
            for (int32_t i = 0; i < (int32_t)BUFFER; i++, power = ref_mulmod(power, x, p))
              ASSERT_EQ(L[i], i < n ? power : UNTOUCHED) << "element " << i;
          }
        }
        TypeParam::mul_fini();
      }
    }
  }
}

// Separate arrays, the destination as little aligned as each routine allows.
TYPED_TEST(MulmodBuild, separate_arrays_match_reference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  buffer src_buf, dst_buf;
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    context_guard<TypeParam> ctx(p);
    uint64_t b = rng() % p;
    TypeParam::mul_init(b);
    for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
      const mulmod_method &method = TypeParam::methods()[m];
      uint64_t *src = src_buf.data, *dst = dst_buf.data + (needs_aligned_dst(method.name) ? 0 : 1);
      for (int32_t count : {1, 7, 16, 33, MAX_COUNT}) {
        SCOPED_TRACE(testing::Message() << method.name << " p=" << p << " count=" << count);
        std::vector<uint64_t> ops = test_operands(rng, p, BUFFER);
        for (size_t i = 0; i < BUFFER; i++) {
          src[i] = ops[i];
          dst[i] = UNTOUCHED;
        }
        method.routine(src, dst, count);
        int32_t n = processed(method.name, count);
        for (int32_t i = 0; i < (int32_t)BUFFER; i++) {
          ASSERT_EQ(src[i], ops[i]);
          ASSERT_EQ(dst[i], i < n ? ref_mulmod(ops[i], b, p) : UNTOUCHED) << "element " << i;
        }
      }
    }
    TypeParam::mul_fini();
  }
}

// Long random runs on moduli near the build's bound (2^62, or 2^52 for
// AVX2), where the quotient estimate is least precise, in place and as a
// recurrence over the lengths of real baby steps.
TYPED_TEST(MulmodBuild, long_runs_near_the_modulus_bound)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  const uint64_t limit = modulus_limit<TypeParam>();
  const int32_t n = 4096;
  uint64_t *x = (uint64_t *)std::aligned_alloc(64, (n + 64) * 8), *in = new uint64_t[n];
  for (int round = 0; round < 8; round++) {
    uint64_t p = round == 0 ? prime_below(limit) : random_prime_below(rng, limit);
    context_guard<TypeParam> ctx(p);
    uint64_t b = rng() % p;
    TypeParam::mul_init(b);
    for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
      const mulmod_method &method = TypeParam::methods()[m];
      SCOPED_TRACE(testing::Message() << method.name << " p=" << p << " b=" << b);
      for (int32_t i = 0; i < n; i++)
        in[i] = x[i] = p - 1 - rng() % (p / 4);
      method.routine(x, x, n);
      for (int32_t i = 0; i < n; i++)
        ASSERT_EQ(x[i], ref_mulmod(in[i], b, p)) << "element " << i;
    }
    TypeParam::mul_fini();

    uint64_t y = 1 + rng() % (p - 1), g = 1 + rng() % (p - 1);
    for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
      const mulmod_method &method = TypeParam::methods()[m];
      int32_t w = method.width;
      TypeParam::mul_init(ref_powmod(g, w, p));
      for (int32_t count : {1000, 4093 - w, n - w}) {
        SCOPED_TRACE(testing::Message() << method.name << " recurrence p=" << p << " count=" << count);
        for (int32_t i = 0; i < w; i++)
          x[i] = ref_mulmod(y, ref_powmod(g, i, p), p);
        method.routine(x, x + w, count);
        uint64_t power = y;
        for (int32_t i = 0; i < w + count; i++, power = ref_mulmod(power, g, p))
          ASSERT_EQ(x[i], power) << "element " << i;
      }
      TypeParam::mul_fini();
    }
  }
  std::free(x);
  delete[] in;
}

// Products whose remainder is chosen: near 0, near p/2 and near p, where a
// quotient estimate that rounds the wrong way shows (a = t * b^-1 gives
// a*b = t mod p). Prime moduli only, for the inverse.
TYPED_TEST(MulmodBuild, chosen_remainders_at_the_edges)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  buffer buf;
  for (uint64_t p : build_test_moduli<TypeParam>(rng)) {
    if (p < 100 || !ref_is_prime(p))
      continue;
    context_guard<TypeParam> ctx(p);
    const uint64_t targets[] = {0, 1, 2, p / 2 - 1, p / 2, p / 2 + 1, p - 2, p - 1};
    for (int round = 0; round < 4; round++) {
      uint64_t b = round == 0 ? p - 1 : 2 + rng() % (p - 3), b_inv = ref_powmod(b, p - 2, p);
      std::vector<uint64_t> a;
      for (uint64_t t : targets)
        for (int k = 0; k < 4; k++)
          a.push_back(ref_mulmod(t, b_inv, p));
      TypeParam::mul_init(b);
      for (uint32_t m = 0; m < TypeParam::method_count(); m++) {
        const mulmod_method &method = TypeParam::methods()[m];
        SCOPED_TRACE(testing::Message() << method.name << " p=" << p << " b=" << b);
        std::copy(a.begin(), a.end(), buf.data);
        method.routine(buf.data, buf.data, (int32_t)a.size());
        for (size_t i = 0; i < a.size(); i++)
          ASSERT_EQ(buf.data[i], targets[i / 4]) << "element " << i;
      }
      TypeParam::mul_fini();
    }
  }
}

}  // namespace
