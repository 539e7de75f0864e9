#include "common/globals.h"

uint32_t subseq_Q = 0;

const char *log_file_name = nullptr;

int verbose = 0;
