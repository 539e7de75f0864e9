// Shared by the fuzz targets: the input goes to a file in a private folder
// (every reader reads a file), and a reader runs with error() turned into a
// jump back, so a rejected input is an ordinary outcome, not an exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Writes the input to this process's input file and returns its path.
const char *write_input(const uint8_t *data, size_t size);

// Runs fn. Returns false when it ended in error(), true when it returned.
// Streams the reader opened and left open (an error skips its fclose) are
// closed afterwards, so long runs do not run out of descriptors.
bool run_reader(void (*fn)());

// A broken invariant after a reader accepted its input: a finding.
#define FUZZ_CHECK(cond)                                                         \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                   \
    }                                                                            \
  } while (0)
