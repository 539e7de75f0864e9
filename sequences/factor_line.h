// The strict reading of factors files that come back from elsewhere (the
// results of a volunteer grid): every line exactly as the program writes it,
// "p | k*5^n+c", and an exact proof that p divides the term.
#pragma once
#include <cstddef>
#include <cstdint>

struct factor_line {
  uint64_t p;
  uint32_t k;
  int32_t c;  // +1 or -1
  uint32_t n;
};

// Reads one line of len bytes, its line end left out: decimal numbers
// without signs or leading zeros, single spaces around the bar, base 5,
// c = +1 or -1, nothing else. False for anything else; then f is unchanged.
bool parse_factor_line(const char *text, size_t len, factor_line &f);

// k*5^n+c = 0 (mod p), for any p >= 2, computed exactly in 128 bits (no
// floating point, so the same on every machine).
bool divides_term_exact(uint32_t k, int32_t c, uint32_t n, uint64_t p);

// Calls take(line, number, ctx) for every line of a factors file's contents
// in turn. Each line must be well formed and end with '\n' (the last one
// too: a file cut short is not a whole result); an empty file has no lines.
// Returns 0 when every line is read, else the number (from 1) of the first
// line that is not well formed, which take never sees. take returns false
// to stop early; the result is then 0.
typedef bool (*factor_line_taker)(const factor_line &f, uint32_t number, void *ctx);
uint32_t parse_factor_text(const char *data, size_t size, factor_line_taker take, void *ctx);
