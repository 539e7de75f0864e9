// The ABCD sieve file: a header "ABCD k*5^$a+/-1 [n]" starts each sequence
// with its first exponent, every further line is the difference to the
// previous exponent. The first header may carry the depth the file has been
// sieved to, which becomes the default start of the range.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "sequences/abcd.h"
#include "sequences/number_text.h"
#include "sequences/seqs.h"

// Reads byte by byte rather than with fgets, which cannot tell a NUL byte
// from the end of the text: a file of NULs (/dev/zero) would otherwise be an
// endless run of empty lines. Nothing here seeks, so a pipe reads as well.
char *next_line(line_reader &r)
{
  char *line_buffer = r.buffer;
  for (;;) {
    size_t len = 0;
    bool nul = false;
    int ch;
    while (len < LINE_MAX_CHARS && (ch = getc_unlocked(r.file)) != EOF) {
      line_buffer[len++] = (char)ch;
      nul = nul || ch == '\0';
      if (ch == '\n')
        break;
    }
    if (len == 0)
      return nullptr;
    line_buffer[len] = '\0';
    r.line_number++;
    r.has_nul = nul;
    if (nul)
      return line_buffer;
    char *p = line_buffer;
    while (isspace((unsigned char)*p))
      p++;
    if (*p != '\0' && *p != '#')
      return p;
  }
}

bool line_error(run_error &err, const line_reader &r, const char *reason, const char *format_name, const char *path)
{
  if (format_name != nullptr)
    set_error(err, "Line %d: %s in %s format file `%s'.", r.line_number, reason, format_name, path);
  else
    set_error(err, "Line %d: %s in file `%s'.", r.line_number, reason, path);
  return false;
}

// A line that an unsigned decimal conversion accepts: an optional sign
// directly followed by a digit.
static bool is_number_line(const char *line)
{
  if (*line == '+' || *line == '-')
    line++;
  return isdigit((unsigned char)*line);
}

static const char *plural(uint32_t count) { return count == 1 ? "" : "s"; }

// The lines of the open file; the counts of what was read, or false with the
// error. A file whose first significant line is no header is not an ABCD
// file: the reader stops there with not_abcd set.
static bool read_abcd_lines(line_reader &reader, const char *path, uint64_t &pmin, seq_table &t, uint32_t &seqs_read,
                            uint32_t &terms_read, bool &not_abcd, run_error &err)
{
  uint32_t n = 0, seq = 0;
  char *line;
  t.depth = 0;
  // The header line of each sequence read, by k and sign: a sequence listed
  // twice (two files run together) would have its terms sieved twice.
  std::unordered_map<uint64_t, int> header_lines;
  while ((line = next_line(reader)) != nullptr) {
    if (reader.has_nul) {
      if (seqs_read == 0)
        return not_abcd = true;
      return line_error(err, reader, "Malformed line", "ABCD", path);
    }
    if (is_number_line(line)) {
      if (seqs_read == 0)
        return not_abcd = true;
      // Exponents only grow within a sequence: a negative difference or one
      // that takes n past 2^32-1 would break the order everything after the
      // reader relies on.
      if (*line == '-')
        return line_error(err, reader, "Malformed line", "ABCD", path);
      uint64_t diff = 0;
      const char *end = read_whole(line + (*line == '+'), UINT64_MAX, diff);
      // Digits with something glued to them ("12x", "5.5") are no
      // difference; free text after a blank is allowed, as after a header.
      if (end != nullptr && *end != '\0' && !isspace((unsigned char)*end)) {
        size_t len = strcspn(line, " \t\r\n");
        char reason[96];
        snprintf(reason, sizeof reason, "Malformed difference `%s' (expected a whole number)", quoted(line, len).text);
        return line_error(err, reader, reason, "ABCD", path);
      }
      if (end == nullptr || diff > UINT32_MAX - n)
        return line_error(err, reader, "Malformed line", "ABCD", path);
      n += (uint32_t)diff;
      terms_read++;
      if (!add_seq_n(t, seq, n, err))
        return false;
      continue;
    }
    // Fields are converted at 64 bits, so that a k, base, c or exponent too
    // large for its 32-bit field is refused rather than read modulo 2^32
    // (which would sieve another sequence than the file names).
    uint64_t k, base, first, depth;
    int64_t c;
    int fields = sscanf(line, "ABCD %" SCNu64 "*%" SCNu64 "^$a%" SCNd64 " [%" SCNu64 "] // Sieved to %" SCNu64, &k,
                        &base, &c, &first, &depth);
    // A header that names a depth must name a number: "Sieved to banana" or
    // "Sieved to 1e12" is refused rather than read as no depth, or as 1.
    int after_to = -1;
    sscanf(line, "ABCD %*u*%*u^$a%*d [%*u] // Sieved to%n", &after_to);
    if (fields >= 4 && after_to >= 0) {
      const char *text = line + after_to;
      while (*text == ' ' || *text == '\t')
        text++;
      const char *end = read_whole(text, UINT64_MAX, depth);
      if (end == nullptr || (*end != '\0' && !isspace((unsigned char)*end))) {
        char reason[128];
        snprintf(reason, sizeof reason, "Malformed depth `%s' (expected a whole number after `Sieved to')",
                 quoted(text, strcspn(text, " \t\r\n")).text);
        return line_error(err, reader, reason, "ABCD", path);
      }
      fields = 5;
    }
    if (fields == 5) {
      if (t.depth == 0)
        t.depth = depth;
      if (pmin == 0)
        pmin = depth;
      else if (pmin != depth && grid_build)
        // Every task of a work unit starts above the depth: on a client the
        // warning would only fill each result's standard error stream.
        log_only("WARNING: --pmin=%" PRIu64 " from command line overrides pmin=%" PRIu64 " from `%s'", pmin, depth,
                 path);
      else if (pmin != depth)
        warning("--pmin=%" PRIu64 " from command line overrides pmin=%" PRIu64 " from `%s'", pmin, depth, path);
    }
    if (fields != 4 && fields != 5) {
      if (seqs_read == 0)
        return not_abcd = true;
      return line_error(err, reader, "Malformed line", "ABCD", path);
    }
    if (k > UINT32_MAX || first > UINT32_MAX)
      return line_error(err, reader, "Malformed line", "ABCD", path);
    if (base != BASE)
      return line_error(err, reader, "Invalid base", "ABCD", path);
    if (c != 1 && c != -1)
      return line_error(err, reader, "Not standard form k*b^n+/-1", "ABCD", path);
    auto [seen, fresh] = header_lines.emplace(k << 1 | (c > 0 ? 1 : 0), reader.line_number);
    if (!fresh) {
      sequence again = {};
      again.k = (uint32_t)k;
      again.c = (int32_t)c;
      char reason[96];
      snprintf(reason, sizeof reason, "Sequence %s listed again (first on line %d)", seq_str(again).text,
               seen->second);
      return line_error(err, reader, reason, "ABCD", path);
    }
    seq = new_seq(t, (uint32_t)k, (int32_t)c, err);
    if (seq == NO_SEQ)
      return false;
    seqs_read++;
    n = (uint32_t)first;
    terms_read++;
    if (!add_seq_n(t, seq, n, err))
      return false;
  }
  if (ferror(reader.file))
    return line_error(err, reader, "Read error", "ABCD", path);
  return true;
}

