// The ABCD sieve file reader and writer, and the line reading the readers
// of text files share.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/limits.h"
#include "sequences/seqs.h"
#include "sequences/xfile.h"

// A text file read line by line: the file, the physical lines read so far
// and the last line's buffer. Made by the reader that opened the file.
struct line_reader {
  FILE *file = nullptr;
  int line_number = 0;
  bool has_nul = false;  // the last line returned holds a NUL byte
  char buffer[LINE_MAX_CHARS + 1];
};

// The next significant line (no blanks, no comments), at most 255
// characters of it, or nullptr at the end. A piece holding a NUL byte is
// always returned, whole, with has_nul set: no reader accepts it.
char *next_line(line_reader &r);
// Keeps "Line N: reason in ... file `path'." for the reader's last line in
// err; returns false, for the reader to return.
bool line_error(run_error &err, const line_reader &r, const char *reason, const char *format_name, const char *path);

// Reads the sieve file into t (empty before) and sets t.depth. Terms read;
// 0 = not an ABCD file, or, with the error in err, a file that cannot be
// opened or read, a malformed line or memory run out (t then holds what was
// read, for free_seqs). A pmin of 0 is set to the depth named in the first
// header ("Sieved to D"); any other pmin is kept, with a warning when the
// file names another depth.
uint32_t read_abcd_file(const char *path, uint64_t &pmin, seq_table &t, run_error &err);
// Rewrites path with the sequences of t but those of k_delete. False, after
// the warning, when the file could not be replaced (it is then unchanged).
bool write_abcd_file(const seq_table &t, uint64_t depth, const char *path, uint32_t k_delete);
