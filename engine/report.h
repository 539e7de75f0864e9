// Hits of the search and their commit. The search only records what it
// finds, in a hit list of its own, proving each hit as it goes; committing a
// hit (presence test, bit clear, count, factors file, screen) happens in one
// place, in increasing order of p, so the output is the same however many
// threads searched.
#pragma once
#include <cstdint>
#include <vector>

#include "common/messages.h"
#include "engine/tables.h"
#include "sequences/factors.h"

struct factor_hit {
  uint64_t p;
  uint32_t subseq;
  uint32_t m;
  bool proved;  // p divides the term the hit names
};

struct hit_list {
  factor_hit *hits = nullptr;
  uint32_t count = 0, alloc = 0;
  // The list could not grow (memory ran out on the thread that searched):
  // hits after the last one kept are missing, and its commit fails.
  bool lost = false;
};

void free_hits(hit_list &list);

// Where committed hits go: the factors file, the duplicates file (nullptr:
// duplicates are not written), whether the screen shows them, the count of
// new factors of the range, the files to sync, and the first error.
struct factor_output {
  const char *factors_file = nullptr;
  const char *duplicates_file = nullptr;
  int quiet = 0;
  uint32_t factor_count = 0;
  factor_files files;
  run_error error;
};

// Proves the hit (subseq, m) of p in the tables t and appends it. A proved
// hit whose n passes 2^32 - 1 names no term of a sieve file and is dropped;
// a false one is kept, and committing it fails.
void record_hit(const sieve_tables &t, hit_list &list, uint32_t subseq, uint32_t m, uint64_t p);

// Commits the hits in list order and empties the list, clearing the bit of
// every term factored in the subsequence bitmaps of t. False when a hit was
// false or a factor could not be saved, or when the list lost hits (after
// committing those it kept): the error is in out.error and the hits after
// it are not committed.
bool commit_hits(const sieve_tables &t, hit_list &list, factor_output &out);

// Records and commits one hit at once.
bool report_factor(const sieve_tables &t, factor_output &out, uint32_t subseq, uint32_t m, uint64_t p);

// The terms that factor lines written before a resume name (the lines of
// the range below the checkpoint's prime in its factors file): removed from
// the sieve as their commit removed them, so that the factors found after
// the resume are the duplicates they are in a run that was never stopped.
struct factored_terms {
  const sieve_tables *tables = nullptr;
  std::vector<uint64_t> by_k;  // each sequence's k and sign (lowest bit of k) above its index, sorted
};
void start_factored_terms(factored_terms &f, const sieve_tables &t);
// Removes the term k*5^n+c when the sieve holds it.
void remove_factored_term(factored_terms &f, uint32_t k, int32_t c, uint32_t n);