uint32_t read_abcd_file(const char *path, uint64_t &pmin, seq_table &t, run_error &err)
{
  line_reader reader;
  reader.file = xfopen(path, "r", nullptr);
  if (reader.file == nullptr) {
    set_error(err, "Failed to open %sput file `%s': %s.", "in", path, strerror(errno));
    return 0;
  }
  uint32_t seqs_read = 0, terms_read = 0;
  bool not_abcd = false;
  bool ok = read_abcd_lines(reader, path, pmin, t, seqs_read, terms_read, not_abcd, err);
  xfclose(reader.file, path);
  if (!ok || not_abcd)
    return 0;
  report(1, "Read %u term%s for %u sequence%s from ABCD format file `%s'.", terms_read, plural(terms_read),
         seqs_read, plural(seqs_read), path);
  return terms_read;
}



bool write_abcd_file(const seq_table &t, uint64_t depth, const char *path, uint32_t k_delete)
{
  // The sieve file is replaced only once the new content is safely written:
  // on any failure the old file stays as it was, and no removal is reported.
  replacement r;
  if (!open_replacement(r, path)) {
    warning("Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
    return false;
  }
  uint32_t terms_written = 0, seqs_written = 0;
  for (uint32_t i = 0; i < t.count; i++) {
    const sequence &s = t.seqs[i];
    if (s.k == k_delete)
      continue;
    fprintf(r.file, "ABCD %u*%u^$a%+d", s.k, BASE, s.c);
    if (depth != 0) {
      fprintf(r.file, " [%u] // Sieved to %" PRIu64 " with kolmar\n", s.n_list[0], depth);
      depth = 0;
    } else {
      fprintf(r.file, " [%u]\n", s.n_list[0]);
    }
    for (uint32_t j = 1; j < s.n_count; j++)
      fprintf(r.file, "%u\n", s.n_list[j] - s.n_list[j - 1]);
    terms_written += s.n_count;
    seqs_written++;
  }
  if (!commit_replacement(r, path)) {
    warning("Problem closing file `%s': %s.", path, strerror(errno));
    return false;
  }
  for (uint32_t i = 0; i < t.count; i++)
    if (t.seqs[i].k == k_delete)
      report(1, "Removed all %u terms for sequence %s from the sieve.", t.seqs[i].n_count, seq_str(t.seqs[i]).text);
  report(1, "Wrote %u term%s for %u sequence%s to ABCD format file `%s'.", terms_written, plural(terms_written),
         seqs_written, plural(seqs_written), path);
  return true;
}
