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
// Appends the line "p | term" to path in one write; a failure ends the run
// with the file as it was (a full disk never leaves half a line). A line
// noted as already in the file (sequences/present_lines.h) is not appended.
void save_factor(const char *path, uint32_t k, int32_t c, uint32_t n, uint64_t p);
// Puts every factors and duplicates line written so far on disk; called
// before each checkpoint write and when a range ends or is stopped, so a
// checkpoint never passes a prime whose factor could still be lost.
void sync_factor_files();
