// Whole-line appends. The lock is flock(2) on the open file, which other
// copies of the program honour and the kernel drops when the process dies;
// the length before the write is taken under it, so cutting back can only
// remove this write. Names are resolved as every file name is (common/grid.h).
#include "common/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/grid.h"
#include "common/replace_file.h"

// Opens name for appending, creating it when missing; *created tells that it
// did, so that the caller puts the new folder entry on disk.
static int open_for_append(const char *name, bool *created)
{
  const char *path = grid_file_name(name);
  *created = false;
  // Read access lets us look at the last byte; a file we may only write is
  // still appended to.
  int fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES)
    fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno != ENOENT)
    return fd;
  fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0 && errno == EACCES)
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  *created = fd >= 0;
  return fd;
}

append_result append_line(const char *path, const char *line, size_t len)
{
  bool created;
  int fd = open_for_append(path, &created);
  if (fd < 0)
    return APPEND_OPEN_FAILED;
  // A new file's folder entry reaches the disk before any line that a later
  // checkpoint relies on.
  if (created)
    sync_folder(grid_file_name(path));
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  off_t old_size = regular ? st.st_size : 0;
  char last = '\n';
  if (old_size > 0 && pread(fd, &last, 1, old_size - 1) != 1)
    last = '\n';  // not readable: nothing to repair that we can see

  char line_end = '\n';
  struct iovec parts[2] = {{&line_end, 1}, {(void *)line, len}};
  int first = last == '\n' ? 1 : 0;
  size_t total = len + (first == 0 ? 1 : 0);
  // One write takes the whole line, unless the disk fills up or a limit is
  // reached within it: the rest is then written too, so that the system
  // names the reason (ENOSPC, EFBIG, EDQUOT) or the line is whole after all.
  size_t written = 0;
  int reason = 0;
  while (written < total && reason == 0) {
    ssize_t n = writev(fd, parts + first, 2 - first);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      reason = n < 0 ? errno : EIO;
      break;
    }
    written += (size_t)n;
    for (size_t step = (size_t)n; step > 0 && first < 2;) {  // past what went out
      size_t part = step < parts[first].iov_len ? step : parts[first].iov_len;
      parts[first].iov_base = (char *)parts[first].iov_base + part;
      parts[first].iov_len -= part;
      step -= part;
      if (parts[first].iov_len == 0)
        first++;
    }
  }
  if (reason != 0 && regular && ftruncate(fd, old_size) != 0) {
    // Nothing more can be done; the caller reports the failed write.
  }
  if (close(fd) != 0 && reason == 0)
    reason = errno;
  errno = reason;
  return reason == 0 ? APPEND_OK : APPEND_WRITE_FAILED;
}

// fsync, where a file system that cannot sync (EINVAL, ENOTSUP) counts as
// synced: it keeps nothing more for asking.
static bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP; }

bool sync_appended(const char *name)
{
  const char *path = grid_file_name(name);
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // Only a file that is gone took its lines with it; any other failure
  // (no descriptor left, a permission taken away) leaves them unsynced.
  if (fd < 0)
    return errno == ENOENT;
  bool ok = synced(fd);
  int reason = errno;
  close(fd);
  errno = reason;
  return ok;
}

// The zero bytes at the end of a file of size bytes: blocks that a power cut
// left unwritten, however many. -1 when they cannot be read.
static off_t trailing_zeros(int fd, off_t size)
{
  char block[4096];
  off_t end = size;
  while (end > 0) {
    size_t span = end < (off_t)sizeof block ? (size_t)end : sizeof block;
    if (pread(fd, block, span, end - (off_t)span) != (ssize_t)span)
      return -1;
    size_t zeros = 0;
    while (zeros < span && block[span - 1 - zeros] == '\0')
      zeros++;
    end -= (off_t)zeros;
    if (zeros < span)
      break;
  }
  return size - end;
}

mend_result mend_last_line(const char *name, size_t tail_max, tail_judge judge, void *ctx)
{
  const char *path = grid_file_name(name);
  int fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  int open_errno = fd < 0 ? errno : 0;
  if (fd < 0) {
    if (errno == ENOENT)
      return MEND_NONE;
    // One we may only read: a tail that needs mending is reported, as an
    // append to it would fail. One we may only write, or cannot open at
    // all, shows us nothing: its reading and its appends say what is wrong.
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
      return MEND_NONE;
  }
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  mend_result result = MEND_NONE;
  struct stat st;
  char *tail = nullptr;
  off_t zeros = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    zeros = trailing_zeros(fd, st.st_size);
  if (zeros >= 0) {
    // The last tail_max + 1 bytes before the zeros: a line end among them
    // starts the tail.
    size_t text = (size_t)(st.st_size - zeros), span = text < tail_max + 1 ? text : tail_max + 1;
    tail = (char *)malloc(span + 1);
    ssize_t got = tail == nullptr ? -1 : pread(fd, tail, span, (off_t)(text - span));
    if (got == (ssize_t)span && (zeros > 0 || tail[span - 1] != '\n')) {
      size_t start = span;
      while (start > 0 && tail[start - 1] != '\n')
        start--;
      size_t len = span - start;
      tail_mend m = start > 0 || span == text ? judge(tail + start, len, (size_t)zeros, ctx) : tail_mend{};
      if (m.change && open_errno != 0) {
        result = MEND_OPEN_FAILED;
        errno = open_errno;
      } else if (m.change) {
        bool cut = m.keep < len || zeros > 0;
        bool ok = !cut || (ftruncate(fd, (off_t)(text - len + m.keep)) == 0 && synced(fd));
        ok = ok && (!m.end || (write(fd, "\n", 1) == 1 && synced(fd)));
        result = ok ? MEND_DONE : MEND_FAILED;
      }
    }
  }
  int saved = errno;
  free(tail);
  if (close(fd) != 0 && result == MEND_DONE) {
    result = MEND_FAILED;
    saved = errno;
  }
  errno = saved;
  return result;
}
