#include "common/globals.h"

uint32_t hashtable_size = 0;
uint32_t l1_cache_kb = 16, l2_cache_kb = 256;
uint32_t subseq_Q = 0;

const char *log_file_name = nullptr;

int verbose = 0;
