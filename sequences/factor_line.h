// The factor line "p | k*5^n+c": its one writer and its one reader. The
// factors and duplicates files, the screen's factor lines and the merged
// results of a volunteer grid are written here; the lines a run finds in its
// own files and the files that come back from elsewhere are read here, so
// a line the program wrote is always read back as the same line. Also an
// exact proof that p divides the term.
#pragma once
#include <cstddef>
#include <cstdint>

struct factor_line {
  uint64_t p;
  uint32_t k;
  int32_t c;  // +1 or -1
  uint32_t n;
};

// The longest line: 20 digits of p (larger values are refused by their
// value), " | ", k, "*5^", n, sign and digit.
enum { FACTOR_LINE_MAX = 20 + 3 + 10 + 3 + 10 + 2 };

// A line as the program writes it: text[len] is '\0', and a line end, when
// asked for, is part of len.
struct factor_line_text {
  char text[FACTOR_LINE_MAX + 2];
  size_t len;
};
factor_line_text format_factor_line(const factor_line &f, bool line_end);

// How much of a line the grammar finds in text: all of it, only a proper
// beginning (what a write cut short leaves: "1499 | 4*5^3", and the empty
// text), or something the program never writes.
enum line_shape { LINE_OTHER, LINE_BEGINNING, LINE_WHOLE };
// The shape of len bytes, their line end left out; f is set for a whole line.
line_shape factor_line_shape(const char *text, size_t len, factor_line &f);

// Reads one line of len bytes, its line end left out: decimal numbers
// without signs or leading zeros, single spaces around the bar, base 5,
// c = +1 or -1, nothing else. False for anything else; then f is unchanged.
bool parse_factor_line(const char *text, size_t len, factor_line &f);
// A line of the program's own factors or duplicates file read back, its
// '\n' left out: as parse_factor_line, with or without a carriage return
// before the line end (a file whose line ends were converted to CRLF).
bool read_back_factor_line(const char *text, size_t len, factor_line &f);

// k*5^n+c = 0 (mod p), for any p >= 2, computed exactly in 128 bits (no
// floating point, so the same on every machine).
bool divides_term_exact(uint32_t k, int32_t c, uint32_t n, uint64_t p);

// Calls take(line, number, ctx) for every line of a factors file's contents
// in turn, strictly: a validator must refuse what the program never writes,
// so nothing is skipped or guessed (no blanks, no comments, no carriage
// returns). Each line must be well formed and end with '\n' (the last one
// too: a file cut short is not a whole result); an empty file has no lines.
// Returns 0 when every line is read, else the number (from 1) of the first
// line that is not well formed, which take never sees. take returns false
// to stop early; the result is then 0.
typedef bool (*factor_line_taker)(const factor_line &f, uint32_t number, void *ctx);
uint32_t parse_factor_text(const char *data, size_t size, factor_line_taker take, void *ctx);
