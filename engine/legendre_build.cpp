// Building a Legendre table fast. Bit j of the table for e is set when the
// Jacobi symbol (e / 2j+1) is 1 (or, for a sequence with exponents of both
// parities, when (e / b) or (5e / b) is 1). Rather than one Jacobi symbol per
// bit, the symbol is taken apart: it is multiplicative in e, the sign and
// the factor 2 depend only on b mod 8, and by reciprocity each odd prime q
// of e contributes (b mod q / q) times a sign given by b mod 4. So one walk
// over b = 1, 3, 5, ... keeps b mod q for every prime q of e and reads the
// quadratic residues mod q from a small table built by squaring.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/bitmap.h"
#include "engine/legendre.h"

namespace {

struct prime_part {
  uint32_t q;        // odd prime dividing e
  bool odd;          // q divides e an odd number of times
  uint32_t *squares; // odd: bit r set <=> r is a non-zero square mod q
  uint32_t r;        // b mod q for the current b
};

// Bit r of the result is set for every non-zero square r mod q.
uint32_t *squares_mod(uint32_t q, run_error &err)
{
  uint32_t *map = make_bitmap(q, err);
  if (map == nullptr)
    return nullptr;
  uint64_t r = 0;
  for (uint64_t x = 1; x <= (q - 1) / 2; x++) {
    r += 2 * x - 1;  // x^2 from (x-1)^2
    if (r >= q)
      r -= q;
    set_bit(map, (uint32_t)r);
  }
  return map;
}

}  // namespace

uint32_t *build_legendre_bitmap(int32_t e, uint32_t M, bool both_parities, run_error &err)
{
  uint64_t a = e < 0 ? (uint64_t)(-(int64_t)e) : (uint64_t)e;
  bool two_odd = false;
  while (a % 2 == 0 && a != 0) {
    a /= 2;
    two_odd = !two_odd;
  }
  std::vector<prime_part> parts;
  for (uint64_t q = 3; q * q <= a; q += 2) {
    if (a % q != 0)
      continue;
    bool odd = false;
    while (a % q == 0) {
      a /= q;
      odd = !odd;
    }
    parts.push_back({(uint32_t)q, odd, nullptr, 0});
  }
  if (a > 1)
    parts.push_back({(uint32_t)a, true, nullptr, 0});

  // Sign of (e / b) from b mod 8: (-1 / b), (2 / b) and the reciprocity sign
  // of every odd prime with an odd exponent.
  int sign8[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  for (int b = 1; b < 8; b += 2) {
    if (e < 0 && b % 4 == 3)
      sign8[b] = -sign8[b];
    if (two_odd && (b == 3 || b == 5))
      sign8[b] = -sign8[b];
    for (const prime_part &p : parts)
      if (p.odd && p.q % 4 == 3 && b % 4 == 3)
        sign8[b] = -sign8[b];
  }
  bool ready = true;
  for (prime_part &p : parts) {
    if (p.odd && ready)
      ready = (p.squares = squares_mod(p.q, err)) != nullptr;
    p.r = 1 % p.q;
  }
  uint32_t *table = ready ? make_bitmap(M, err) : nullptr;
  if (table == nullptr) {
    for (prime_part &p : parts)
      free(p.squares);
    return nullptr;
  }
  uint32_t r5 = 1;  // b mod 5, for (5 / b) = (b mod 5 / 5)
  for (uint64_t j = 0; j < M; j++) {
    int v = sign8[(2 * j + 1) % 8];
    for (prime_part &p : parts) {
      if (p.r == 0)
        v = 0;
      else if (p.odd && !test_bit(p.squares, p.r))
        v = -v;
      p.r += 2;
      if (p.r >= p.q)
        p.r -= p.q;
    }
    bool set = v == 1;
    if (both_parities && v == -1)
      set = r5 == 2 || r5 == 3;  // (5 / b) = -1 too
    if (set)
      set_bit(table, (uint32_t)j);
    r5 += 2;
    if (r5 >= 5)
      r5 -= 5;
  }
  for (prime_part &p : parts)
    free(p.squares);
  return table;
}
