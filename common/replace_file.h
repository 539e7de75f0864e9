// Rewriting a file so that a crash or a full disk leaves either the old or
// the new contents, never half of them: the new contents go to a temporary
// file beside it, which is renamed over the old one once every write, the
// flush to disk and the close have succeeded. Used for the sieve file, the
// work file, the checkpoint and the Legendre cache.
#pragma once
#include <cstdio>

struct replacement {
  FILE *file = nullptr;       // the temporary file, open for writing
  char *temp_name = nullptr;  // "<path>.XXXXXX", unique per process
};

// Creates the temporary file beside path, with the permissions of the file
// it replaces (or the usual ones for a new file). Returns false, printing
// nothing, when it cannot be created.
bool open_replacement(replacement &r, const char *path);
// Flushes, syncs and closes the temporary file and renames it over path.
// Returns false, with the temporary file removed and path untouched, when
// any step fails.
bool commit_replacement(replacement &r, const char *path);
// Drops the temporary file without touching path.
void abandon_replacement(replacement &r);
