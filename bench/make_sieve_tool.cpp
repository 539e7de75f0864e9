// Writes a realistic sieve file for the whole-run benchmark: 50 sequences
// k*5^n+/-1 with random even k below 350000, each n of 100000 .. 2000000
// kept with probability 0.08, as a file looks after pre-sieving. Seeded, so
// every run of the benchmark sieves the same file.
// Usage: make_sieve_tool FILE [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

int main(int argc, char **argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [SEED]\n", argv[0]);
    return 2;
  }
  unsigned long seed = argc > 2 ? strtoul(argv[2], nullptr, 10) : 20261222;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<unsigned> half_k(1, 174999);
  std::bernoulli_distribution keep(0.08), plus(0.5);
  FILE *f = fopen(argv[1], "w");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  std::set<std::pair<unsigned, int>> used;
  while (used.size() < 50) {
    unsigned k = 2 * half_k(rng);
    int c = plus(rng) ? 1 : -1;
    if (!used.insert({k, c}).second)
      continue;
    unsigned last = 0;
    for (unsigned n = 100000; n <= 2000000; n++) {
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
