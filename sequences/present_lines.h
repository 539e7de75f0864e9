// The factor lines a range finds already in its factors and duplicates
// files: after a kill, a power cut or a second run of the same range, the
// lines found since the last checkpoint are there once, and save_factor
// does not append an identical line again.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sequences/factor_line.h"

struct run_error;

// The noted lines of one file: a sorted table (see present_lines.cpp).
struct noted_file {
  char *path = nullptr;
  struct line_record *records = nullptr;
  size_t count = 0;
};

// The lines noted for a range, in the factors file and the duplicates
// file, which may be one and the same. One per run (in its factor_files).
enum { NOTED_FILES_MAX = 2 };
struct present_lines {
  noted_file noted[NOTED_FILES_MAX];
  bool any_noted = false;
};

// Hands every line of path that the program could have written (read back
// by read_back_factor_line, so with or without a carriage return) to
// take(line, ctx), in file order; other lines are passed over. A missing
// file, one this run may only append to, and one that is not a regular file
// (a pipe, a terminal) hold no lines. False, with the error in err, when the
// file cannot be opened for another reason or cannot be read.
typedef void (*written_line_taker)(const factor_line &f, void *ctx);
bool read_written_lines(const char *path, written_line_taker take, void *ctx, run_error &err);

// Notes every line "p | k*5^n+c" of path that read_written_lines hands
// over, with first <= p <= last; replaces what was noted of path before.
// False, with the error in err, when the file cannot be read.
bool note_present_lines(present_lines &lines, const char *path, uint64_t first, uint64_t last, run_error &err);
// Whether the line "p | k*5^n+c" was noted in path.
bool line_present(const present_lines &lines, const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p);
// Drops every noted line.
void forget_present_lines(present_lines &lines);
