// What the subcommands share: whole-number bounds, the range in a work
// unit's name, the terms of a sieve file, and the proof of a result file
// line by line against its range and its sieve file.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "arith/primality.h"
#include "common/globals.h"
#include "common/messages.h"
#include "run/grid_tool/grid_tool.h"
#include "sequences/abcd.h"
#include "sequences/factors.h"
#include "sequences/seqs.h"

std::string term_name(const term_key &t)
{
  return term_str(std::get<0>(t), std::get<2>(t), std::get<1>(t)).text;
}

std::string line_text(const factor_line &f)
{
  factor_line_text t = format_factor_line(f, true);
  return std::string(t.text, t.len);
}

bool digits_value(const char **s, uint64_t max, uint64_t *value)
{
  const char *p = *s;
  uint64_t v = 0;
  if (*p < '0' || *p > '9')
    return false;
  for (; *p >= '0' && *p <= '9'; p++) {
    uint64_t d = (uint64_t)(*p - '0');
    if (v > (max - d) / 10)
      return false;
    v = v * 10 + d;
  }
  *s = p;
  *value = v;
  return true;
}

uint64_t whole_number(const char *text, const char *what)
{
  const char *p = text;
  uint64_t v, e = 0;
  bool ok = digits_value(&p, UINT64_MAX, &v);
  if (ok && (*p == 'e' || *p == 'E')) {
    p++;
    ok = digits_value(&p, 40, &e);
  }
  ok = ok && *p == '\0';
  for (uint64_t i = 0; ok && i < e && v != 0; i++) {
    ok = v <= UINT64_MAX / 10;
    v *= 10;
  }
  if (!ok)
    error("%s `%s' is not a whole number below 2^64 (digits, optionally followed by e and a power of ten).", what,
          text);
  return v;
}

bool range_from_name(const char *path, p_range &r)
{
  const char *slash = strrchr(path, '/');
  const char *s = slash == nullptr ? path : slash + 1;
  if (strncmp(s, "tvn_", 4) != 0)
    return false;
  s += 4;
  p_range got;
  if (!digits_value(&s, UINT64_MAX, &got.p0) || *s++ != '_' || !digits_value(&s, UINT64_MAX, &got.p1))
    return false;
  if (*s != '\0' && *s != '_' && *s != '.')
    return false;
  r = got;
  return true;
}

std::string unit_name(const p_range &r)
{
  char buf[64];
  snprintf(buf, sizeof buf, "tvn_%" PRIu64 "_%" PRIu64, r.p0, r.p1);
  return buf;
}

p_range range_of_result(const char *path, const p_range &given)
{
  p_range r = given;
  if (given.p1 == 0 && !range_from_name(path, r))
    error("The name of `%s' carries no range (tvn_P0_P1...): give it with -p P0 -P P1.", path);
  if (!(r.p0 <= r.p1 && r.p1 < GRID_P_LIMIT))
    error("The range %" PRIu64 "..%" PRIu64 " of `%s' must satisfy P0 <= P1 < 2^62.", r.p0, r.p1, path);
  return r;
}

bool sieve_terms::contains(uint32_t k, int32_t c, uint32_t n) const
{
  auto it = exponents.find({k, c});
  return it != exponents.end() && std::binary_search(it->second.begin(), it->second.end(), n);
}

sieve_terms load_sieve_file(const char *path, seq_table *table)
{
  // The reader takes the depth as the range start when none is set, and
  // warns when one is: none is.
  uint64_t pmin = 0;
  seq_table read;
  run_error failure;
  if (read_abcd_file(path, pmin, read, failure) == 0) {
    if (failure.set)
      report_error(failure);
    error("Invalid or unrecognised file `%s'.", path);
  }
  sieve_terms t;
  for (uint32_t i = 0; i < read.count; i++) {
    const sequence &s = read.seqs[i];
    std::vector<uint32_t> &list = t.exponents[{s.k, s.c}];
    list.insert(list.end(), s.n_list, s.n_list + s.n_count);
  }
  for (auto &[seq, list] : t.exponents)
    std::sort(list.begin(), list.end());  // the reader refuses a sequence listed twice
  if (table != nullptr)
    *table = read;
  else
    free_seqs(read);
  return t;
}

std::string read_whole_file(const char *path)
{
  FILE *file = xfopen(path, "rb", error);
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, file)) > 0)
    data.append(buf, n);
  if (ferror(file))
    error("Read error in file `%s'.", path);
  xfclose(file, path);
  return data;
}

