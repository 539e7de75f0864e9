// Command line: the option table, bounds with a decimal exponent, the usage
// text and the argument file read when the program starts without arguments.
#pragma once
#include <cstdint>

#include "engine/builds.h"
#include "engine/engine_settings.h"
#ifdef TERVIN_OPENCL
#include "engine/opencl_settings.h"
#endif

constexpr const char *SHORT_OPTIONS = "d:g:a:cC:H:Q:i:p:P:f:u:l:L:B:G:D:S:t:zZA:qvh";
constexpr const char *ARGUMENT_FILE_NAME = "tervin-command-line.txt";
constexpr const char *DEFAULT_SIEVE_FILE = "tvndata.txt";
constexpr const char *DEFAULT_CACHE_FILE = "tvncache.bin";

constexpr uint32_t DEFAULT_SAVE_INTERVAL = 300;

// Everything the command line sets, from the defaults below; filled by
// parse_options and read-only afterwards.
struct run_config {
  uint32_t delete_k = 0;
  uint32_t export_k = 0;
  bool newpgen = false, abc = false;
  uint32_t n0 = 0, n1 = UINT32_MAX;  // the export's N0 <= n < N1, from the positional arguments
  bool help = false;
  bool version = false;  // --version: the banner and the build line only
  const char *input_file = DEFAULT_SIEVE_FILE;
  const char *cache_file = DEFAULT_CACHE_FILE;
  bool cache_flag = false, cache_file_given = false;
  const char *uid = nullptr;
  uint32_t l1_option = 0, l2_option = 0;
  int priority_level = 0;
  int32_t threads = -1;   // -t: 0 = one per online processor, -1 = not given
  long affinity = -1;     // -A: the CPU to pin the process to, -1 = not given
  uint64_t pmin = 0, pmax = 0;  // -p, -P: 0 = not given
  const char *factors_file = nullptr;  // -f, else nullptr
  const char *duplicates_file = nullptr;
  path_choices paths;  // --sse2, --no-sse2, --amd, ... (+1 / -1, 0 if not given)
  const char *baby_method = nullptr, *giant_method = nullptr, *ladder_method = nullptr;
  uint32_t hashtable_size = 0;  // forced hashtable bytes, 0 = automatic
  uint32_t subseq_Q = 0;        // forced Q, 0 = automatic
  uint32_t save_interval = DEFAULT_SAVE_INTERVAL;
  int quiet = 0, verbose = 0;
#ifdef TERVIN_OPENCL
  opencl_settings opencl;     // --opencl[=P:D], --opencl-batch, --opencl-group
  bool list_devices = false;  // --list-devices
#endif
};

enum { OPTION_MESSAGE_MAX = 256 };

// What parse_options found wrong: OPTIONS_OK; OPTIONS_REJECTED when
// getopt_long refused an option (its diagnostic and a pointer to -h are
// already on the error stream); OPTIONS_BAD_ARGUMENT when an argument is no
// number of its kind (reported at once, before the banner); OPTIONS_BAD_COMMAND
// when the arguments do not go together (values that exclude each other, a
// surplus argument, a range out of order: reported after the banner, and
// logged). The last two leave the error's text in `message` (for
// error("%s", ...)) and, where there is one, the line on what to do in `hint`.
enum { OPTIONS_OK = 0, OPTIONS_REJECTED = 1, OPTIONS_BAD_ARGUMENT = 2, OPTIONS_BAD_COMMAND = 3 };
struct option_error {
  char message[OPTION_MESSAGE_MAX] = "";
  const char *hint = nullptr;  // static text, or nullptr
};

// The line after an error of the command line that names no option.
constexpr const char *TRY_HELP = "Try `tervin -h' for more information.";

// Parses every option and the positional arguments into `cfg`, which starts
// from its defaults, and checks everything the command line alone decides, so
// that a bad one ends before any file is read. With -h or --version only the
// options' own arguments are checked. It calls no error() and changes nothing
// outside `cfg` and `err` (and getopt's optind).
int parse_options(int argc, char **argv, run_config &cfg, option_error &err);
// Sets the console's verbosity (common/messages.h) from -v.
void configure_console(const run_config &cfg);
// The engine's settings that the command line gives (-H, -v); the cache
// sizes are set_cache_sizes' (run/cpu.h).
engine_settings engine_settings_from(const run_config &cfg);
void print_usage();
// What an argument file was read into: the vector and the line its words
// point into. The options point into the line, so the caller keeps this
// (main, for the whole run) and frees it once nothing reads them.
struct argument_file {
  char *line = nullptr;
  char **vector = nullptr;
};
// Replaces argc/argv by the words of the file's first line, if it has any,
// kept in `kept` (left empty otherwise).
void read_argument_file(int *argc, char ***argv, const char *file_name, argument_file &kept);
void free_argument_file(argument_file &kept);

// A 32-bit unsigned conversion with base detection, as the numeric option
// arguments use it: text that is no number gives 0, a leading minus negates
// modulo 2^32, a magnitude above 2^32-1 gives 2^32-1 and sets *overflow.
// `end` (if given) receives where the conversion stopped. (The options
// themselves refuse a minus sign; this is the conversion under them.)
uint32_t parse_uint32(const char *text, char **end, bool *overflow);
