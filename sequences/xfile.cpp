// Opening and closing of every file of the program. The file opened is the
// one the name stands for on a volunteer-computing client (common/grid.h);
// messages keep the name as given.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/grid.h"
#include "common/messages.h"
#include "sequences/xfile.h"

FILE *xfopen(const char *path, const char *mode, file_reporter reporter)
{
  FILE *f = fopen(grid_file_name(path), mode);
  if (f == nullptr && reporter != nullptr)
    reporter("Failed to open %sput file `%s': %s.", mode[0] == 'r' ? "in" : "out", path, strerror(errno));
  return f;
}

void xfclose(FILE *file, const char *path)
{
  if (file != nullptr && fclose(file) != 0)
    warning("Problem closing file `%s': %s.", path, strerror(errno));
}
