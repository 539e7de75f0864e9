// Opening and closing of every file of the program, and the safe rewrite of
// a file in place: the new content goes to a temporary file beside the old
// one, which is renamed over it only after every write and the close
// succeeded, so a crash or a full disk leaves the old file or the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "sequences/files.h"

int line_number = 0;

FILE *xfopen(const char *path, const char *mode, file_reporter reporter)
{
  FILE *f = fopen(path, mode);
  if (f == nullptr && reporter != nullptr)
    reporter("Failed to open %sput file `%s'.", mode[0] == 'r' ? "in" : "out", path);
  line_number = 0;
  return f;
}

void xfclose(FILE *file, const char *path)
{
  if (file != nullptr && fclose(file) != 0)
    warning("Problem closing file `%s'.", path);
}

FILE *open_replacement(const char *path, char **temp_path)
{
  size_t len = strlen(path) + sizeof ".XXXXXX";
  char *name = (char *)checked_malloc(len);
  snprintf(name, len, "%s.XXXXXX", path);
  int fd = mkstemp(name);
  if (fd < 0) {
    free(name);
    return nullptr;
  }
  // mkstemp creates the file private to its owner; the replacement keeps
  // the permissions of the file it replaces (or the usual ones for a new file).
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
    return nullptr;
  }
  *temp_path = name;
  return f;
}

bool commit_replacement(FILE *file, char *temp_path, const char *path)
{
  bool ok = fflush(file) == 0 && ferror(file) == 0 && fsync(fileno(file)) == 0;
  if (fclose(file) != 0)
    ok = false;
  if (ok && rename(temp_path, path) != 0)
    ok = false;
  if (!ok)
    unlink(temp_path);
  free(temp_path);
  return ok;
}
