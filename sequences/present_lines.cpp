// The noted lines of a file are a sorted table of 16-byte records, searched
// by binary search: half a million lines take 8 Mb and a lookup costs about
// twenty comparisons, nothing beside the append it saves. The sign shares a
// word with k, whose lowest bit is always clear (k is even).
#include "sequences/present_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/grid.h"
#include "common/messages.h"

struct line_record {
  uint64_t p;
  uint32_t k_sign;  // k, with the lowest bit set for c = +1
  uint32_t n;
  bool operator<(const line_record &o) const
  {
    return p != o.p ? p < o.p : k_sign != o.k_sign ? k_sign < o.k_sign : n < o.n;
  }
  bool operator==(const line_record &o) const = default;
};

namespace {

line_record make_record(uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  return {p, k | (c > 0 ? 1u : 0u), n};
}


void release(noted_file &f)
{
  free(f.path);
  free(f.records);
  f = noted_file{};
}

// A decimal number as save_factor writes it: no sign, no leading zero,
// at most max_digits digits. Advances s past it.
bool parse_number(const char *&s, int max_digits, uint64_t &value)
{
  const char *start = s;
  value = 0;
  while (*s >= '0' && *s <= '9' && s - start < max_digits)
    value = value * 10 + (uint64_t)(*s++ - '0');
  if (s == start || (*start == '0' && s - start > 1))
    return false;
  return !(*s >= '0' && *s <= '9');
}

bool parse_literal(const char *&s, const char *text)
{
  size_t len = strlen(text);
  if (strncmp(s, text, len) != 0)
    return false;
  s += len;
  return true;
}

// The record of a line written exactly as "p | k*5^n+c" (the line end
// removed), with p in first .. last.
bool parse_line(const char *s, uint64_t first, uint64_t last, line_record &rec)
{
  uint64_t p, k, n;
  if (!parse_number(s, 19, p) || p < first || p > last)
    return false;
  if (!parse_literal(s, " | ") || !parse_number(s, 10, k) || k > UINT32_MAX || k % 2 != 0)
    return false;
  if (!parse_literal(s, "*5^") || !parse_number(s, 10, n) || n > UINT32_MAX)
    return false;
  int32_t c;
  if (parse_literal(s, "+1"))
    c = 1;
  else if (parse_literal(s, "-1"))
    c = -1;
  else
    return false;
  if (*s != '\0')
    return false;
  rec = make_record((uint32_t)k, c, (uint32_t)n, p);
  return true;
}

const noted_file *find(const present_lines &lines, const char *path)
{
  for (const noted_file &f : lines.noted)
    if (f.path != nullptr && strcmp(f.path, path) == 0)
      return &f;
  return nullptr;
}

}  // namespace

void note_present_lines(present_lines &lines, const char *path, uint64_t first, uint64_t last)
{
  noted_file *f = const_cast<noted_file *>(find(lines, path));
  if (f == nullptr)
    for (noted_file &slot : lines.noted)
      if (slot.path == nullptr) {
        f = &slot;
        break;
      }
  if (f == nullptr)
    return;  // never more names than slots: the caller notes two files a range
  release(*f);
  size_t len = strlen(path) + 1;
  f->path = (char *)checked_malloc(len);
  memcpy(f->path, path, len);

  // Only a regular file holds lines to read back: a pipe or a terminal
  // given as the factors file would wait for input that never comes.
  int fd = open(grid_file_name(path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT && errno != EACCES)
      error("Failed to open %sput file `%s'.", "in", path);
    return;  // none yet, or one we may only append to
  }
  struct stat st;
  FILE *file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    close(fd);
    return;
  }
  size_t alloc = 0;
  char *line = nullptr;
  size_t line_alloc = 0;
  ssize_t n;
  while ((n = getline(&line, &line_alloc, file)) >= 0) {
    if (n > 0 && line[n - 1] == '\n')
      line[n - 1] = '\0';
    line_record rec;
    if (!parse_line(line, first, last, rec))
      continue;
    if (f->count == alloc) {
      alloc = alloc == 0 ? 1024 : 2 * alloc;
      f->records = (line_record *)checked_realloc(f->records, alloc * sizeof(line_record));
    }
    f->records[f->count++] = rec;
  }
  bool failed = ferror(file) != 0;
  free(line);
  fclose(file);
  if (failed)
    error("Failed to open %sput file `%s'.", "in", path);
  std::sort(f->records, f->records + f->count);
  lines.any_noted = lines.any_noted || f->count != 0;
}

bool line_present(const present_lines &lines, const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  if (!lines.any_noted)
    return false;
  const noted_file *f = find(lines, path);
  if (f == nullptr || f->count == 0)
    return false;
  line_record rec = make_record(k, c, n, p);
  return std::binary_search(f->records, f->records + f->count, rec);
}

void forget_present_lines(present_lines &lines)
{
  for (noted_file &f : lines.noted)
    release(f);
  lines.any_noted = false;
}
