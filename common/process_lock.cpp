// The lock file is never written and never removed: removing it would let a
// third copy lock a new file while a second still holds the old one.
#include "common/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/grid.h"
#include "common/replace_file.h"

lock_result lock_process_files(const char *name)
{
  const char *path = grid_file_name(name);
  // Opened for writing where allowed: NFS grants an exclusive lock only then.
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    // The new entry is put on disk, as every file the run creates.
    if (fd >= 0)
      sync_folder(path);
  }
  if (fd < 0 && errno == EACCES)
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return LOCK_UNAVAILABLE;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0)
    return LOCK_TAKEN;  // the descriptor stays open, and locked, for the run
  lock_result result = errno == EWOULDBLOCK ? LOCK_BUSY : LOCK_UNAVAILABLE;
  close(fd);
  return result;
}
