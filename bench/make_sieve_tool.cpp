// Writes a realistic sieve file for the benchmarks: 50 sequences (or
// SEQUENCES) k*5^n+/-1 with random even k below 350000, each n of 100000 ..
// 2000000 (or NMAX) kept with probability 0.08, as a file looks after
// pre-sieving. Seeded, so every run of a benchmark sieves the same file.
// Usage: make_sieve_tool FILE [SEED [SEQUENCES [NMAX]]]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

int main(int argc, char **argv)
{
  // A first argument that starts with '-' is a mistaken option, not a file
  // to fill with some 20 Mb of terms.
  if (argc < 2 || argc > 5 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s FILE [SEED [SEQUENCES [NMAX]]]\n", argv[0]);
    return 2;
  }
  unsigned long seed = argc > 2 ? strtoul(argv[2], nullptr, 10) : 20261222;
  unsigned long count = argc > 3 ? strtoul(argv[3], nullptr, 10) : 50;
  unsigned long nmax = argc > 4 ? strtoul(argv[4], nullptr, 10) : 2000000;
  if (count < 1 || count > 100000 || nmax < 100000 || nmax > 1000000000) {
    fprintf(stderr, "%s: SEQUENCES must be 1 .. 100000 and NMAX 100000 .. 10^9\n", argv[0]);
    return 2;
  }
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<unsigned> half_k(1, 174999);
  std::bernoulli_distribution keep(0.08), plus(0.5);
  FILE *f = fopen(argv[1], "w");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  std::set<std::pair<unsigned, int>> used;
  while (used.size() < count) {
    unsigned k = 2 * half_k(rng);
    int c = plus(rng) ? 1 : -1;
    if (!used.insert({k, c}).second)
      continue;
    unsigned last = 0;
    for (unsigned n = 100000; n <= nmax; n++) {
      if (!keep(rng))
        continue;
      if (last == 0)
        fprintf(f, "ABCD %u*5^$a%+d [%u]%s\n", k, c, n, used.size() == 1 ? " // Sieved to 1000000000" : "");
      else
        fprintf(f, "%u\n", n - last);
      last = n;
    }
  }
  if (ferror(f) || fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
