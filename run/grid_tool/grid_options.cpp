// One option loop for every subcommand of tervin-grid.
#include "run/grid_tool/grid_options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"

// The last field is the value getopt_long returns and the key to the long name that a subcommand's
// list uses. Letters absent from the short string, such as d or R, are reached only by the long
// form.
static const struct option all_options[] = {
    {"input", required_argument, nullptr, 'i'},  {"pmin", required_argument, nullptr, 'p'},
    {"pmax", required_argument, nullptr, 'P'},   {"store", required_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'}, {"per-range", no_argument, nullptr, 'r'},
    {"size", required_argument, nullptr, 's'},   {"count", required_argument, nullptr, 'n'},
    {"rate", required_argument, nullptr, 'R'},   {"flops", required_argument, nullptr, 'F'},
    {"app", required_argument, nullptr, 'a'},    {"lines", no_argument, nullptr, 'l'},
    {"error", no_argument, nullptr, 'E'},        {nullptr, 0, nullptr, 0},
};

// Searches for name as a whole word of the space-separated list: a hit inside a longer word is
// passed over and the search resumes one character on.
static bool allows(const char *allowed, const char *name)
{
  size_t len = strlen(name);
  for (const char *at = strstr(allowed, name); at != nullptr; at = strstr(at + 1, name))
    if ((at == allowed || at[-1] == ' ') && (at[len] == ' ' || at[len] == '\0'))
      return true;
  return false;
}

static double positive_number(const char *text, const char *what)
{
  char *end;
  double v = strtod(text, &end);
  // The finite test also refuses NaN, which v <= 0 would let through, and overflow such as
  // "1e999", which strtod turns into infinity.
  if (end == text || *end != '\0' || !std::isfinite(v) || v <= 0)
    error("%s `%s' is not a positive number.", what, text);
  return v;
}

grid_options parse_grid_options(int argc, char **argv, const char *allowed)
{
  grid_options o;
  // Zero makes glibc's getopt start afresh; scanning then begins at argv[1], after the subcommand.
  optind = 0;
  opterr = 0;  // the messages below name the subcommand
  for (;;) {
    // Stays -1 for a short option, so the refusal below can quote the form the user typed.
    int index = -1;
    int opt = getopt_long(argc, argv, "i:p:P:o:s:n:", all_options, &index);
    if (opt == -1)
      break;
    if (opt == '?' || opt == ':')
      error("%s: option `%s' is unknown or lacks its argument.", argv[0], argv[optind - 1]);
    // Both forms lead to one long name, so listing "pmin" admits -p as well.
    const char *name = nullptr;
    for (const option &a : all_options)
      if (a.val == opt)
        name = a.name;
    if (name == nullptr || !allows(allowed, name)) {
      if (index >= 0)
        error("%s: option `--%s' does not apply.", argv[0], all_options[index].name);
      error("%s: option `-%c' does not apply.", argv[0], opt);
    }
    switch (opt) {
    case 'i': o.sieve = optarg; break;
    // The flag is needed because 0 is itself a valid lower bound.
    case 'p': o.range.p0 = whole_number(optarg, "-p"); o.p0_given = true; break;
    case 'P': o.range.p1 = whole_number(optarg, "-P"); o.p1_given = true; break;
    case 'd': o.store = optarg; break;
    case 'o': o.output = optarg; break;
    case 'r': o.per_range = true; break;
    case 's': o.size = whole_number(optarg, "-s"); break;
    case 'n': o.count = whole_number(optarg, "-n"); break;
    case 'R': o.rate = positive_number(optarg, "--rate"); break;
    case 'F': o.flops = positive_number(optarg, "--flops"); break;
    case 'a': o.app = optarg; break;
    case 'l': o.lines = true; break;
    case 'E': o.failed_unit = true; break;
    }
  }
  // getopt_long has moved the operands behind the options by now. With merge's --error, which
  // takes no argument, MASK becomes files[0] and WU_NAME files[1].
  for (int i = optind; i < argc; i++)
    o.files.push_back(argv[i]);
  return o;
}
