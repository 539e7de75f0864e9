// The files tervin-grid makes. A new file is written whole to a temporary
// file beside its name and synced before link() gives it the name: link
// fails where the name exists, so a file that appeared meanwhile (another
// copy's, the administrator's) is never replaced, and a crash leaves no half
// file under the name. Store files only grow, by whole lines. A new name is
// durable once its folder is synced: after every link, and before the first
// line of a file that an append creates (append_line does that).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/append_file.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "run/grid_tool/grid_tool.h"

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
  sync_folder(path);
  return true;
}

void append_durably(const char *path, const std::string &lines)
{
  // A file the append creates has its folder synced first.
  append_result r = append_line(path, lines.data(), lines.size());
  if (r == APPEND_OPEN_FAILED)
    error("Failed to open %sput file `%s'.", "out", path);
  if (r != APPEND_OK || !sync_appended(path))
    error("Could not write file `%s'.", path);
}
