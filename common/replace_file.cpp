// Crash-safe rewrite of a file: temporary file, checked writes, fsync,
// checked close, rename.
#include "common/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/messages.h"

bool open_replacement(replacement &r, const char *path)
{
  size_t len = strlen(path) + sizeof ".XXXXXX";
  char *name = (char *)checked_malloc(len);
  snprintf(name, len, "%s.XXXXXX", path);
  int fd = mkstemp(name);
  if (fd < 0) {
    free(name);
    return false;
  }
  // mkstemp makes the file private to its owner; the replacement keeps the
  // permissions of the file it replaces.
  struct stat st;
  mode_t mode;
  if (stat(path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE *f = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    close(fd);
    unlink(name);
    free(name);
    return false;
  }
  r.file = f;
  r.temp_name = name;
  return true;
}

bool commit_replacement(replacement &r, const char *path)
{
  bool ok = fflush(r.file) == 0 && ferror(r.file) == 0 && fsync(fileno(r.file)) == 0;
  ok = fclose(r.file) == 0 && ok;
  r.file = nullptr;
  ok = ok && rename(r.temp_name, path) == 0;
  if (!ok)
    unlink(r.temp_name);
  free(r.temp_name);
  r.temp_name = nullptr;
  return ok;
}

void abandon_replacement(replacement &r)
{
  if (r.file != nullptr)
    fclose(r.file);
  if (r.temp_name != nullptr)
    unlink(r.temp_name);
  free(r.temp_name);
  r.file = nullptr;
  r.temp_name = nullptr;
}
