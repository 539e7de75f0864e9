// Rewriting a file so that a crash or a full disk leaves either the old or
// the new contents, never half of them: the new contents go to a temporary
// file beside it, which is renamed over the old one once every write and the
// close have succeeded.
#pragma once
#include <cstdio>

struct replacement {
  FILE *file = nullptr;     // the temporary file, open for writing
  char *temp_name = nullptr;
};

// Opens the temporary file "<path>.tmp" for writing. Returns false (and
// prints nothing) when it cannot be created.
bool open_replacement(replacement &r, const char *path);
// Flushes and closes the temporary file (with `sync`, after forcing it to
// disk, so that a power cut cannot leave an empty file behind the rename)
// and renames it over path. Returns false, with the temporary file removed
// and path untouched, when any step fails.
bool commit_replacement(replacement &r, const char *path, bool sync);
// Drops the temporary file without touching path.
void abandon_replacement(replacement &r);
