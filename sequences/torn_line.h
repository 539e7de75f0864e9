// The last line of a factors or duplicates file that a crash or a power cut
// cut short. Lines are appended whole and synced before every checkpoint,
// so such a line comes from a write after the last checkpoint, which the
// resumed range finds again: at the start of a range it is cut, and a whole
// line that lost only its line end gets one.
#pragma once

struct run_error;

// Mends the end of path: cuts a last line that is the beginning of a factor
// line (and the zero bytes a power cut can leave after it), and ends a whole
// last line that lacks its line end, saying what it did (screen and log).
// A last line the program never writes is left to the next append, which
// puts a line end before its own line. False, with the error in err, when a
// mend is due and the file cannot be written.
bool mend_torn_line(const char *path, run_error &err);
