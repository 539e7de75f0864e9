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

const noted_file *find(const present_lines &lines, const char *path)
{
  for (const noted_file &f : lines.noted)
    if (f.path != nullptr && strcmp(f.path, path) == 0)
      return &f;
  return nullptr;
}

}  // namespace

bool read_written_lines(const char *path, written_line_taker take, void *ctx, run_error &err)
{
  // Only a regular file holds lines to read back: a pipe or a terminal
  // given as the factors file would wait for input that never comes.
  int fd = open(grid_file_name(path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == EACCES)
      return true;  // none yet, or one we may only append to
    set_error(err, "Failed to open %sput file `%s': %s.", "in", path, strerror(errno));
    return false;
  }
  struct stat st;
  FILE *file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    close(fd);
    return true;
  }
  char *line = nullptr;
  size_t line_alloc = 0;
  ssize_t n;
  while ((n = getline(&line, &line_alloc, file)) >= 0) {
    size_t len = (size_t)n;
    if (len > 0 && line[len - 1] == '\n')
      len--;
    factor_line f;
    if (read_back_factor_line(line, len, f))
      take(f, ctx);
  }
  bool failed = ferror(file) != 0;
  int read_errno = errno;
  free(line);
  fclose(file);
  if (failed)
    set_error(err, "Could not read input file `%s': %s.", path, strerror(read_errno));
  return !failed;
}

namespace {

struct noting {
  noted_file &f;
  uint64_t first, last;
  size_t alloc;
  run_error &err;  // memory ran out: the lines after it are not noted
};

void note_line(const factor_line &l, void *ctx)
{
  noting &n = *(noting *)ctx;
  // A record keeps the sign in the lowest bit of k, which a sieve file's
  // k never sets: a line of an odd k is no term this run can find.
  if (l.p < n.first || l.p > n.last || l.k % 2 != 0)
    return;
  noted_file &f = n.f;
  if (n.err.set)
    return;
  if (f.count == n.alloc) {
    size_t alloc = n.alloc == 0 ? 1024 : 2 * n.alloc;
    line_record *grown = (line_record *)try_realloc(f.records, alloc * sizeof(line_record), n.err);
    if (grown == nullptr)
      return;
    f.records = grown;
    n.alloc = alloc;
  }
  f.records[f.count++] = make_record(l.k, l.c, l.n, l.p);
}

}  // namespace

bool note_present_lines(present_lines &lines, const char *path, uint64_t first, uint64_t last, run_error &err)
{
  noted_file *f = const_cast<noted_file *>(find(lines, path));
  if (f == nullptr)
    for (noted_file &slot : lines.noted)
      if (slot.path == nullptr) {
        f = &slot;
        break;
      }
  if (f == nullptr)
    return true;  // never more names than slots: the caller notes two files a range
  release(*f);
  size_t len = strlen(path) + 1;
  f->path = (char *)try_malloc(len, err);
  if (f->path == nullptr)
    return false;
  memcpy(f->path, path, len);
  run_error memory;
  noting n{*f, first, last, 0, memory};
  bool ok = read_written_lines(path, note_line, &n, err);
  if (ok && memory.set) {
    set_error(err, "%s", memory.text);
    ok = false;
  }
  std::sort(f->records, f->records + f->count);
  lines.any_noted = lines.any_noted || f->count != 0;
  return ok;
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
