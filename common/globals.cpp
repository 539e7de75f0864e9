#include "common/globals.h"

uint64_t pmin = 0, pmax = 0;
uint64_t sieve_start = 0;
uint32_t term_count = 0;
uint32_t factor_count = 0;

uint32_t save_interval = 300;
uint32_t hashtable_size = 0;
uint32_t l1_cache_kb = 16, l2_cache_kb = 256;
uint32_t subseq_Q = 0;

const char *baby_method_name = nullptr, *giant_method_name = nullptr, *ladder_method_name = nullptr;
const char *factors_file_name = nullptr, *duplicates_file_name = nullptr;
int factors_file_given = 0;
const char *checkpoint_file_name = nullptr, *log_file_name = nullptr, *work_file_name = nullptr;

int quiet = 0, verbose = 0;
int code_path = 0;
int sse2_choice = 0, cmov_choice = 0, avx2_choice = 0, avx512_choice = 0;
uint32_t thread_count = 1;
long affinity_cpu = -1;
