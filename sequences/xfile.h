// Opening and closing of every file of the program: a failed open reported
// in one message ("Failed to open input/output file" with the system's
// reason), and a failed close as a warning.
#pragma once
#include <cstdio>

// Reporter for xfopen: error (fatal), warning, or nullptr (silent).
typedef void (*file_reporter)(const char *fmt, ...);

FILE *xfopen(const char *path, const char *mode, file_reporter reporter);
void xfclose(FILE *file, const char *path);