namespace {

struct reading {
  const char *path;
  const p_range *range;        // nullptr: no proof
  const sieve_terms *terms;
  proved_result result;
};

bool take_line(const factor_line &f, uint32_t number, void *ctx)
{
  reading &r = *(reading *)ctx;
  if (r.range != nullptr) {
    const name_text term = term_str(f.k, f.n, f.c);
    if (f.p >= GRID_P_LIMIT)
      error("Line %u of `%s': p=%" PRIu64 " is not below 2^62.", number, r.path, f.p);
    if (f.p < r.range->p0 || f.p > r.range->p1)
      error("Line %u of `%s': p=%" PRIu64 " is outside the range %" PRIu64 "..%" PRIu64 ".", number, r.path, f.p,
            r.range->p0, r.range->p1);
    if (!r.terms->contains(f.k, f.c, f.n))
      error("Line %u of `%s': %s is not a term of the sieve file.", number, r.path, term.text);
    if (!divides_term_exact(f.k, f.c, f.n, f.p))
      error("Line %u of `%s': %" PRIu64 " does not divide %s.", number, r.path, f.p, term.text);
    if (f.k != 0 && is_the_term(f.k, f.c, f.n, f.p))
      error("Line %u of `%s': %" PRIu64 " is the term %s itself, not a factor of it.", number, r.path, f.p, term.text);
    // The program only ever searches primes: a composite p is no result of
    // it, even where it divides the term.
    if (!is_prime_u64(f.p))
      error("Line %u of `%s': %" PRIu64 " is not a prime.", number, r.path, f.p);
  }
  r.result.lines.push_back(f);
  auto [it, added] = r.result.smallest.emplace(key_of(f), f.p);
  if (!added && f.p < it->second)
    it->second = f.p;
  return true;
}

proved_result read_lines(const char *path, const p_range *range, const sieve_terms *terms, bool of_store)
{
  std::string data = read_whole_file(path);
  reading r{path, range, terms, {}};
  uint32_t bad = parse_factor_text(data.data(), data.size(), take_line, &r);
  if (bad != 0) {
    if (of_store)
      hint_store_mend(path, data, bad);
    error("Line %u of `%s' is not a line \"p | k*5^n+c\" ending in a line end.", bad, path);
  }
  return r.result;
}

}  // namespace

proved_result prove_result(const char *path, const p_range &range, const sieve_terms &terms)
{
  return read_lines(path, &range, &terms, false);
}

proved_result read_result(const char *path) { return read_lines(path, nullptr, nullptr, false); }

proved_result read_store_result(const char *path) { return read_lines(path, nullptr, nullptr, true); }

// path in single quotes, for a shell command line.
static std::string shell_quoted(const char *path)
{
  std::string q = "'";
  for (const char *c = path; *c != '\0'; c++)
    q += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
  return q + "'";
}

void hint_store_mend(const char *path, const std::string &data, uint32_t line)
{
  size_t start = 0;
  for (uint32_t i = 1; i < line; i++)
    start = data.find('\n', start) + 1;  // line is a line of data
  static std::string hint;
  char buf[24];
  size_t end = data.find('\n', start);
  if (end != std::string::npos && end > start && data[end - 1] == '\r') {
    // A whole line but for the carriage return an editor added to every
    // line: removing the line would lose a proved factor or done range.
    hint = "The store's lines end in a carriage return (the file was converted to CRLF). Mend: sed -i 's/\\r$//' " +
           shell_quoted(path) + ", then merge again.";
  } else if (end == std::string::npos) {
    // The store is written only by whole-line appends, each put on disk
    // before the record that depends on it: a last line without its line
    // end is a write cut short, and the merge that made it did not finish.
    snprintf(buf, sizeof buf, "%zu", start);
    hint = "The last line is a merge cut short (a crash, a power cut) before it recorded its range. Mend: "
           "truncate -s " + std::string(buf) + " " + shell_quoted(path) + ", then merge again.";
  } else {
    snprintf(buf, sizeof buf, "%u", line);
    hint = "The store gains only whole lines, each proved first: this one came from elsewhere. Mend: sed -i '" +
           std::string(buf) + "d' " + shell_quoted(path) + ", then merge again.";
  }
  error_hint(hint.c_str());
}
