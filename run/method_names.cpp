// A method's name is the build it belongs to and its width ("avx2/8"): every
// build's table lists its own methods and those of the builds it extends,
// so the owner is the build named before the slash. The addition ladder
// ("add/1") is no method of a table and serves every build's ladder.
#include "run/method_names.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/builds.h"

namespace {

enum { BABY, GIANT, LADDER, OPS };
const char *const OP_NAMES[OPS] = {"baby step", "giant step", "ladder"};
const char *const OP_TITLES[OPS] = {"Baby step", "Giant step", "Ladder"};

bool has_method(const build_row &r, const char *name) { return find_method(r.methods(), r.method_count(), name) >= 0; }

// The names given, in the order the checks name them; nullptr where none
// was, and the addition ladder, which needs no table.
void given_names(const method_names &names, const char *out[OPS])
{
  out[BABY] = names.baby;
  out[GIANT] = names.giant;
  out[LADDER] = names.ladder != nullptr && strcmp(names.ladder, "add/1") == 0 ? nullptr : names.ladder;
}

// The build a method belongs to: the one named before its slash, else the
// first that has it.
const build_row *owner_of(const char *name)
{
  build_table t = builds();
  const char *slash = strchr(name, '/');
  size_t prefix = slash != nullptr ? (size_t)(slash - name) : strlen(name);
  for (uint32_t i = 0; i < t.count; i++)
    if (strlen(t.rows[i].name) == prefix && strncmp(t.rows[i].name, name, prefix) == 0 && has_method(t.rows[i], name))
      return &t.rows[i];
  for (uint32_t i = 0; i < t.count; i++)
    if (has_method(t.rows[i], name))
      return &t.rows[i];
  return nullptr;
}

// A bound on p as the README writes it: 2^50, or the number itself.
void bound_text(uint64_t bound, char *out, size_t size)
{
  if (bound != 0 && (bound & (bound - 1)) == 0) {
    int e = 0;
    while ((1ull << e) != bound)
      e++;
    snprintf(out, size, "2^%d", e);
  } else {
    snprintf(out, size, "%" PRIu64, bound);
  }
}

}  // namespace

bool method_names_known(const method_names &names, char *message, size_t size)
{
  const char *given[OPS];
  given_names(names, given);
  for (int op = 0; op < OPS; op++)
    if (given[op] != nullptr && owner_of(given[op]) == nullptr) {
      snprintf(message, size, "Unknown %s method `%s'.", OP_NAMES[op], given[op]);
      return false;
    }
  return true;
}

bool method_names_serve(const method_names &names, int path, uint64_t last, char *message, size_t size)
{
  const build_row &range = build_for(range_code_path(path, last));
  const char *given[OPS];
  given_names(names, given);
  for (int op = 0; op < OPS; op++) {
    const char *name = given[op];
    if (name == nullptr || has_method(range, name))
      continue;
    const build_row *own = owner_of(name);
    if (own == nullptr) {
      snprintf(message, size, "Unknown %s method `%s'.", OP_NAMES[op], name);
      return false;
    }
    char bound[32];
    if (last >= own->modulus_limit) {
      bound_text(own->modulus_limit, bound, sizeof bound);
      snprintf(message, size,
               "%s method `%s' is one of the %s code path, which serves p below %s: this range (p up to %" PRIu64
               ") runs on the %s code path.",
               OP_TITLES[op], name, own->path_name, bound, last, range.path_name);
    } else if (range.wide_path == own->code_path) {
      // The wide build of the range's own: taken only by ranges that reach
      // the bound of the one they start from.
      bound_text(range.modulus_limit, bound, sizeof bound);
      snprintf(message, size,
               "%s method `%s' is one of the %s code path of ranges that reach %s: this range (p up to %" PRIu64
               ") runs on the %s code path below it.",
               OP_TITLES[op], name, own->path_name, bound, last, range.path_name);
    } else {
      snprintf(message, size, "%s method `%s' is one of the %s code path, which this run does not take: it runs on the %s code path.",
               OP_TITLES[op], name, own->path_name, range.path_name);
    }
    return false;
  }
  return true;
}
