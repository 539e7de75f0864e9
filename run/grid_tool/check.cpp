// check and compare: the two scripts of a validator. check proves each line
// of a result on its own; compare tells whether two results of one work
// unit agree. A run finds each term once, by its smallest factor in the
// range, but the lines of one prime come in the order of the methods each
// host timed, and a resumed run of an older version may add a larger factor
// of a term it found before its checkpoint, or repeat lines after a crash:
// two correct results agree on each term's smallest factor, not always line
// for line.
#include <cinttypes>
#include <cstdio>

#include "common/messages.h"
#include "run/grid_tool/grid_options.h"
#include "run/grid_tool/grid_tool.h"

// The range given on the command line, or none (p1 == 0).
p_range given_range(const grid_options &o, const char *command)
{
  if (o.p0_given != o.p1_given)
    error("%s: give both -p P0 and -P P1, or neither.", command);
  if (o.p1_given && o.range.p1 == 0)
    error("%s: -P P1 must be above 0.", command);
  return o.p1_given ? o.range : p_range{};
}

int grid_check(int argc, char **argv, FILE *)
{
  grid_options o = parse_grid_options(argc, argv, "input pmin pmax");
  p_range given = given_range(o, "check");
  if (o.sieve == nullptr)
    error("check: give the sieve file of the work units with -i SIEVE.");
  if (o.files.empty())
    error("check: no result file given.");
  sieve_terms terms = load_sieve_file(o.sieve);
  for (const char *path : o.files) {
    p_range range = range_of_result(path, given);
    proved_result r = prove_result(path, range, terms);
    report(1, "`%s': %zu true line%s, %zu term%s factored, in %" PRIu64 "..%" PRIu64 ".", path, r.lines.size(),
           r.lines.size() == 1 ? "" : "s", r.smallest.size(), r.smallest.size() == 1 ? "" : "s", range.p0, range.p1);
  }
  return 0;
}

int grid_compare(int argc, char **argv, FILE *)
{
  grid_options o = parse_grid_options(argc, argv, "");
  if (o.files.size() != 2)
    error("compare: give the two result files to compare.");
  proved_result a = read_result(o.files[0]), b = read_result(o.files[1]);
  // The first term, in order, on which they differ.
  auto ia = a.smallest.begin(), ib = b.smallest.begin();
  while (ia != a.smallest.end() || ib != b.smallest.end()) {
    if (ia != a.smallest.end() && ib != b.smallest.end() && ia->first == ib->first) {
      if (ia->second != ib->second)
        error("`%s' and `%s' differ: the smallest factor of %s is %" PRIu64 " in one, %" PRIu64 " in the other.",
              o.files[0], o.files[1], term_name(ia->first).c_str(), ia->second, ib->second);
      ++ia;
      ++ib;
      continue;
    }
    bool in_a = ib == b.smallest.end() || (ia != a.smallest.end() && ia->first < ib->first);
    const auto &only = in_a ? *ia : *ib;
    error("`%s' and `%s' differ: %" PRIu64 " | %s is only in `%s'.", o.files[0], o.files[1], only.second,
          term_name(only.first).c_str(), in_a ? o.files[0] : o.files[1]);
  }
  report(1, "`%s' and `%s' agree: %zu term%s factored.", o.files[0], o.files[1], a.smallest.size(),
         a.smallest.size() == 1 ? "" : "s");
  return 0;
}
