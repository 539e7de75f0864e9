// tervin-grid: the project's side of a volunteer grid. Declarations shared
// by its subcommands: ranges of p, the terms of a sieve file, the proof of a
// result file, and the durable writing of the files it makes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/limits.h"
#include "sequences/factor_line.h"
#include "sequences/seqs.h"

constexpr uint64_t GRID_P_LIMIT = P_LIMIT;  // every p the program searches is below this

struct p_range {
  uint64_t p0 = 0, p1 = 0;  // p0 <= p <= p1
};

// A term k*5^n+c as a sortable key.
typedef std::tuple<uint32_t, int32_t, uint32_t> term_key;
inline term_key key_of(const factor_line &f) { return term_key{f.k, f.c, f.n}; }
std::string term_name(const term_key &t);  // "k*5^n+c"
std::string line_text(const factor_line &f);  // "p | k*5^n+c\n"

// The digits at *s as a number not above max, *s moved past them; false
// when there are none or they pass max.
bool digits_value(const char **s, uint64_t max, uint64_t *value);

// A whole number in decimal, optionally times a power of ten ("300000000",
// "3e8"); anything else (a sign, a point, "2.4e9", hex) ends the run with an
// error naming `what`.
uint64_t whole_number(const char *text, const char *what);

// The range of a work unit named "tvn_P0_P1", read from the start of the
// last component of path (a result's file is named after its work unit:
// "tvn_P0_P1_0_r123_0"). False when the name carries none.
bool range_from_name(const char *path, p_range &r);
std::string unit_name(const p_range &r);  // "tvn_P0_P1"
// The range given by -p/-P (when both are), else the one in the name; an
// error when there is neither or it is no valid range.
p_range range_of_result(const char *path, const p_range &given);

// The terms of a sieve file, read with the program's own reader.
struct sieve_terms {
  std::map<std::pair<uint32_t, int32_t>, std::vector<uint32_t>> exponents;  // sorted
  bool contains(uint32_t k, int32_t c, uint32_t n) const;
};
// Reads path and returns its terms; an error when it is no sieve file. With
// `table`, the sequence table read (sequences/seqs.h, with the file's depth)
// is left there for the caller to free; else it is freed.
sieve_terms load_sieve_file(const char *path, seq_table *table = nullptr);

// The whole contents of a file, or an error naming it.
std::string read_whole_file(const char *path);

// A result file proved line by line: every line well formed, p in the
// range and below 2^62, p a prime divisor of its term and not the term
// itself, the term one of the sieve file's. The first line that fails ends the run
// with an error naming the file, the line and why.
struct proved_result {
  std::vector<factor_line> lines;        // in file order, repeats included
  std::map<term_key, uint64_t> smallest;  // term -> smallest factor
};
proved_result prove_result(const char *path, const p_range &range, const sieve_terms &terms);
// The lines of a factors file read strictly, with the smallest factor of
// each term; malformed lines end the run with an error. No proof.
proved_result read_result(const char *path);
// The same for a factors file of the store, whose error also says how to
// mend the file (hint_store_mend).
proved_result read_store_result(const char *path);
// Sets the error hint for line `line` (from 1) of the store's file path,
// whose contents are data, that cannot be read: the command that cuts off
// an incomplete last line (the end of a merge cut short), or removes a
// malformed whole line.
void hint_store_mend(const char *path, const std::string &data, uint32_t line);

// New files: written to a temporary file beside the name, synced, then
// linked to the name (so a file that appeared there meanwhile is never
// replaced) and the folder synced. False, with nothing left behind, when
// the name exists; every other failure is an error.
bool create_new_file(const char *path, const std::string &content);
// Appends whole lines in one write and puts them on disk; a failure is an
// error.
void append_durably(const char *path, const std::string &lines);

int grid_split(int argc, char **argv, FILE *results);
int grid_check(int argc, char **argv, FILE *results);
int grid_compare(int argc, char **argv, FILE *results);
int grid_merge(int argc, char **argv, FILE *results);
int grid_renew(int argc, char **argv, FILE *results);

// The project's store of merged results, a folder: factors.txt (or one
// tvn_P0_P1.txt per range), done.txt with one line "P0 P1" per range whose
// result is merged, and the log tervin-grid.log.
std::string store_file(const char *store, const char *name);
// The ranges of done.txt, in file order; a malformed line is an error.
std::vector<p_range> read_done_ranges(const char *store);
// Takes the store's lock (merge.lock), held until the process ends, so that
// one merge or renewal at a time reads and writes the store.
void lock_store(const char *store);
// The factors files of the store: factors.txt and every tvn_P0_P1.txt.
std::vector<std::string> store_factor_files(const char *store);
