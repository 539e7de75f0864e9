#include "common/globals.h"

uint32_t hashtable_size = 0;
uint32_t l1_cache_kb = 16, l2_cache_kb = 256;

const char *log_file_name = nullptr;

int verbose = 0;
