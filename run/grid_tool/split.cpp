// split: a range of p cut into work units. Each unit starts at the end of
// the one before plus one, so together they cover the range exactly, no p
// twice and none missed; each is named after its range (tvn_P0_P1), which
// is how the validator and the assimilator find it again. Every unit has
// P0 < P1, as the program requires of a range.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/limits.h"
#include "common/messages.h"
#include "run/grid_tool/grid_options.h"
#include "run/grid_tool/grid_tool.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"


static std::vector<p_range> cut(const p_range &whole, uint64_t size, uint64_t count)
{
  std::vector<p_range> units;
  uint64_t span = whole.p1 - whole.p0 + 1;  // below 2^62, no overflow
  if (count != 0) {
    if (span / count < 2)
      error("split: %" PRIu64 "..%" PRIu64 " is too short for %" PRIu64 " units of two or more numbers each.", whole.p0,
            whole.p1, count);
    // The first span % count units take one number more.
    uint64_t base = span / count, extra = span % count, start = whole.p0;
    for (uint64_t i = 0; i < count; i++) {
      uint64_t len = base + (i < extra ? 1 : 0);
      units.push_back({start, start + len - 1});
      start += len;
    }
    return units;
  }
  if (size < 2)
    error("split: -s SIZE must be at least 2.");
  for (uint64_t start = whole.p0; start <= whole.p1;) {
    uint64_t end = whole.p1 - start < size ? whole.p1 : start + size - 1;
    if (end == start)  // a last unit of one number joins the one before
      units.back().p1 = end;
    else
      units.push_back({start, end});
    start = end + 1;
  }
  return units;
}

int grid_split(int argc, char **argv, FILE *results)
{
  grid_options o = parse_grid_options(argc, argv, "input pmin pmax size count rate flops app lines output");
  if (!o.files.empty())
    error("split: unexpected argument `%s'.", o.files[0]);
  if (!o.p1_given)
    error("split: give the end of the range with -P P1.");
  if ((o.size == 0) == (o.count == 0))
    error("split: give either -s SIZE or -n COUNT, not zero.");
  if (o.sieve == nullptr)
    o.sieve = "tvndata.txt";
  seq_table table;
  load_sieve_file(o.sieve, &table);
  // The program refuses a range starting at or below this.
  uint32_t kmax = 0;
  for (uint32_t i = 0; i < table.count; i++)
    if (table.seqs[i].k > kmax)
      kmax = table.seqs[i].k;
  uint64_t bound = range_start_bound(kmax);
  const uint64_t depth = table.depth;
  free_seqs(table);
  p_range whole = o.range;
  if (!o.p0_given) {
    whole.p0 = depth;
    if (whole.p0 == 0)
      error("split: `%s' names no depth (\"Sieved to\"): give the start with -p P0.", o.sieve);
  }
  if (!(bound < whole.p0 && whole.p0 < whole.p1 && whole.p1 < GRID_P_LIMIT))
    error("split: the range must satisfy %" PRIu64 " < P0 < P1 < 2^62.", bound);

  const char *slash = strrchr(o.sieve, '/');
  const char *sieve_name = slash == nullptr ? o.sieve : slash + 1;
  std::string out;
  for (const p_range &u : cut(whole, o.size, o.count)) {
    char line[512];
    std::string name = unit_name(u);
    if (o.lines) {
      snprintf(line, sizeof line, "%s %" PRIu64 " %" PRIu64 "\n", name.c_str(), u.p0, u.p1);
    } else {
      // The estimate: the time the unit takes at the measured rate, in the
      // operations of a host as fast as the one measured; the bound, past
      // which the client ends the task as runaway, ten times that.
      char fpops[128] = "";
      if (o.rate > 0) {
        double est = (double)(u.p1 - u.p0 + 1) / o.rate * o.flops;
        snprintf(fpops, sizeof fpops, " --rsc_fpops_est %.6g --rsc_fpops_bound %.6g", est, 10 * est);
      }
      snprintf(line, sizeof line,
               "bin/create_work --appname %s --wu_name %s --wu_template templates/%s_in "
               "--result_template templates/%s_out --command_line \"-p %" PRIu64 " -P %" PRIu64 "\"%s %s\n",
               o.app, name.c_str(), o.app, o.app, u.p0, u.p1, fpops, sieve_name);
    }
    out += line;
  }
  if (o.output == nullptr) {
    fputs(out.c_str(), results);
    return 0;
  }
  if (!create_new_file(o.output, out))
    error("split: `%s' exists already; it is never overwritten.", o.output);
  printf("Wrote %s for %" PRIu64 "..%" PRIu64 " to `%s'.\n", o.lines ? "the units" : "the create_work commands",
         whole.p0, whole.p1, o.output);
  return 0;
}
