// Independent reference for the end-to-end sieve tests: sieve files written
// from a list of sequences, the primes of a range by Miller-Rabin, and every
// factor found by exponentiating each term with unsigned __int128 products.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reference_arith.h"

namespace brute {

struct seq {
  uint32_t k;
  int c;
  std::vector<uint32_t> n;  // ascending, no repeats
};

inline std::vector<uint64_t> primes(uint64_t lo, uint64_t hi)
{
  std::vector<uint64_t> v;
  for (uint64_t p = lo | 1; p <= hi; p += 2)
    if (ref_is_prime(p))
      v.push_back(p);
  return v;
}

inline std::string term(uint32_t k, uint32_t n, int c)
{
  char buf[64];
  snprintf(buf, sizeof buf, "%u*5^%u%+d", k, n, c);
  return buf;
}

// The ABCD sieve file of the sequences.
inline std::string abcd_file(const std::vector<seq> &seqs)
{
  std::ostringstream out;
  for (const seq &s : seqs) {
    out << "ABCD " << s.k << "*5^$a" << (s.c > 0 ? "+1" : "-1") << " [" << s.n[0] << "]\n";
    for (size_t i = 1; i < s.n.size(); i++)
      out << s.n[i] - s.n[i - 1] << "\n";
  }
  return out.str();
}

// Every pair (p, term) with p in [lo, hi] prime dividing the term, p != 5,
// p not the term itself; in the order of p.
struct hit {
  uint64_t p;
  std::string term;
};

inline std::vector<hit> all_hits(const std::vector<seq> &seqs, uint64_t lo, uint64_t hi)
{
  std::vector<hit> hits;
  for (uint64_t p : primes(lo, hi)) {
    for (const seq &s : seqs) {
      // 5^n by steps from the previous exponent of the sequence
      uint64_t x = ref_powmod(5, s.n[0], p);
      uint32_t last = s.n[0];
      for (uint32_t n : s.n) {
        x = ref_mulmod(x, ref_powmod(5, n - last, p), p);
        last = n;
        uint64_t r = (ref_mulmod(s.k, x, p) + (s.c > 0 ? 1 : p - 1)) % p;
        if (r != 0)
          continue;
        // the term equals p: only possible for small n
        unsigned __int128 t = s.k;
        for (uint32_t i = 0; i < n && t <= p; i++)
          t *= 5;
        if (t + s.c == p)
          continue;
        hits.push_back({p, term(s.k, n, s.c)});
      }
    }
  }
  return hits;
}

// The factors-file lines a sieve of [lo, hi] must write: the first (smallest)
// prime of each term, as "p | term", sorted.
inline std::vector<std::string> expected_lines(const std::vector<hit> &hits)
{
  std::set<std::string> seen;
  std::vector<std::string> lines;
  for (const hit &h : hits)
    if (seen.insert(h.term).second)
      lines.push_back(std::to_string(h.p) + " | " + h.term);
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::vector<std::string> sorted_lines(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Exponents in [lo, hi] kept with probability `keep', of the given parity
// (0 even, 1 odd, 2 both).
inline std::vector<uint32_t> random_n(std::mt19937_64 &rng, uint32_t lo, uint32_t hi, double keep, int parity)
{
  std::bernoulli_distribution take(keep);
  std::vector<uint32_t> v;
  for (uint32_t n = lo; n <= hi; n++)
    if ((parity == 2 || (int)(n % 2) == parity) && take(rng))
      v.push_back(n);
  if (v.empty())
    v.push_back(parity == 1 ? (lo | 1) : (lo + (lo & 1)));
  return v;
}

// Sequences of every shape the search treats differently: both signs, even,
// odd and mixed exponents (the Legendre tables), k with square and
// square-free parts, dense and sparse exponent lists. k <= 720 so that the
// range can start just above 720, where 5 has small orders.
inline std::vector<seq> small_fixture()
{
  std::mt19937_64 rng(20261222);
  std::vector<seq> v;
  std::vector<uint32_t> dense;
  for (uint32_t n = 1000; n <= 1300; n++)
    dense.push_back(n);
  v.push_back({18, +1, dense});                                  // 2*3^2
  v.push_back({14, -1, brute::random_n(rng, 300, 40000, 0.004, 2)});
  v.push_back({50, +1, brute::random_n(rng, 500, 20000, 0.01, 0)});  // 2*5^2, even n
  v.push_back({578, -1, brute::random_n(rng, 500, 20000, 0.01, 1)});  // 2*17^2, odd n
  v.push_back({288, +1, brute::random_n(rng, 1000, 5000, 0.03, 2)});  // 2^5*3^2
  v.push_back({718, -1, brute::random_n(rng, 2000, 3000, 0.2, 2)});
  return v;
}

constexpr uint64_t SMALL_LO = 721, SMALL_HI = 40000;

// Windows on both sides of 2^52, where the two AVX-512 builds meet, each
// with terms that primes of the window divide: 2^52 - 320103 divides
// 1571555698*5^275-1, 2^52 - 383333 divides 402389764*5^2795-1, 2^52 -
// 39533 divides 2582070538*5^3420+1; 2^52 + 299971 divides
// 941107596*5^1833+1 and 2^52 + 93691 divides 190092582*5^3790+1. Their k
// have square-free parts below 3*10^6, so the Legendre tables stay small;
// sparse random exponents around them give the search work without factors.
constexpr uint64_t BELOW_2_52_LO = (1ULL << 52) - 420000, BELOW_2_52_HI = (1ULL << 52) - 1;
constexpr uint64_t ABOVE_2_52_LO = 1ULL << 52, ABOVE_2_52_HI = (1ULL << 52) + 420000;

inline std::vector<seq> planted(std::initializer_list<std::tuple<uint32_t, int, uint32_t>> terms, uint64_t seed)
{
  std::mt19937_64 rng(seed);
  std::vector<seq> v;
  for (auto [k, c, n0] : terms) {
    std::vector<uint32_t> n = random_n(rng, 20, 4000, 0.01, 2);
    n.push_back(n0);
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    v.push_back({k, c, n});
  }
  return v;
}

// Just above 2^50, where the AVX2 build's general products start to balance
// their operands: 2^50 + 38845 divides 1215860996*5^1195-1, 2^50 + 53379
// divides 187779564*5^2574+1 and 2^50 + 224293 divides 1640454768*5^106+1.
constexpr uint64_t ABOVE_2_50_LO = 1ULL << 50, ABOVE_2_50_HI = (1ULL << 50) + 240000;

inline std::vector<seq> above_2_50_fixture()
{
  return planted({{1215860996u, -1, 1195}, {187779564u, +1, 2574}, {1640454768u, +1, 106}}, 50);
}

inline std::vector<seq> below_2_52_fixture()
{
  return planted({{1571555698u, -1, 275}, {402389764u, -1, 2795}, {2582070538u, +1, 3420}}, 52);
}

inline std::vector<seq> above_2_52_fixture()
{
  return planted({{941107596u, +1, 1833}, {190092582u, +1, 3790}}, 53);
}

}  // namespace brute
