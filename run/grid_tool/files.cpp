// The files tervin-grid makes. A new file is written whole to a temporary
// file beside its name and synced before link() gives it the name: link
// fails where the name exists, so a file that appeared meanwhile (another
// copy's, the administrator's) is never replaced, and a crash leaves no half
// file under the name. Store files only grow, by whole lines. A new name is
// durable once its folder is synced, so that follows every link and every
// append that created a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/append_file.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "run/grid_tool/grid_tool.h"

void sync_folder_of(const char *path)
{
  const char *slash = strrchr(path, '/');
  std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, (size_t)(slash - path));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
  if (fd >= 0)
    close(fd);
  if (!ok)
    error("Could not sync the folder `%s': %s.", folder.c_str(), strerror(errno));
}

bool create_new_file(const char *path, const std::string &content)
{
  struct stat st;
  if (lstat(path, &st) == 0)
    return false;
  replacement r;
  if (!open_replacement(r, path))
    error("Failed to open %sput file `%s'.", "out", path);
  bool ok = fwrite(content.data(), 1, content.size(), r.file) == content.size();
  ok = fflush(r.file) == 0 && ok && ferror(r.file) == 0;
  ok = ok && fsync(fileno(r.file)) == 0;
  ok = fclose(r.file) == 0 && ok;
  r.file = nullptr;
  int saved = errno;
  bool linked = ok && link(r.temp_name, r.target) == 0;
  if (ok && !linked)
    saved = errno;
  abandon_replacement(r);  // only the temporary name goes
  if (ok && !linked && saved == EEXIST)
    return false;
  if (!linked)
    error("Could not write file `%s': %s.", path, strerror(saved));
  sync_folder_of(path);
  return true;
}

void append_durably(const char *path, const std::string &lines)
{
  struct stat st;
  bool is_new = stat(path, &st) != 0;
  append_result r = append_line(path, lines.data(), lines.size());
  if (r == APPEND_OPEN_FAILED)
    error("Failed to open %sput file `%s'.", "out", path);
  if (r != APPEND_OK || !sync_appended(path))
    error("Could not write file `%s'.", path);
  if (is_new)
    sync_folder_of(path);
}
