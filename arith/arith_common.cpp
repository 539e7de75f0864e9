// What every build of the arithmetic shares: the inverse of a small number
// modulo p and the moduli the methods are timed on.
#include "arith/arith.h"
#include "arith/mulmod_methods.h"

// Continued-fraction form of extended Euclid: only the coefficient of the
// inverse and the parity of the steps (the sign) are kept. After the first
// step every remainder is below a, so 32 bits; small quotients, by far the
// most common, are found by subtraction.
uint64_t invmod(uint32_t a, int32_t sign, uint64_t p)
{
  uint64_t s_prev = 1, s = p / a;
  uint32_t r_prev = a, r = (uint32_t)(p % a);
  int32_t g = sign;
  while (r > 1) {
    uint32_t q = 1, rem = r_prev - r;
    while (rem >= r && q < 9) {
      rem -= r;
      q++;
    }
    if (rem >= r) {
      q = r_prev / r;
      rem = r_prev - q * r;
    }
    uint64_t s_new = q * s + s_prev;
    r_prev = r;
    r = rem;
    s_prev = s;
    s = s_new;
    g = -g;
  }
  return g > 0 ? s : p - s;
}

// Seven primes and three composites near 2.25e15; 5 is invertible modulo all.
const uint64_t timing_moduli[TIMING_MODULUS_COUNT] = {
    2250000000000023ULL, 2250000000000043ULL, 2250000000000059ULL, 2250000000000061ULL,
    2250000000000079ULL, 2250000000000089ULL, 2250000000000113ULL, 2250000000000163ULL,
    2250000000000191ULL, 2250000000000209ULL,
};
