// The options of tervin-grid's subcommands, parsed by one loop; each
// subcommand names the ones it takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/grid_tool/grid_tool.h"

struct grid_options {
  const char *sieve = nullptr;   // -i
  p_range range;                 // -p, -P (p1 == 0: not given)
  bool p0_given = false, p1_given = false;
  const char *store = nullptr;   // --store
  const char *output = nullptr;  // -o
  bool per_range = false;        // --per-range
  uint64_t size = 0, count = 0;  // -s, -n
  double rate = 0, flops = 1e9;  // --rate, --flops
  const char *app = "tervin";    // --app
  bool lines = false;            // --lines
  bool failed_unit = false;      // --error
  std::vector<const char *> files;  // the arguments after the options
};

// Parses argv (argv[0] is the subcommand) taking only the long option names
// listed in `allowed` (e.g. "input pmin pmax"); any other option is an error.
grid_options parse_grid_options(int argc, char **argv, const char *allowed);

// The range given by -p and -P, or none (p1 == 0) when neither is; an error
// when only one is.
p_range given_range(const grid_options &o, const char *command);
