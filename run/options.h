// Command line: the option table, bounds with a decimal exponent, the usage
// text and the argument file read when the program starts without arguments.
#pragma once
#include <cstdint>

constexpr const char *SHORT_OPTIONS = "d:g:a:cC:H:Q:i:p:P:f:u:l:L:B:G:D:S:t:zZA:qvh";
constexpr const char *ARGUMENT_FILE_NAME = "tervin-command-line.txt";
constexpr const char *DEFAULT_SIEVE_FILE = "tvndata.txt";
constexpr const char *DEFAULT_CACHE_FILE = "tvncache.bin";

// Values of the options that belong to main.
struct run_options {
  uint32_t delete_k = 0;
  uint32_t export_k = 0;
  bool newpgen = false, abc = false;
  bool help = false;
  bool version = false;  // --version: the banner and the build line only
  const char *input_file = DEFAULT_SIEVE_FILE;
  const char *cache_file = DEFAULT_CACHE_FILE;
  bool cache_flag = false, cache_file_given = false;
  const char *uid = nullptr;
  uint32_t l1_option = 0, l2_option = 0;
  int priority_level = 0;
  int32_t threads = -1;  // -t: 0 = one per online processor, -1 = not given
};

// Parses every option into the globals and `opts`. Returns 0, or 1 when the
// parser rejected an option (its diagnostic and a pointer to -h are on the
// error stream); on return optind indexes the first positional argument.
int parse_options(int argc, char **argv, run_options &opts);
uint64_t parse_uint64_arg(uint64_t max);
[[noreturn]] void argument_error(const char *text);
void print_usage();
// Replaces argc/argv by the words of the file's first line, if it has any.
// The new vector and the words it points to live for the rest of the run.
void read_argument_file(int *argc, char ***argv, const char *file_name);

// A 32-bit unsigned conversion with base detection, as the numeric option
// arguments use it: text that is no number gives 0, a leading minus negates
// modulo 2^32, a magnitude above 2^32-1 gives 2^32-1 and sets *overflow.
// `end` (if given) receives where the conversion stopped.
uint32_t parse_uint32(const char *text, char **end, bool *overflow);
