// PLACEHOLDER: entry and run sequence.
#include <cstdio>

int main()
{
  printf("tervin 1.8.3 -- A sieve for the Quillon projects.\n");
  return 0;
}
