// Per-process file names.
#include "run/names.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"

// The name is allocated on the heap and belongs to the caller, who may free it.
char *make_file_name(const char *base, const char *extension, const char *uid)
{
  // Counts the dot and the closing null: "factors" and "txt" take 7+1+3+1 = 12 bytes.
  size_t len = strlen(base) + 1 + strlen(extension) + 1;
  if (uid != nullptr)
    len += 1 + strlen(uid);
  char *name = (char *)checked_malloc(len);
  if (uid != nullptr)
    snprintf(name, len, "%s-%s.%s", base, uid, extension);
  else
    snprintf(name, len, "%s.%s", base, extension);
  return name;
}
