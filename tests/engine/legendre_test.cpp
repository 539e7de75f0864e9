/*
 * Checks the quadratic-residue bitmaps that tell whether a prime p can divide a term k*5^n+c, and
 * the cache file that stores them. Slow reference symbols come first, built on modular powers and
 * trial division; the symbol routine, the bitmap builder and the finished tables are then compared
 * with them. The table tests add sequences, split them, build the tables and read the bits both
 * directly and through the combined moduli. The cache tests write a file from such tables, then
 * reload it, damage it or replace it. Splitting has to come before building or writing, because
 * both take the split as input.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <random>
#include <regex>
#include <vector>

#include "arith/reference.h"
#include "table_fixture.h"
#include "test_util.h"

namespace {

using u128 = unsigned __int128;


// Legendre symbol by Euler's criterion, p an odd prime.
int legendre_ref(int64_t a, uint64_t p)
{
  // The remainder of a negative a is negative in C++, so p is added before the second reduction.
  // For a = -30 and p = 11: -30 % 11 = -8, plus 11 gives 3.
  uint64_t x = (uint64_t)((a % (int64_t)p + (int64_t)p) % (int64_t)p);
  if (x == 0)
    return 0;
  // For x not divisible by p the power is either 1 or p - 1, so anything but 1 means a
  // non-residue.
  return ref_powmod(x, (p - 1) / 2, p) == 1 ? 1 : -1;
}

// Jacobi symbol as the product of Legendre symbols over b's factors.
int jacobi_ref(int64_t a, uint64_t b)
{
  int r = 1;
  // Trial division strips each prime with its multiplicity, so a composite q never divides what is
  // left of b. For (2/15) the factors 3 and 5 each give -1, and the product is 1. b must be odd,
  // since 2 is never tried.
  for (uint64_t q = 3; q * q <= b; q += 2)
    while (b % q == 0) {
      r *= legendre_ref(a, q);
      b /= q;
    }
  // What remains above 1 is a single prime larger than those divided out. For b = 1 the product is
  // empty and the symbol is 1, even for a = 0.
  return b > 1 ? r * legendre_ref(a, b) : r;
}

std::vector<uint32_t> read_file_words(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string bytes = ss.str();
  // A tail of fewer than 4 bytes is dropped, and a file that cannot be opened gives an empty
  // vector; callers therefore check the size before indexing.
  std::vector<uint32_t> w(bytes.size() / 4);
  memcpy(w.data(), bytes.data(), w.size() * 4);
  return w;
}

// The byte count is separate from the words so that a test can cut the file short, even in the
// middle of a word. It must not exceed 4 * w.size().
void write_file_words(const std::string &path, const std::vector<uint32_t> &w, size_t bytes)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)w.data(), (std::streamsize)bytes);
}

std::vector<std::string> dir_entries(const std::string &path)
{
  std::vector<std::string> names;
  DIR *d = opendir(path.c_str());
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

TEST(SquarefreePart, RemovesEverySquareFactor)
{
  // 65521 squared is 4293001441, which still fits 32 bits, so a square of the largest 16-bit prime
  // is covered. 4294967291 is prime and 4294967295 has no repeated factor, so both must come back
  // unchanged.
  const struct {
    uint32_t x, s;
  } cases[] = {{1, 1},          {4, 1},         {12, 3},          {18, 2},
               {1000000, 1},    {8, 2},         {2310, 2310},     {49 * 13, 13},
               {125, 5},        {7 * 7 * 7, 7}, {4294967291u, 4294967291u},
               {65521u * 65521u, 1}, {2 * 65521u, 2 * 65521u}, {9 * 5 * 11 * 11 * 17, 85},
               {4294967295u, 4294967295u}};
  for (const auto &tc : cases)
    EXPECT_EQ(squarefree_part(tc.x), tc.s) << "x = " << tc.x;
}

TEST(Jacobi, AgreesWithEulersCriterionOverTheFactors)
{
  for (uint32_t b = 1; b < 400; b += 2)
    for (int32_t a = -70; a <= 70; a++)
      ASSERT_EQ(jacobi(a, b), jacobi_ref(a, b)) << "(" << a << "/" << b << ")";
  // The first two values are also plus and minus the modulus 2147483647 used below, where the
  // symbol is 0.
  const int32_t big_a[] = {2147483647, -2147483647, -429496728 * 5, 123456789, -2};
  const uint32_t big_b[] = {4294967291u, 4294967295u, 2147483647u, 3u * 1000003u};
  for (int32_t a : big_a)
    for (uint32_t b : big_b)
      EXPECT_EQ(jacobi(a, b), jacobi_ref(a, b)) << "(" << a << "/" << b << ")";
}

using LegendreTest = TableTest;

// As main builds the tables: a failure is reported, and ends the process.
void prepare_loud(sieve_tables &t, const char *cache_path = nullptr)
{
  // The split has to exist first: the builder reads it along with the sequences.
  split_table(t);
  run_error err;
  if (!build_legendre_tables(t.seqs, t.split, t.legendre, cache_path, err))
    report_error(err);
}

// The cache written as main writes it.
void write_cache_file(const sieve_tables &t, const char *path)
{
  run_error err;
  if (!write_legendre_cache(t.seqs, t.split, path, err))
    report_error(err);
}

// Keeps the progress lines out of the test log; tests that examine the output call prepare_loud
// inside a capture of their own.
void prepare(sieve_tables &t, const char *cache_path = nullptr)
{
  capture_stdout([&t, cache_path] { prepare_loud(t, cache_path); });
}

// Bit (p-1)/2 mod M must be set exactly when, for some parity of the
// remaining exponents, -c*k*5^parity is a square mod p; and the lookup
// through the combined moduli must read that same bit.
void expect_tables_match_definition(const sieve_tables &tables, const std::vector<std::vector<uint32_t>> &terms)
{
  // terms[i] must hold the exponents of sequence i, so callers list them in the order in which
  // they add the sequences.
  for (uint32_t i = 0; i < tables.seqs.count; i++) {
    const sequence &s = tables.seqs.seqs[i];
    bool even = false, odd = false;
    for (uint32_t n : terms[i])
      (n % 2 ? odd : even) = true;
    // Starting at 7 leaves out 2, 3 and the base 5. Primes dividing k are skipped below, because
    // the argument multiplies by k and needs it invertible.
    for (uint64_t p = 7; p < 4000; p += 2) {
      if (!ref_is_prime(p) || s.k % p == 0)
        continue;
      // If p divides k*5^n+c, then k*5^n = -c, and multiplying by k gives k^2*5^n = -c*k mod p. So
      // -c*k is a square when n is even, and 5 times it is one when n is odd. For 6*5^n+1 with odd
      // n and p = 11, -30 mod 11 is 3 = 5^2, so bit 5 is set. With M = 60 the prime 131 reads the
      // same bit, since 65 mod 60 = 5.
      int64_t base = -(int64_t)s.c * s.k;
      bool may = (even && legendre_ref(base, p) == 1) || (odd && legendre_ref(5 * base, p) == 1);
      ASSERT_EQ(test_bit(s.legendre_table, (uint32_t)((p - 1) / 2 % s.legendre_mod)), may)
          << seq_str(tables.seqs.seqs[i]).text << ", p = " << p;
      // p >> 1 equals (p - 1) / 2 for odd p. Reducing it by a combined modulus keeps the bit
      // position only while that modulus is a multiple of the sequence's own M, which is what this
      // second lookup tests.
      std::vector<uint32_t> residues(tables.legendre.count);
      for (uint32_t j = 0; j < tables.legendre.count; j++)
        residues[j] = (uint32_t)((p >> 1) % tables.legendre.moduli[j]);
      ASSERT_EQ(legendre_ok(tables.seqs.seqs[i], residues.data()), may) << seq_str(tables.seqs.seqs[i]).text << ", p = " << p;
    }
  }
}

TEST(BuildLegendreBitmap, EqualsOneJacobiSymbolPerBit)
{
  // The fast builder takes the symbol apart by the primes of e; every bit
  // must still be what jacobi gives. e covers both signs, the factor 2, 5
  // and 25 (a k divisible by 5 with odd exponents), squares of primes that
  // only zero some bits, primes 1 and 3 mod 4, and seeded random values.
  std::vector<int32_t> values = {1, 2, 3, 5, 6, 7, 10, 11, 15, 25, 30, 35, 50, 75, 98, 105, 125, 210,
                                 363, 1155, 2310, 5 * 9 * 7, 30030, 65521, 5 * 65521};
  const uint32_t seed = 2718;
  std::mt19937 rng(seed);
  for (int i = 0; i < 40; i++)
    values.push_back((int32_t)(rng() % 20000) + 1);
  for (int32_t v : values)
    for (int32_t e : {v, -v})
      for (bool both : {false, true}) {
        // The symbol (e/b) repeats with period 4|e| in b, which is 2|e| bits, so M = 4v spans at
        // least two periods when only e itself counts.
        uint32_t M = (uint32_t)(4 * (v < 1000 ? 1000 : v));  // several periods of small e
        run_error err;
        uint32_t *table = build_legendre_bitmap(e, M, both, err);
        ASSERT_NE(table, nullptr) << err.text;
        for (uint32_t j = 0; j < M; j++) {
          // Bit j stands for the odd number 2j + 1, prime or not, hence the Jacobi symbol. Bit 0
          // is b = 1 and is set for every e; a symbol of 0 leaves the bit clear, as for e = 3 and
          // j = 4, where b = 9.
          uint32_t b = 2 * j + 1;
          bool want = jacobi(e, b) == 1 || (both && jacobi(5 * e, b) == 1);
          ASSERT_EQ(test_bit(table, j), want) << "seed " << seed << ": e = " << e << ", both " << both
                                              << ", j = " << j;
        }
        // The caller owns the bitmap and releases it with free.
        free(table);
      }
}

TEST_F(LegendreTest, TablesMatchTheDefinitionForSmallPrimes)
{
  // Exponents all even, all odd, and mixed, so that each k and sign meets the three ways of
  // choosing symbols.
  const std::vector<uint32_t> parities[] = {{100, 102, 250}, {101, 333}, {100, 101, 180}};
  const uint32_t ks[] = {2, 4, 6, 10, 12, 18, 50, 98, 1000000, 3000};
  std::vector<std::vector<uint32_t>> terms;
  for (uint32_t k : ks)
    for (int32_t c : {1, -1})
      for (const auto &ns : parities) {
        add(k, c, ns);
        terms.push_back(ns);
      }
  prepare(tables);
  expect_tables_match_definition(tables, terms);
}

TEST_F(LegendreTest, PeriodsOfKnownSequences)
{
  const struct {
    uint32_t k;
    int32_t c;
    std::vector<uint32_t> ns;
    uint32_t M;
    // 0 when the exponents are all even, 1 when all odd, 2 when both occur.
    uint32_t parity;
    uint32_t first_word;  // 0: not checked
  } cases[] = {
      {4, -1, {10, 20}, 1, 0, 0x1},  // a square: every prime passes
      {4, 1, {10, 20}, 2, 0, 0x1},   // -1 is a square only for p = 1 mod 4
      {6, 1, {11, 13}, 60, 1, 0},
      {6, 1, {11, 12}, 60, 2, 0},
      {6, -1, {11, 12}, 60, 2, 0},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.k << " " << tc.c << " M " << tc.M);
    // Each case reads sequence 0, so the sequence of the case before must be gone.
    reset();
    add(tc.k, tc.c, tc.ns);
    prepare(tables);
    EXPECT_EQ(seq_parity(tables.seqs.seqs[0], tables.split), tc.parity);
    EXPECT_EQ(tables.seqs.seqs[0].legendre_mod, tc.M);
    // With M = 1 or 2 the bits fit in the first word, and the word after it must be all ones. For
    // 4*5^n+1, p = 5 maps to bit 0 and p = 7 to bit 1, so only bit 0 is set.
    if (tc.first_word != 0) {
      EXPECT_EQ(tables.seqs.seqs[0].legendre_table[0], tc.first_word);
      EXPECT_EQ(tables.seqs.seqs[0].legendre_table[1], 0xFFFFFFFFu);
    }
  }
}

TEST_F(LegendreTest, CombinedModuliShareAFactorAndAreScaled)
{
  add(6, 1, {11, 13});  // M = 60
  add(10, 1, {10, 12}); // M = 20
  prepare(tables);
  EXPECT_EQ(tables.seqs.seqs[1].legendre_mod, 20u);
  ASSERT_EQ(tables.legendre.count, 1u);
  // Both periods, 60 and 20, divide 360, so one residue serves both sequences. Doubling the scaled
  // value once more would give 3019898880, beyond 2^31.
  EXPECT_EQ(tables.legendre.moduli[0], 1509949440u);  // 360 * 2^22
  EXPECT_EQ(tables.seqs.seqs[0].legendre_slot, 0u);
  EXPECT_EQ(tables.seqs.seqs[1].legendre_slot, 0u);
}

TEST_F(LegendreTest, ModulusThatWouldOverflowGetsAnEntryOfItsOwn)
{
  // k = 2q, q prime: M = 4q. lcm(360, 4*65539) fits, adding 4*65537 would not.
  std::vector<std::vector<uint32_t>> terms = {{10, 20}, {10, 20}, {10, 20}};
  add(2 * 65537, 1, terms[0]);
  add(2 * 65539, 1, terms[1]);
  add(4, -1, terms[2]);  // M = 1 joins the first entry
  prepare(tables);
  EXPECT_EQ(tables.seqs.seqs[0].legendre_mod, 4u * 65537);
  EXPECT_EQ(tables.seqs.seqs[1].legendre_mod, 4u * 65539);
  ASSERT_EQ(tables.legendre.count, 2u);
  // 4 already divides 360, so the lcm with 4 * 65539 is 360 * 65539 = 23594040; another factor of
  // 65537 would take it far past 32 bits.
  EXPECT_EQ(tables.legendre.moduli[0], 360u * 65539 * 64);
  EXPECT_EQ(tables.legendre.moduli[1], 4u * 65537 * 4096);
  // Slots do not follow the order of adding: the second sequence, with the larger M of 262156,
  // holds entry 0, and the first one gets entry 1.
  EXPECT_EQ(tables.seqs.seqs[0].legendre_slot, 1u);
  EXPECT_EQ(tables.seqs.seqs[1].legendre_slot, 0u);
  EXPECT_EQ(tables.seqs.seqs[2].legendre_slot, 0u);
  expect_tables_match_definition(tables, terms);
}

TEST_F(LegendreTest, TooLargeSquareFreePartIsRejected)
{
  // k is 858993502, and five times that, 4294967510, no longer fits 32 bits. The expected message
  // is a regular expression, hence the escaped signs.
  add(2 * 429496751u, 1, {10});
  EXPECT_RUN_ERROR(prepare_loud(tables),
                   "ERROR: 858993502\\*5\\^n\\+1: Square-free part of k or c is too large in k\\*b\\^n\\+c.");
}

struct CacheTest : TableTest {
  temp_dir dir;
  // Must stay declared after dir, since members are initialised in order of declaration and this
  // one calls dir.file.
  std::string path = dir.file("tvncache.bin");

  // Three sequences (one with c = -1, parities 1, 0, 2), tables written to path.
  void write_cache()
  {
    // The tables are built without a cache path, so the file holds freshly computed bitmaps and
    // none read back.
    fill();
    prepare(tables);
    std::string out = capture_stdout([this] { write_cache_file(tables, path.c_str()); });
    EXPECT_EQ(out, "Wrote 3 Legendre symbol lookup tables to version 1 cache file `" + path + "'.\n");
  }
  void fill()
  {
    add(6, 1, {11, 13});
    add(12, -1, {10, 40});
    add(98, 1, {10, 41, 77});
  }
  // Copies the words out, so that they can still be compared after reset() has dropped the tables.
  std::vector<std::vector<uint32_t>> bitmaps() const
  {
    std::vector<std::vector<uint32_t>> t;
    for (uint32_t i = 0; i < tables.seqs.count; i++)
      t.emplace_back(tables.seqs.seqs[i].legendre_table,
                     tables.seqs.seqs[i].legendre_table + bitmap_words(tables.seqs.seqs[i].legendre_mod));
    return t;
  }
};

TEST_F(CacheTest, FileLayoutIsHeaderRecordsThenTables)
{
  write_cache();
  std::vector<uint32_t> w = read_file_words(path);
  // Six header words and three records of seven words, so the bitmaps begin at word 27.
  ASSERT_GE(w.size(), 6u + 21);
  EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 6),
            (std::vector<uint32_t>{0x44332211u, 1, 5, 4, 28, 3}));
  // Offsets count words from the start of the bitmap area, not of the file: the first record has
  // offset 0 and each next one adds the W before it.
  uint32_t offset = 0;
  const uint32_t parities[] = {1, 0, 2};
  for (uint32_t i = 0; i < 3; i++) {
    const uint32_t *rec = &w[6 + 7 * i];
    const sequence &s = tables.seqs.seqs[i];
    // The checksum is the plain sum of the bitmap words, wrapping modulo 2^32.
    uint32_t W = bitmap_words(s.legendre_mod), sum = 0;
    for (uint32_t j = 0; j < W; j++) {
      ASSERT_EQ(w[27 + offset + j], s.legendre_table[j]);
      sum += s.legendre_table[j];
    }
    EXPECT_EQ(std::vector<uint32_t>(rec, rec + 7),
              (std::vector<uint32_t>{s.k, (uint32_t)s.c, s.legendre_mod, parities[i], W, offset, sum}))
        << "record " << i;
    offset += W;
  }
  EXPECT_EQ(w.size(), 27u + offset);
  EXPECT_EQ(tables.seqs.seqs[1].c, -1);
  // c of the second record: -1 is stored as its 32-bit two's complement pattern.
  EXPECT_EQ(w[6 + 7 + 1], 0xFFFFFFFFu);
  EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"tvncache.bin"});  // no temporary left
}

TEST_F(CacheTest, RoundTripLoadsEveryTable)
{
  write_cache();
  auto built = bitmaps();
  reset();
  fill();
  std::string out = capture_stdout([this] {
    split();
    run_error err;
    EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, path.c_str(), err)) << err.text;
  });
  // The six subsequences are the distinct exponents mod 30 of each sequence: 11 and 13; 10 alone,
  // as 40 mod 30 is 10; and 10, 11, 17. The comparison is exact, so a single "Building" line would
  // fail it.
  EXPECT_EQ(out, "Split 3 base 5 sequences into 6 base 5^30 subsequences.\n"
                 "Opening version 1 cache file `" + path + "'...\r"
                 "Loaded Legendre symbol lookup tables for 3 sequences from `" + path + "'.\n");
  EXPECT_EQ(bitmaps(), built);
}

TEST_F(CacheTest, SequencesMissingFromTheCacheAreBuilt)
{
  write_cache();
  reset();
  add(6, 1, {11, 13});
  add(12, -1, {11, 41});  // parity changed: the stored table no longer applies
  add(14, -1, {10});      // not in the cache
  // Only 6*5^n+1 still matches its record, so one table is loaded and the other two are announced
  // as built. The final check covers loaded and built tables alike.
  std::string out = capture_stdout([this] { prepare_loud(tables, path.c_str()); });
  EXPECT_NE(out.find("Building Legendre symbol lookup table for 12*5^n-1 ..."), std::string::npos);
  EXPECT_NE(out.find("Building Legendre symbol lookup table for 14*5^n-1 ..."), std::string::npos);
  EXPECT_NE(out.find("Loaded Legendre symbol lookup tables for 1 sequences from `" + path + "'."),
            std::string::npos);
  expect_tables_match_definition(tables, {{11, 13}, {11, 41}, {10}});
}

TEST_F(CacheTest, MissingCacheFileBuildsEveryTableSilently)
{
  fill();
  std::string out = capture_stdout([this] {
    split();
    run_error err;
    // A cache file that does not exist is no error: the call succeeds and computes the tables.
    EXPECT_TRUE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, dir.file("absent.bin").c_str(), err));
  });
  EXPECT_EQ(out.find("Loaded"), std::string::npos);
  EXPECT_EQ(out.find("ERROR"), std::string::npos);
}

TEST_F(CacheTest, DamagedFilesAreRefused)
{
  // Word positions: 0..5 header, 6 + 7*i record i (k, c, M, parity, W,
  // offset, checksum), tables from word 27.
  const struct {
    const char *name;
    // Receives the words and the byte length to write, so a case can change contents, cut the
    // file, or both.
    std::function<void(std::vector<uint32_t> &, size_t &)> damage;
    // A regular expression searched for in the message, so a fragment of it is enough.
    const char *error;
  } cases[] = {
      {"other byte order", [](auto &w, auto &) { w[0] = 0x11223344u; },
       "Incompatible \\(wrong byte order\\) cache file `.*tvncache.bin'."},
      {"other byte order 2", [](auto &w, auto &) { w[0] = 0x33441122u; }, "wrong byte order"},
      {"version", [](auto &w, auto &) { w[1] = 2; }, "Incompatible \\(wrong version\\)"},
      {"base", [](auto &w, auto &) { w[2] = 2; }, "Incompatible \\(wrong base\\)"},
      {"width", [](auto &w, auto &) { w[3] = 8; }, "Incompatible \\(wrong width\\)"},
      {"record size", [](auto &w, auto &) { w[4] = 32; }, "Incompatible \\(wrong alignment\\)"},
      {"flipped table bit", [](auto &w, auto &) { w[27] ^= 0x10; },
       "ERROR: Bad checksum for 6\\*5\\^n\\+1 in `.*tvncache.bin'."},
      {"other M", [](auto &w, auto &) { w[6 + 2] = 30; },
       "ERROR: Invalid record for 6\\*5\\^n\\+1 in `.*tvncache.bin'."},
      {"short W", [](auto &w, auto &) { w[6 + 4] -= 1; }, "ERROR: Invalid record for 6\\*5\\^n\\+1"},
      {"table past the end", [](auto &, auto &bytes) { bytes -= 8; },
       "ERROR: Invalid record for 98\\*5\\^n\\+1"},
      {"offset past the end", [](auto &w, auto &) { w[6 + 5] = 0x7FFFFFFF; },
       "ERROR: Invalid record for 6\\*5\\^n\\+1"},
      {"record count beyond the file", [](auto &w, auto &) { w[5] = 1000000; },
       "ERROR: Failed read from cache file `.*tvncache.bin'."},
      {"cut inside the header", [](auto &, auto &bytes) { bytes = 10; }, "ERROR: Failed read from cache file"},
  };
  write_cache();
  const std::vector<uint32_t> good = read_file_words(path);
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case starts from the undamaged words, so damage never adds up. Cutting 8 bytes hits the
    // bitmap stored last, which is why that case names 98*5^n+1, while the edits to record 0 name
    // 6*5^n+1.
    std::vector<uint32_t> w = good;
    size_t bytes = w.size() * 4;
    tc.damage(w, bytes);
    write_file_words(path, w, bytes);
    reset();
    fill();
    // The error comes back to the caller, and what was made is freed with
    // the tables.
    run_error err;
    // Splitting prints a line of its own, so it runs outside the capture.
    split();
    std::string out = capture_stdout(
        [&] { EXPECT_FALSE(build_legendre_tables(tables.seqs, tables.split, tables.legendre, path.c_str(), err)); });
    // err.text lacks the "ERROR: " prefix that the reported form carries; adding it here lets the
    // same patterns serve both checks.
    EXPECT_TRUE(std::regex_search(std::string("ERROR: ") + err.text, std::regex(tc.error))) << err.text;
    EXPECT_EQ(out.find("Loaded"), std::string::npos) << out;
  }
  // As main reports it.
  reset();
  fill();
  // The file on disk is still the one damaged by the last case, cut to 10 bytes, so that case's
  // pattern is the one to expect.
  EXPECT_RUN_ERROR(prepare_loud(tables, path.c_str()), cases[std::size(cases) - 1].error);
}

TEST_F(CacheTest, TextFileIsNotACacheFile)
{
  // These 12 bytes are shorter than the 24-byte header, yet the expected complaint is about the
  // kind of file and not a failed read.
  dir.write("tvncache.bin", "3 sequences\n");
  fill();
  EXPECT_RUN_ERROR(prepare_loud(tables, path.c_str()), "ERROR: Unrecognised cache file `.*tvncache.bin'.");
}

TEST_F(CacheTest, RewriteReplacesTheOldFileWhole)
{
  write_cache();
  reset();
  add(14, -1, {10});
  prepare(tables);
  capture_stdout([this] { write_cache_file(tables, path.c_str()); });
  std::vector<uint32_t> w = read_file_words(path);
  ASSERT_GE(w.size(), 6u);
  // One record and the exact file size show that nothing of the three earlier records remains,
  // neither merged in nor left at the end.
  EXPECT_EQ(w[5], 1u);
  EXPECT_EQ(w.size(), 6u + 7 + bitmap_words(tables.seqs.seqs[0].legendre_mod));
  EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"tvncache.bin"});
}

TEST_F(CacheTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
  write_cache();
  const std::vector<uint32_t> old = read_file_words(path);
  // The next cache is larger than the file size limit of the child.
  reset();
  // M = 4 * 65537 = 262148 bits need at least 8193 words, or 32772 bytes, well over the 4096-byte
  // limit set below.
  add(2 * 65537, 1, {10});
  prepare(tables);
  auto write_limited = [this] {
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write itself fails, and the error path under test is reached.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    write_cache_file(tables, path.c_str());
  };
  EXPECT_RUN_ERROR(write_limited(), "ERROR: Failed write to cache file `.*tvncache.bin'.");
  // The old contents must survive word for word, so a failed write may not have touched the file
  // under its final name.
  EXPECT_EQ(read_file_words(path), old);
  EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"tvncache.bin"});
}

TEST_F(CacheTest, UncreatableFileIsAWarning)
{
  fill();
  prepare(tables);
  std::string bad = dir.file("no/such/dir/tvncache.bin");
  // The output is compared exactly, so no status length may carry over from what was printed
  // before.
  console.status_len = 0;
  // Unlike a write that fails midway, this must not count as an error: write_cache_file would
  // report one and end the process.
  std::string out = capture_stdout([this, &bad] { write_cache_file(tables, bad.c_str()); });
  EXPECT_EQ(out, "WARNING: Cannot create cache file `" + bad + "'.\n");
}

}  // namespace
