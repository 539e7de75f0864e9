// The first line of the work file. An accepted range must be one the sieve
// can run: above the smallest start, below 2^62, start before end.
#include <cstring>

#include "common/globals.h"
#include "fuzz_util.h"
#include "run/run_state.h"
#include "run/workfile.h"
#include "sequences/seqs.h"

static bool has_range;
static run_state rs;
static sieve_tables tables;  // of a sieve file whose largest k is 2000

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  free_run_state(rs);
  rs = run_state{};
  rs.work_file_name = write_input(data, size);
  tables.seqs.kmax = 2000;
  rs.tables = &tables;
  if (run_reader([] { has_range = take_work_range(rs); }) && has_range) {
    FUZZ_CHECK(tables.seqs.kmax < rs.pmin);
    FUZZ_CHECK(rs.pmin < rs.pmax);
    FUZZ_CHECK(rs.pmax <= WORK_RANGE_MAX * 1000000000);
    FUZZ_CHECK(strncmp(rs.out.factors_file, "factors", 7) == 0);
  }
  return 0;
}
