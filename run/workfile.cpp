// PLACEHOLDER: work file.
#include "run/workfile.h"

#include <cstdlib>

void work_file_loop(const char *) { exit(0); }
