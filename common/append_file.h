// Appending whole lines to the files that only ever grow (factors,
// duplicates, the log). A line goes out in one write under an exclusive
// lock, so copies sharing a file never interleave; a short write is cut back,
// so a full disk or a file-size limit leaves the file as it was, never half
// a line that a later append would turn into a false one.
#pragma once
#include <cstddef>

// After a failure errno holds the system's reason.
enum append_result {
  APPEND_OK,
  APPEND_OPEN_FAILED,   // the file cannot be opened or created
  APPEND_WRITE_FAILED,  // the line could not be written; the file is as before
};

// Appends len bytes (one or more lines ending in '\n') to path, first adding
// the line end that a file cut short by an earlier crash lacks. A file the
// append creates has its folder synced before the line is written.
append_result append_line(const char *path, const char *line, size_t len);

// Puts what has been appended to path on disk. True when done, and also when
// there is nothing this process can sync (the file is gone, or is a pipe or
// terminal); false, with the reason in errno, when the disk reports a
// failure or the file cannot be opened for any other reason than being gone.
bool sync_appended(const char *path);

// The bytes after the last line end of a file: a line that a write cut short
// (a crash, a power cut) left without its end, and the zero bytes after it
// of blocks a power cut left unwritten. The caller's judge decides from the
// text before the zeros what becomes of them: left as they are, or cut back
// to the text's first `keep` bytes, the zeros with it, and, when `end` is
// set, ended with '\n'.
struct tail_mend {
  bool change = false;
  size_t keep = 0;
  bool end = false;
};
typedef tail_mend (*tail_judge)(const char *tail, size_t len, size_t zeros, void *ctx);

enum mend_result {
  MEND_NONE,         // nothing to mend, or nothing this process can see
  MEND_DONE,         // mended and synced
  MEND_OPEN_FAILED,  // a mend is due, but the file cannot be opened for writing (errno)
  MEND_FAILED,       // the cut, the line end or the sync failed (errno)
};

// Mends the last line of path as judge says, when it lacks its line end or
// is followed by zero bytes (any number of them) and is at most tail_max
// bytes long, under the lock of the appends, so that a
// copy appending to the same file meanwhile is never cut. The cut is one
// truncation of the file in place (owner, mode and links stay, as an append
// leaves them), synced before the line end is added: a crash leaves the old
// tail, the shorter file, or the shorter file with its line end. A missing
// file, one that is not a regular file and one this process cannot read
// are left alone (MEND_NONE).
mend_result mend_last_line(const char *path, size_t tail_max, tail_judge judge, void *ctx);
