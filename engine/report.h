// Hits of the search and their commit. The search only records what it
// finds, in a hit list of its own, proving each hit as it goes; committing a
// hit (presence test, bit clear, count, factors file, screen) happens in one
// place, in increasing order of p, so the output is the same however many
// threads searched.
#pragma once
#include <cstdint>

struct factor_hit {
  uint64_t p;
  uint32_t subseq;
  uint32_t m;
  bool proved;  // p divides the term the hit names
};

struct hit_list {
  factor_hit *hits = nullptr;
  uint32_t count = 0, alloc = 0;
};

void free_hits(hit_list &list);

// Proves the hit (subseq, m) of p and appends it. A proved hit whose n
// passes 2^32 - 1 names no term of a sieve file and is dropped; a false one
// is kept, and committing it ends the run.
void record_hit(hit_list &list, uint32_t subseq, uint32_t m, uint64_t p);

// Commits the hits in list order and empties the list.
void commit_hits(hit_list &list);

// Records and commits one hit at once.
void report_factor(uint32_t subseq, uint32_t m, uint64_t p);
