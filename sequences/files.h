// File helpers every file of the program goes through, and the ABCD sieve
// file reader and writer.
#pragma once
#include <cstdint>
#include <cstdio>

// Reporter for xfopen: error (fatal), warning, or nullptr (silent).
typedef void (*file_reporter)(const char *fmt, ...);

extern int line_number;  // physical lines read since the last xfopen

FILE *xfopen(const char *path, const char *mode, file_reporter reporter);
void xfclose(FILE *file, const char *path);

// The next significant line (no blanks, no comments), at most 255
// characters of it, or nullptr at the end. A piece holding a NUL byte is
// always returned, whole, with line_has_nul set: no reader accepts it.
char *next_line(FILE *file);
extern bool line_has_nul;
[[noreturn]] void line_error(const char *reason, const char *format_name, const char *path);

uint32_t read_abcd_file(const char *path);  // terms read; 0 = not an ABCD file
// The depth ("Sieved to D") of the first header that names one; 0 if none.
extern uint64_t sieve_file_depth;
// Rewrites path without the sequences of k_delete. False, after the warning,
// when the file could not be replaced (it is then unchanged).
bool write_abcd_file(uint64_t depth, const char *path, uint32_t k_delete);
