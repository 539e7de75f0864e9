// The checkpoint of the current range: one line naming the first prime not
// yet searched, the factor count and both clocks. It is replaced through a
// temporary file, so a crash while writing leaves the previous checkpoint,
// and written only once the factor lines below its prime are on disk.
#include "run/checkpoint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "run/clocks.h"
#include "run/run_state.h"
#include "sequences/factors.h"
#include "sequences/xfile.h"

// Longer than any line this program writes; a longer first line is no
// checkpoint of ours.
enum { CHECKPOINT_LINE_MAX = 256 };

uint64_t read_checkpoint(run_state &rs, uint64_t range_start, uint64_t range_end)
{
  uint64_t stored_pmin = 0;
  uint32_t count = 0;
  double cpu = 0.0, elapsed = 0.0;
  const char *checkpoint_file_name = rs.checkpoint_file_name;
  FILE *file = fopen(grid_file_name(checkpoint_file_name), "r");
  if (file == nullptr)
    return range_start;
  // The first line, read without any seek; a NUL byte in it makes the file
  // unreadable, as sscanf would otherwise stop there and accept the rest.
  char line[CHECKPOINT_LINE_MAX + 1];
  size_t len = 0;
  int ch;
  while (len < CHECKPOINT_LINE_MAX && (ch = getc(file)) != EOF && ch != '\n')
    line[len++] = (char)ch;
  line[len] = '\0';
  // frac_done is written for people and skipped here.
  int n = memchr(line, '\0', len) != nullptr
              ? 0
              : sscanf(line, "pmin=%" SCNu64 ",factor_count=%" SCNu32 ",cpu_secs=%lf,frac_done=%*f,elapsed_secs=%lf",
                       &stored_pmin, &count, &cpu, &elapsed);
  if (n < 1) {
    fclose(file);
    error("Cannot read checkpoint from `%s'.", checkpoint_file_name);
  }
  xfclose(file, checkpoint_file_name);
  if (range_start < stored_pmin && stored_pmin < range_end) {
    report(1, "Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", stored_pmin, checkpoint_file_name);
    rs.out.factor_count = count;
    set_cpu_seconds(rs, cpu);
    set_elapsed_seconds(rs, elapsed);
    return stored_pmin;
  }
  return range_start;
}

bool write_checkpoint(run_state &rs, uint64_t p)
{
  if (!sync_factor_files(rs.out.files, rs.out.error))
    return false;
  const char *checkpoint_file_name = rs.checkpoint_file_name;
  replacement r;
  if (!open_replacement(r, checkpoint_file_name)) {
    warning("Failed to open %sput file `%s'.", "out", checkpoint_file_name);
    grid_checkpoint_failed();
    return true;
  }
  fprintf(r.file, "pmin=%" PRIu64 ",factor_count=%u,cpu_secs=%.3f,frac_done=%f,elapsed_secs=%.3f\n", p,
          rs.out.factor_count, cpu_seconds(rs), fraction_done(rs, p), elapsed_seconds(rs));
  if (!commit_replacement(r, checkpoint_file_name)) {
    warning("Problem closing file `%s'.", checkpoint_file_name);
    grid_checkpoint_failed();
    return true;
  }
  // A client hears of every checkpoint on disk, the timed ones and the one
  // written on a stop.
  grid_checkpoint_completed();
  return true;
}

void remove_checkpoint(const run_state &rs) { remove(grid_file_name(rs.checkpoint_file_name)); }
