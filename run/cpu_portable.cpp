// The processor of the portable build: one code path on every processor,
// and the cache sizes that Linux lists in sysfs.
#include "run/cpu.h"

#include "common/globals.h"

// The x86 options are accepted and change nothing here.
int choose_code_path(int, int, int, int) { return CODE_PATH_PORTABLE; }

void detect_cache_sizes(uint32_t *l1, uint32_t *l2) { sysfs_cache_sizes("/sys/devices/system/cpu/cpu0/cache", l1, l2); }
