// The fixture of the tervin-grid tests: a small sieve file whose factors in
// a range of p are known by brute force, the results a run of the program
// writes for a part of that range, and tervin-grid run in a test folder.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "reference_arith.h"
#include "test_util.h"

namespace grid_fixture {

struct term {
  uint32_t k;
  int32_t c;
  uint32_t n;
  bool operator<(const term &o) const { return std::tie(k, c, n) < std::tie(o.k, o.c, o.n); }
  bool operator==(const term &o) const = default;
};

inline std::string name_of(const term &t)
{
  return std::to_string(t.k) + "*5^" + std::to_string(t.n) + (t.c > 0 ? "+1" : "-1");
}

inline std::string line_of(uint64_t p, const term &t) { return std::to_string(p) + " | " + name_of(t) + "\n"; }

inline bool divides(uint64_t p, const term &t)
{
  uint64_t r = ref_mulmod(t.k % p, ref_powmod(5, t.n, p), p);
  return (r + p + (uint64_t)(int64_t)t.c) % p == 0;
}

// The term's value, or 0 when it is past 2^62.
inline uint64_t value_of(const term &t)
{
  unsigned __int128 v = t.k;
  for (uint32_t i = 0; i < t.n && v < ((unsigned __int128)1 << 62); i++)
    v *= 5;
  v += t.c;
  return v < ((unsigned __int128)1 << 62) ? (uint64_t)v : 0;
}

// The sieve file: four sequences of small exponents, sieved to 1000, so
// that many terms have factors in 1000..30000 and a few are primes there.
constexpr uint64_t DEPTH = 1000, TOP = 30000;

struct sieve_fixture {
  std::vector<std::pair<uint32_t, int32_t>> seqs = {{2, 1}, {4, -1}, {6, 1}, {8, -1}};
  std::vector<term> terms;
  std::map<term, std::vector<uint64_t>> factors;  // every prime factor in DEPTH+1..TOP, increasing

  sieve_fixture()
  {
    for (auto [k, c] : seqs)
      for (uint32_t n = 1; n <= 120; n += (n % 3) + 1)
        terms.push_back({k, c, n});
    for (uint64_t p = DEPTH + 1; p <= TOP; p++)
      if (ref_is_prime(p))
        for (const term &t : terms)
          if (divides(p, t) && p != value_of(t))  // a prime term is no factor of itself
            factors[t].push_back(p);
  }
  // The header of the first sequence carries the depth and a note that
  // renew must keep.
  std::string sieve_file() const
  {
    std::string s;
    for (auto [k, c] : seqs) {
      s += "ABCD " + std::to_string(k) + "*5^$a" + (c > 0 ? "+1" : "-1");
      bool first = true;
      uint32_t last = 0;
      for (const term &t : terms) {
        if (t.k != k || t.c != c)
          continue;
        if (first) {
          s += " [" + std::to_string(t.n) + "]";
          if (k == seqs[0].first)
            s += " // Sieved to " + std::to_string(DEPTH) + " by the test";
          s += "\n";
        } else {
          s += std::to_string(t.n - last) + "\n";
        }
        first = false;
        last = t.n;
      }
    }
    return s;
  }
  // What a run of p0..p1 writes: each term by its smallest factor in the
  // range, in increasing p.
  std::string result(uint64_t p0, uint64_t p1) const
  {
    std::map<uint64_t, std::vector<term>> by_p;
    for (const auto &[t, ps] : factors)
      for (uint64_t p : ps)
        if (p0 <= p && p <= p1) {
          by_p[p].push_back(t);
          break;
        }
    std::string s;
    for (const auto &[p, ts] : by_p)
      for (const term &t : ts)
        s += line_of(p, t);
    return s;
  }
  // A term with two factors in p0..p1, and those factors.
  std::pair<term, std::pair<uint64_t, uint64_t>> twice_factored(uint64_t p0, uint64_t p1) const
  {
    for (const auto &[t, ps] : factors) {
      std::vector<uint64_t> in;
      for (uint64_t p : ps)
        if (p0 <= p && p <= p1)
          in.push_back(p);
      if (in.size() >= 2)
        return {t, {in[0], in[1]}};
    }
    ADD_FAILURE() << "no term with two factors in the range";
    return {};
  }
  // A term that is itself a prime in DEPTH+1..TOP.
  term prime_term() const
  {
    for (const term &t : terms) {
      uint64_t v = value_of(t);
      if (v < TOP && v > DEPTH && ref_is_prime(v))
        return t;
    }
    ADD_FAILURE() << "no term is a prime in the range";
    return {};
  }
};

inline const sieve_fixture &fixture()
{
  static const sieve_fixture f;
  return f;
}

inline run_result grid(const temp_dir &dir, const std::vector<std::string> &args)
{
  run_setup s;
  s.program = TERVIN_GRID_BINARY;
  return run_tervin(dir, args, s);
}

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct grid_dir : temp_dir {
  grid_dir() { write("tvndata.txt", fixture().sieve_file()); }
};

}  // namespace grid_fixture
