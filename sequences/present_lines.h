// The factor lines a range finds already in its factors and duplicates
// files: after a kill, a power cut or a second run of the same range, the
// lines found since the last checkpoint are there once, and save_factor
// does not append an identical line again.
#pragma once
#include <cstdint>

// Notes every line "p | k*5^n+c" of path, written exactly as save_factor
// writes it, with first <= p <= last; replaces what was noted of path
// before. A missing file, one this run may only append to, and one that is
// not a regular file (a pipe, a terminal) note nothing; one that cannot be
// read ends the run as a failed open does.
void note_present_lines(const char *path, uint64_t first, uint64_t last);
// Whether the line "p | k*5^n+c" was noted in path.
bool line_present(const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p);
// Drops every noted line.
void forget_present_lines();
