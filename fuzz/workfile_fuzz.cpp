// The first line of the work file. An accepted range must be one the sieve
// can run: above the smallest start, below 2^62, start before end.
#include <cstring>

#include "common/globals.h"
#include "fuzz_util.h"
#include "run/workfile.h"
#include "sequences/seqs.h"

static bool has_range;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  work_file_name = write_input(data, size);
  factors_file_given = 0;
  kmax = 2000;
  pmin = pmax = 0;
  if (run_reader([] { has_range = take_work_range(nullptr); }) && has_range) {
    FUZZ_CHECK(kmax < pmin);
    FUZZ_CHECK(pmin < pmax);
    FUZZ_CHECK(pmax <= WORK_RANGE_MAX * 1000000000);
    FUZZ_CHECK(strncmp(factors_file_name, "factors", 7) == 0);
  }
  return 0;
}
