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

// Rewriting a file safely: open_replacement creates a temporary file beside
// `path` (nullptr on failure, nothing reported); commit_replacement closes
// it and renames it over `path`. When any write, the close or the rename
// failed it removes the temporary file, leaves `path` untouched and returns
// false. Either way temp_path is released.
FILE *open_replacement(const char *path, char **temp_path);
bool commit_replacement(FILE *file, char *temp_path, const char *path);
char *next_line(FILE *file);  // next significant line (no blanks, no comments)
[[noreturn]] void line_error(const char *reason, const char *format_name, const char *path);

uint32_t read_abcd_file(const char *path);  // terms read; 0 = not an ABCD file
void write_abcd_file(uint64_t depth, const char *path, uint32_t k_delete);
