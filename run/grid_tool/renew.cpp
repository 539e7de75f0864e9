// renew: the next sieve file, under a new name, from the one the work units
// were cut from and the store: every term with a proved factor in the store
// removed, and the depth ("Sieved to") moved to the end of the done ranges
// that continue without a gap from the old depth; a done range beyond a gap
// waits for the gap to be filled. The headers keep their own text, so the
// old file's first header differs only in its first exponent and its depth.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "run/grid_tool/grid_options.h"
#include "run/grid_tool/grid_tool.h"
#include "sequences/abcd.h"
#include "sequences/factors.h"
#include "sequences/seqs.h"

// The depth after the done ranges that continue from depth: a range
// continues when it starts at most one past the depth so far.
static uint64_t moved_depth(uint64_t depth, std::vector<p_range> done)
{
  std::sort(done.begin(), done.end(), [](const p_range &a, const p_range &b) { return a.p0 < b.p0; });
  for (const p_range &r : done) {
    if (r.p0 > depth + 1)
      break;
    if (r.p1 > depth)
      depth = r.p1;
  }
  return depth;
}

// What follows the "[n]" of each header of the sieve file, in order (the
// i-th is the tail of sequence i), and, for the header holding the depth,
// what follows the depth's digits.
struct header_tails {
  std::vector<std::string> tails;
  std::string after_depth;
};

static header_tails read_header_tails(const char *path)
{
  header_tails h;
  line_reader reader;
  reader.file = xfopen(path, "r", error);
  bool depth_seen = false;
  for (char *line; (line = next_line(reader)) != nullptr;) {
    int tail = -1, after = -1;
    uint64_t depth;
    sscanf(line, "ABCD %*u*%*u^$a%*d [%*u]%n // Sieved to %" SCNu64 "%n", &tail, &depth, &after);
    if (tail < 0)
      continue;  // an exponent
    std::string rest = line + (after >= 0 && !depth_seen ? after : tail);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
      rest.pop_back();
    if (after >= 0 && !depth_seen) {
      h.after_depth = rest;
      rest.clear();
      depth_seen = true;
    }
    h.tails.push_back(rest);
  }
  xfclose(reader.file, path);
  return h;
}

int grid_renew(int argc, char **argv, FILE *)
{
  grid_options o = parse_grid_options(argc, argv, "input store output");
  if (o.sieve == nullptr || o.store == nullptr || o.output == nullptr)
    error("renew: give the sieve file (-i SIEVE), the store (--store DIR) and the new file's name (-o NEW).");
  if (!o.files.empty())
    error("renew: unexpected argument `%s'.", o.files[0]);
  if (access(o.output, F_OK) == 0)
    error("renew: `%s' exists already; it is never overwritten.", o.output);
  seq_table table;
  load_sieve_file(o.sieve, &table);
  const uint32_t seq_count = table.count;
  uint64_t old_depth = table.depth;
  header_tails heads = read_header_tails(o.sieve);
  if (heads.tails.size() != seq_count)
    error("renew: the headers of `%s' could not be read again.", o.sieve);

  lock_store(o.store);
  // Every line of the store is proved again: the new file must lose no
  // term on the word of a false line.
  std::set<term_key> factored;
  for (const std::string &path : store_factor_files(o.store))
    for (const factor_line &f : read_store_result(path.c_str()).lines) {
      if (!divides_term_exact(f.k, f.c, f.n, f.p) || f.p >= GRID_P_LIMIT || f.k == 0 ||
          is_the_term(f.k, f.c, f.n, f.p))
        error("renew: `%s' holds the false line %" PRIu64 " | %s.", path.c_str(), f.p, term_str(f.k, f.n, f.c).text);
      factored.insert(key_of(f));
    }
  uint64_t depth = moved_depth(old_depth, read_done_ranges(o.store));

  std::string out;
  uint32_t terms_written = 0, seqs_written = 0, terms_removed = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const sequence &s = table.seqs[i];
    uint32_t kept = 0, last = 0;
    for (uint32_t j = 0; j < s.n_count; j++) {
      uint32_t n = s.n_list[j];
      if (factored.count(term_key{s.k, s.c, n}) != 0)
        continue;
      char line[96];
      if (kept == 0) {
        snprintf(line, sizeof line, "ABCD %u*%u^$a%+d [%u]", s.k, BASE, s.c, n);
        out += line;
        if (seqs_written == 0 && old_depth != 0) {
          snprintf(line, sizeof line, " // Sieved to %" PRIu64, depth);
          out += line + heads.after_depth;
        }
        out += heads.tails[i] + "\n";
      } else {
        snprintf(line, sizeof line, "%u\n", n - last);
        out += line;
      }
      last = n;
      kept++;
    }
    uint32_t removed = s.n_count - kept;
    if (removed != 0)
      report(1, "Removed %u term%s of %u from sequence %s.", removed, removed == 1 ? "" : "s", s.n_count, seq_str(s).text);
    terms_removed += removed;
    terms_written += kept;
    seqs_written += kept != 0 ? 1 : 0;
  }
  free_seqs(table);
  if (terms_written == 0)
    error("renew: every term of `%s' is factored; no new sieve file is written.", o.sieve);
  if (!create_new_file(o.output, out))
    error("renew: `%s' exists already; it is never overwritten.", o.output);
  report(1, "Wrote %u terms for %u sequences to ABCD format file `%s' (%u removed), sieved to %" PRIu64 " (was %" PRIu64
            ").",
         terms_written, seqs_written, o.output, terms_removed, depth, old_depth);
  return 0;
}
