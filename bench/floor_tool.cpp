// The floor of one search step on this machine: the cost of the search's
// shape done with nothing but a bare x87 multiply-mod and a bare 16-bit
// hashtable. A baby step is one multiply of an 8-wide recurrence plus one
// insert; a giant-step key is one in-place multiply plus one probe. The
// whole-run benchmark weighs the two figures by its own step counts, so a
// ratio near 1 means the search costs no more than its naive inner loops.
// Usage: floor_tool [P [BABY [KEYS [GIANT]]]]   (P odd, below 2^62)
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// x87 with a 64-bit mantissa and truncation, as the search runs: the
// quotient estimate of a*b/p is never too large and at most one too small.
struct x87_mode {
  uint16_t saved;
  x87_mode()
  {
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    uint16_t cw = saved | 0x0F00;
    __asm__ volatile("fldcw %0" ::"m"(cw));
  }
  ~x87_mode() { __asm__ volatile("fldcw %0" ::"m"(saved)); }
};

struct multiplier {
  uint64_t b, p;
  long double b_over_p;
  multiplier(uint64_t b_, uint64_t p_) : b(b_), p(p_), b_over_p((long double)b_ / (long double)p_) {}
  uint64_t times(uint64_t a) const
  {
    int64_t q;
    long double x = (long double)(int64_t)a * b_over_p;
    __asm__("fistpll %0" : "=m"(q) : "t"(x) : "st");
    uint64_t r = a * b - (uint64_t)q * p;
    return r >= p ? r - p : r;
  }
};

uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return (uint64_t)((unsigned __int128)a * b % p); }

// Head slots name the newest entry of their slot, bit 15 saying that older
// ones follow in the chain; an empty slot names entry E, whose key never
// matches.
struct bare_table {
  std::vector<uint16_t> head, chain;
  std::vector<uint64_t> keys;
  uint32_t mask;
  uint16_t empty;
  bare_table(uint32_t slots, uint32_t entries)
      : head(slots), chain(entries), keys(entries + 2), mask(slots - 1), empty((uint16_t)(entries + 1))
  {
  }
  void insert_all(uint32_t n)
  {
    std::fill(head.begin(), head.end(), empty);
    keys[empty] = ~(uint64_t)0;
    for (uint32_t j = 0; j < n; j++) {
      uint16_t &h = head[(uint32_t)keys[j] & mask];
      if (h == empty) {
        h = (uint16_t)j;
      } else {
        chain[j] = h ^ 0x8000;
        h = (uint16_t)(j | 0x8000);
      }
    }
  }
  bool contains(uint64_t v) const
  {
    uint32_t e = head[(uint32_t)v & mask], i = e & 0x7fff;
    if (keys[i] == v)
      return true;
    if (!(e & 0x8000))
      return false;
    do {  // in the chain, bit 15 marks the oldest entry
      e = chain[i];
      i = e & 0x7fff;
      if (keys[i] == v)
        return true;
    } while (!(e & 0x8000));
    return false;
  }
};

}  // namespace

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char **argv)
{
  uint64_t p = argc > 1 ? strtoull(argv[1], nullptr, 0) : 1000000000000037ULL;
  uint32_t baby = argc > 2 ? (uint32_t)atoi(argv[2]) : 4096;
  uint32_t keys = argc > 3 ? (uint32_t)atoi(argv[3]) : 1000;
  uint32_t giant = argc > 4 ? (uint32_t)atoi(argv[4]) : 8;
  if (p < 3 || p >= (1ULL << 62) || p % 2 == 0 || baby < 16 || baby > 32766 || keys < 1 || giant < 1) {
    fprintf(stderr, "usage: %s [P [BABY [KEYS [GIANT]]]]  (P odd below 2^62, 16 <= BABY <= 32766)\n", argv[0]);
    return 2;
  }
  const uint32_t W = 8, ROUNDS = 300, REPEATS = 5;
  uint32_t slots = 1024;
  while (slots * 0.6 < baby)
    slots *= 2;

  x87_mode mode;
  bare_table t(slots, baby);
  std::vector<uint64_t> giant_keys(keys);
  double best_baby = 1e9, best_giant = 1e9;
  uint64_t hits = 0;
  for (uint32_t rep = 0; rep < REPEATS; rep++) {
    double t_baby = 0, t_giant = 0;
    for (uint32_t r = 0; r < ROUNDS; r++) {
      // Each round stands for a prime: its own base and keys.
      uint64_t x = 2 + (r * 7919 + rep) % (p - 3), xW = 1;
      for (uint32_t i = 0; i < W; i++)
        xW = mulmod(xW, x, p);
      t.keys[0] = 1 + r % (p - 1);
      for (uint32_t i = 1; i < W; i++)
        t.keys[i] = mulmod(t.keys[i - 1], x, p);
      for (uint32_t i = 0; i < keys; i++)
        giant_keys[i] = mulmod(i + 2, 1000003 + r, p);
      multiplier step(xW, p), giant_step(mulmod(xW, 1234567, p), p);

      auto t0 = std::chrono::steady_clock::now();
      for (uint32_t j = W; j < baby; j++)
        t.keys[j] = step.times(t.keys[j - W]);
      t.insert_all(baby);
      t_baby += seconds_since(t0);

      t0 = std::chrono::steady_clock::now();
      for (uint32_t g = 0; g < giant; g++) {
        for (uint32_t i = 0; i < keys; i++)
          giant_keys[i] = giant_step.times(giant_keys[i]);
        for (uint32_t i = 0; i < keys; i++)
          hits += t.contains(giant_keys[i]);
      }
      t_giant += seconds_since(t0);
    }
    double b = t_baby * 1e9 / ((double)ROUNDS * baby), g = t_giant * 1e9 / ((double)ROUNDS * keys * giant);
    if (b < best_baby)
      best_baby = b;
    if (g < best_giant)
      best_giant = g;
  }
  printf("floor at p=%" PRIu64 ", %u baby steps in %u slots, %u keys x %u giant steps (%" PRIu64 " hits)\n", p, baby,
         slots, keys, giant, hits);
  printf("floor: baby step %.3f ns, giant-step key %.3f ns\n", best_baby, best_giant);
  return 0;
}
