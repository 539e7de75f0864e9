// The checkpoint line. The start it returns lies in the range, or just past
// it (a checkpoint of this range at its end); when it does not resume, the
// factor count is left as it was.
#include "common/globals.h"
#include "fuzz_util.h"
#include "run/checkpoint.h"
#include "run/run_state.h"

static constexpr uint64_t RANGE_START = 1000000000, RANGE_END = 2000000000;
static constexpr uint32_t COUNT_BEFORE = 12345;
static uint64_t start;
static run_state rs;
static sieve_tables tables;  // of no sieve file: the owner has no sequences

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  rs.tables = &tables;
  rs.checkpoint_file_name = write_input(data, size);
  rs.out.factor_count = COUNT_BEFORE;
  rs.sieve_start = RANGE_START;
  if (run_reader([] { start = read_checkpoint(rs, RANGE_START, RANGE_END); })) {
    FUZZ_CHECK(RANGE_START <= start && (start < RANGE_END || start == RANGE_END + 1));
    if (start == RANGE_START)
      FUZZ_CHECK(rs.out.factor_count == COUNT_BEFORE);
  }
  return 0;
}
