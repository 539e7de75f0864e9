// Rewriting a file so that a crash, a kill or a full disk leaves either the
// old or the new contents, never half of them: the new contents go to a
// temporary file beside it, renamed over the old one once every write, the
// flush to disk and the close have succeeded. Used for the sieve file, the
// work file, the checkpoint and the Legendre cache.
#pragma once
#include <cstdio>

// Temporary files are named "<name>.tvntmp.<pid>.<6 letters or digits>",
// with <name> cut short where the whole would not fit the file system's
// limit on a name, and are locked (flock) while they are written.
struct replacement {
  FILE *file = nullptr;       // open for writing
  char *temp_name = nullptr;  // the temporary file; nullptr when writing in place
  char *target = nullptr;     // the file replaced: the path with its symbolic links followed
};

// Opens the replacement of path. A symbolic link is followed: the file it
// points to is rewritten, with the temporary file beside it, and the link
// stays. A file that is not a regular file (a device, a pipe) is written in
// place. Returns false, printing nothing, where opening path for writing
// would be refused, where the temporary file cannot be created, and where the
// new file could not keep the owner, group and mode of the old one (the
// caller then reports it as a failed open).
bool open_replacement(replacement &r, const char *path);
// Flushes, syncs and closes the new contents, renames them over the file and
// syncs the folder.
// Returns false, with the temporary file removed and the file untouched,
// when any step fails; errno then holds the system's reason (as it does
// after open_replacement fails).
bool commit_replacement(replacement &r, const char *path);
// Drops the temporary file without touching the file.
void abandon_replacement(replacement &r);

// Syncs the folder holding path (the folder part of the name as given), so
// that a rename or a new file in it survives a power cut. A folder that
// cannot be opened or synced is passed over: some file systems allow neither.
void sync_folder(const char *path);

// Removes the file path names, following symbolic links as a rewrite does:
// the file a link points to goes, the link stays. True when the file is gone
// (or was missing); false with errno set when it could not be removed.
bool remove_through_links(const char *path);

// Removes the temporary files of path that an earlier run left behind: those
// whose writer has ended (no such process, and no lock on the file).
void remove_stale_replacements(const char *path);
