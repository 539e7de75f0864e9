// Whole numbers in the text files the program reads (the sieve file, the
// work file, the checkpoint), read strictly: decimal digits only, with no
// sign, base prefix, exponent or letter attached, so that "1500000x" or
// "-3" is refused instead of read as something else; and the piece of a
// line that a message about it quotes.
#pragma once
#include <cstddef>
#include <cstdint>

// The decimal number at the start of text, at most max. Returns where its
// digits end, or nullptr when text starts with no digit or the number
// exceeds max. What may follow is the caller's rule.
const char *read_whole(const char *text, uint64_t max, uint64_t &value);

// At most QUOTED_MAX characters of text (len of them, or up to its end),
// with "..." when it was longer: what a message shows of a bad field.
enum { QUOTED_MAX = 32 };
struct quoted_text {
  char text[QUOTED_MAX + 4];
};
quoted_text quoted(const char *text, size_t len);
