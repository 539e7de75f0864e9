// Factor files and the independent proof of a factor: p divides k*5^n+c,
// checked with scalar arithmetic, and the line "p | term" appended to a
// factors or duplicates file.
#pragma once
#include <cstdint>

bool is_factor(uint32_t k, int32_t c, uint32_t n, uint64_t p);
// The same for any 64-bit exponent n (the search can name an m past the
// last exponent, where n no longer fits 32 bits).
bool divides_term(uint32_t k, int32_t c, uint64_t n, uint64_t p);
// p equals the term k*5^n+c itself.
bool is_the_term(uint32_t k, int32_t c, uint32_t n, uint64_t p);
#include "sequences/present_lines.h"

struct run_error;

// What a participant does when a factors or duplicates file cannot be
// written (the line an error prints after its own); nullptr in a client's
// build.
extern const char *const FACTOR_FILE_WRITE_HINT;

// The factor files appended to since they were last synced: the factors
// file of the range and the duplicates file, with room for a factors file
// given by -f that is also the duplicates file and for a range's name
// changing. One per run; free_factor_files releases the names and the
// noted lines.
enum { UNSYNCED_MAX = 4 };
struct factor_files {
  char *unsynced[UNSYNCED_MAX] = {};
  present_lines present;  // the lines of the range already in the files
};

// Appends the line "p | term" to path in one write and notes the file for
// the next sync. A failure leaves the file as it was (a full disk never
// leaves half a line) and returns false with the error in err. A line noted
// as already in the file (sequences/present_lines.h) is not appended again.
bool save_factor(factor_files &files, const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p,
                 run_error &err);
// Puts every factors and duplicates line written so far on disk; called
// before each checkpoint write and when a range ends or is stopped, so a
// checkpoint never passes a prime whose factor could still be lost. False,
// with the error in err, when a file could not be synced.
bool sync_factor_files(factor_files &files, run_error &err);
void free_factor_files(factor_files &files);
