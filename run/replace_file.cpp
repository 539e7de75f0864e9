// Crash-safe rewrite of the checkpoint and the work file: temporary file,
// checked writes, checked close, rename.
#include "run/replace_file.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/messages.h"

bool open_replacement(replacement &r, const char *path)
{
  // sizeof counts the terminating NUL, so "tvndata.txt" needs 11 + 5 = 16 bytes.
  size_t len = strlen(path) + sizeof ".tmp";
  r.temp_name = (char *)checked_malloc(len);
  snprintf(r.temp_name, len, "%s.tmp", path);
  r.file = fopen(r.temp_name, "w");
  if (r.file == nullptr) {
    free(r.temp_name);
    r.temp_name = nullptr;
    return false;
  }
  return true;
}

bool commit_replacement(replacement &r, const char *path, bool sync)
{
  // ferror also catches an earlier failed write that the last flush would not show.
  bool ok = fflush(r.file) == 0 && ferror(r.file) == 0;
  if (sync)
    ok = fsync(fileno(r.file)) == 0 && ok;
  // The call stands left of && so that the file is closed even after a failure.
  ok = fclose(r.file) == 0 && ok;
  r.file = nullptr;
  ok = ok && rename(r.temp_name, path) == 0;
  if (!ok)
    remove(r.temp_name);
  free(r.temp_name);
  r.temp_name = nullptr;
  return ok;
}

void abandon_replacement(replacement &r)
{
  // Null members are skipped, so a call after a failed open or a finished commit does nothing.
  if (r.file != nullptr)
    fclose(r.file);
  if (r.temp_name != nullptr)
    remove(r.temp_name);
  free(r.temp_name);
  r.file = nullptr;
  r.temp_name = nullptr;
}
