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
