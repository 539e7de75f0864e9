// PLACEHOLDER: subsequence split.
#include "engine/subseq.h"

subsequence *subsequences = nullptr;
uint32_t subseq_count = 0;
uint32_t mmin = 0, mmax = 0;
const uint32_t divisors_720[30] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 16, 18, 20, 24,
                                   30, 36, 40, 45, 48, 60, 72, 80, 90, 120, 144, 180, 240, 360, 720};
uint8_t divisor_index[721];
int16_t prime_class[360];

uint32_t choose_q(uint32_t *count) { *count = 0; return 30; }
void make_subseqs() {}
void build_prime_class_tables() {}
