// Releasing a run's state.
#include "run/run_state.h"

#include <cstdlib>

void free_run_state(run_state &rs)
{
  free_engines(rs.engines);
  rs.engines = nullptr;
  free_factor_files(rs.out.files);
  // After these frees, out.factors_file and work_file_name may still point at the released names,
  // so read neither.
  free(rs.range_factors_name);
  rs.range_factors_name = nullptr;
  free(rs.owned_work_file_name);
  rs.owned_work_file_name = nullptr;
}
