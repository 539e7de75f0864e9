// The command line: the option table handed to getopt_long, 64-bit bounds
// with an optional decimal exponent ("25e9"), the usage text, and the
// argument file that stands in for the command line when the program is
// started without arguments (the usual way of running it unattended).
#include "run/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/globals.h"
#include "common/grid.h"
#include "common/limits.h"
#include "common/messages.h"
#include "engine/hashtable.h"
#include "run/method_names.h"
#include "sequences/xfile.h"

// Long options without a short form or a spare character of their own.
enum { OPTION_PORTABLE = 256 };

#ifdef TERVIN_OPENCL
#include "common/tuning.h"

// The device search's options have no short form.
enum { OPT_OPENCL = OPTION_PORTABLE + 1, OPT_LIST_DEVICES, OPT_OPENCL_BATCH, OPT_OPENCL_GROUP, OPT_CLIENT_DEVICE };
#endif

static const struct option long_options[] = {
    {"delete", required_argument, nullptr, 'd'},
    {"newpgen", required_argument, nullptr, 'g'},
    {"abc", required_argument, nullptr, 'a'},
    {"input", required_argument, nullptr, 'i'},
    {"pmin", required_argument, nullptr, 'p'},
    {"pmax", required_argument, nullptr, 'P'},
    {"factors", required_argument, nullptr, 'f'},
    {"uid", required_argument, nullptr, 'u'},
    {"cache", no_argument, nullptr, 'c'},
    {"cache-file", required_argument, nullptr, 'C'},
    {"no-sse2", no_argument, nullptr, '1'},
    {"sse2", no_argument, nullptr, '2'},
    {"amd", no_argument, nullptr, '3'},
    {"intel", no_argument, nullptr, '4'},
    {"avx2", no_argument, nullptr, '7'},
    {"no-avx2", no_argument, nullptr, '8'},
    {"avx512", no_argument, nullptr, '9'},
    {"no-avx512", no_argument, nullptr, '0'},
    {"portable", no_argument, nullptr, OPTION_PORTABLE},
    {"L1-cache", required_argument, nullptr, 'l'},
    {"L2-cache", required_argument, nullptr, 'L'},
    {"baby", required_argument, nullptr, 'B'},
    {"giant", required_argument, nullptr, 'G'},
    {"ladder", required_argument, nullptr, '5'},
    {"hashtable", required_argument, nullptr, 'H'},
    {"subseq", required_argument, nullptr, 'Q'},
    {"duplicates", required_argument, nullptr, 'D'},
    {"save", required_argument, nullptr, 'S'},
    {"threads", required_argument, nullptr, 't'},
    // BOINC's multi-threaded plan classes add "--nthreads N" to a task's
    // command line; it is -t under another name, left out of the usage text.
    {"nthreads", required_argument, nullptr, 't'},
    {"lower-priority", no_argument, nullptr, 'z'},
    {"raise-priority", no_argument, nullptr, 'Z'},
    {"affinity", required_argument, nullptr, 'A'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, '6'},
#ifdef TERVIN_OPENCL
    {"opencl", optional_argument, nullptr, OPT_OPENCL},
    {"list-devices", no_argument, nullptr, OPT_LIST_DEVICES},
    {"opencl-batch", required_argument, nullptr, OPT_OPENCL_BATCH},
    {"opencl-group", required_argument, nullptr, OPT_OPENCL_GROUP},
    // A BOINC client adds "--device N" to a GPU task's command line: the
    // client's device number, used by --opencl without numbers when
    // init_data.xml names none. Left out of the usage text.
    {"device", required_argument, nullptr, OPT_CLIENT_DEVICE},
#endif
    {nullptr, 0, nullptr, 0},
};

// Largest -H in Kb whose byte count still fits the 32-bit setting (larger
// ones are too large without rounding), and the largest -l / -L.
constexpr uint32_t HASHTABLE_KB_MAX = 2097152;
constexpr uint32_t CACHE_KB_MAX = 2147483648u;
// More worker threads than this would only share processors.
constexpr uint32_t THREADS_MAX = 1024;

// The uid goes into the name of every per-process file of the folder; the
// longest of those every sieve has, "checkpoint-UID.txt", must still be a
// name the file system takes (255 bytes). A work-file range's factors file
// may be longer still: that one fails to open with its reason.
constexpr size_t UID_MAX = 255 - sizeof "checkpoint-.txt" + 1;

constexpr const char *MALFORMED = "is malformed";
constexpr const char *OUT_OF_RANGE = "is out of range";
// The engine's limit on a forced hashtable (engine/hashtable.h), in Kb.
constexpr const char *HASHTABLE_TOO_LARGE = "is out of range: a forced hashtable is at most 64 Kb";
static_assert(HASH_FORCED_MAX_SLOTS * 2 == 64 * 1024);

// A forced Q is a multiple of Q_STEP and a divisor of Q_LIMIT, a range's end
// below P_LIMIT (common/limits.h).

uint32_t parse_uint32(const char *text, char **end, bool *overflow)
{
  // A 32-bit strtoul: base detection, an optional sign that negates modulo
  // 2^32, and all ones with an overflow for magnitudes above 2^32-1.
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    p++;
  bool negative = *p == '-';
  char *stop;
  errno = 0;
  unsigned long long value = strtoull(text, &stop, 0);
  bool too_big = errno == ERANGE;
  if (!too_big && negative && stop != text)
    value = 0 - value;  // the magnitude
  too_big = too_big || value > UINT32_MAX;
  if (end != nullptr)
    *end = stop;
  if (overflow != nullptr)
    *overflow = too_big;
  if (too_big)
    return UINT32_MAX;
  return negative ? (uint32_t)(0 - (uint32_t)value) : (uint32_t)value;
}

// A number written with a minus sign (after any blanks, as the conversions
// skip them): never what a count, a size or a bound means, however the
// conversion would wrap it.
static bool has_minus(const char *text)
{
  while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    text++;
  return *text == '-';
}

// A bound: 64 bits with base detection and an optional decimal exponent.
// Returns nullptr, or what is wrong with the text.
static const char *parse_uint64_arg(const char *text, uint64_t max, uint64_t *out)
{
  char *end;
  errno = 0;
  uint64_t value = strtoull(text, &end, 0);
  const char *range_problem = errno == ERANGE || value > max || (end != text && has_minus(text)) ? OUT_OF_RANGE : nullptr;
  // A bound is written with digits: an empty text or "e-1" is no number,
  // not the zero that means "not given".
  if (end == text)
    return MALFORMED;
  if (*end != '\0') {
    const char *digits = end[1] == '+' ? end + 2 : end + 1;
    if ((*end != 'e' && *end != 'E') || !isdigit((unsigned char)*digits))
      return MALFORMED;
    bool overflow;
    uint32_t exponent = parse_uint32(end + 1, &end, &overflow);
    if (*end != '\0')
      return MALFORMED;
    if (range_problem != nullptr || overflow)
      return OUT_OF_RANGE;
    // A zero mantissa stays zero whatever the exponent (and must not spin
    // through four billion multiplications); any other value overflows
    // within twenty steps.
    for (uint32_t i = 0; i < exponent && value != 0; i++) {
      if (value > max / 10)
        return OUT_OF_RANGE;
      value *= 10;
    }
  }
  if (range_problem != nullptr)
    return range_problem;
  *out = value;
  return nullptr;
}

// A 32-bit number as parse_uint32 reads it; text that is no number, or has
// anything after the number, is malformed, and a minus sign or a magnitude
// past 2^32-1 is out of range.
static const char *parse_uint32_arg(const char *text, uint32_t *out)
{
  char *end;
  bool overflow;
  uint32_t value = parse_uint32(text, &end, &overflow);
  if (end == text || *end != '\0')
    return MALFORMED;
  if (overflow || has_minus(text))
    return OUT_OF_RANGE;
  *out = value;
  return nullptr;
}

// The text of the error for the option opt (matched as long option
// long_index when that names it) and its argument.
// An argument longer than ARGUMENT_SHOWN is shown cut, so that the reason
// still fits the message.
static void argument_error(option_error &err, int opt, int long_index, const char *problem)
{
  enum { ARGUMENT_SHOWN = 64 };
  const char *cut = strlen(optarg) > ARGUMENT_SHOWN ? "..." : "";
  if (long_index >= 0 && long_options[long_index].val == opt)
    snprintf(err.message, sizeof err.message, "--%s %.*s%s: argument %s.", long_options[long_index].name,
             (int)ARGUMENT_SHOWN, optarg, cut, problem);
  else
    snprintf(err.message, sizeof err.message, "-%c %.*s%s: argument %s.", opt, (int)ARGUMENT_SHOWN, optarg, cut,
             problem);
}

// One option into cfg; returns nullptr or what is wrong with its argument.
static const char *store_option(run_config &cfg, int opt)
{
  const char *problem = nullptr;
  switch (opt) {
  case 'd':
    return parse_uint32_arg(optarg, &cfg.delete_k);
  case 'g':
    cfg.newpgen = true;
    return parse_uint32_arg(optarg, &cfg.export_k);
  case 'a':
    cfg.abc = true;
    return parse_uint32_arg(optarg, &cfg.export_k);
  case 'i':
    cfg.input_file = optarg;
    break;
  case 'p':
    return parse_uint64_arg(optarg, UINT64_MAX, &cfg.pmin);
  case 'P':
    return parse_uint64_arg(optarg, UINT64_MAX, &cfg.pmax);
  case 'f':
    cfg.factors_file = optarg;
    break;
  case 'u':
    // A `/' would put the files in another folder, where the lock of this
    // one does not reach (or in none at all).
    if (strchr(optarg, '/') != nullptr)
      return "may not hold a `/'";
    if (strlen(optarg) > UID_MAX)
      return "is too long";
    cfg.uid = optarg;
    break;
  case 'c':
    cfg.cache_flag = true;
    break;
  case 'C':
    cfg.cache_file = optarg;
    cfg.cache_file_given = true;
    break;
  case '1':
    cfg.paths.given[PATH_OPTION_SSE2] = -1;
    break;
  case '2':
    cfg.paths.given[PATH_OPTION_SSE2] = 1;
    break;
  case '3':
    cfg.paths.given[PATH_OPTION_CMOV] = 1;
    break;
  case '4':
    cfg.paths.given[PATH_OPTION_CMOV] = -1;
    break;
  case '7':
    cfg.paths.given[PATH_OPTION_AVX2] = 1;
    break;
  case '8':
    cfg.paths.given[PATH_OPTION_AVX2] = -1;
    break;
  case '9':
    cfg.paths.given[PATH_OPTION_AVX512] = 1;
    break;
  case '0':
    cfg.paths.given[PATH_OPTION_AVX512] = -1;
    break;
  case OPTION_PORTABLE:
    cfg.paths.given[PATH_OPTION_PORTABLE] = 1;
    break;
  case 'l':
  case 'L': {
    uint32_t kb = 0;
    problem = parse_uint32_arg(optarg, &kb);
    if (problem == nullptr && kb > CACHE_KB_MAX)
      problem = OUT_OF_RANGE;
    (opt == 'l' ? cfg.l1_option : cfg.l2_option) = kb;
    break;
  }
  case 'B':
    cfg.baby_method = optarg;
    break;
  case 'G':
    cfg.giant_method = optarg;
    break;
  case '5':
    cfg.ladder_method = optarg;
    break;
  case 'H': {
    uint32_t kb = 0;
    problem = parse_uint32_arg(optarg, &kb);
    if (problem != nullptr)
      break;
    if (kb > HASHTABLE_KB_MAX)
      return HASHTABLE_TOO_LARGE;
    // The smallest power of two of at least SIZE Kb, and at least 1 Kb.
    cfg.hashtable_size = 1024;
    while (cfg.hashtable_size < kb * 1024)
      cfg.hashtable_size *= 2;
    if (cfg.hashtable_size / 2 > HASH_FORCED_MAX_SLOTS)
      problem = HASHTABLE_TOO_LARGE;
    break;
  }
  case 'Q':
    return parse_uint32_arg(optarg, &cfg.subseq_Q);
  case 'D':
    cfg.duplicates_file = optarg;
    break;
  case 'S':
    return parse_uint32_arg(optarg, &cfg.save_interval);
  case 't': {
    char *end;
    bool overflow;
    uint32_t n = parse_uint32(optarg, &end, &overflow);
    if (end == optarg || *end != '\0')
      return MALFORMED;
    if (overflow || has_minus(optarg) || n > THREADS_MAX)
      return OUT_OF_RANGE;
    cfg.threads = (int32_t)n;
    break;
  }
  case 'z':
    cfg.priority_level--;
    break;
  case 'Z':
    cfg.priority_level++;
    break;
  case 'A': {
    // Main sets the affinity.
    char *end;
    errno = 0;
    long cpu = strtol(optarg, &end, 0);
    if (end == optarg || *end != '\0')
      return MALFORMED;
    if (errno == ERANGE || cpu < 0)
      return OUT_OF_RANGE;
    cfg.affinity = cpu;
    break;
  }
  case 'q':
    cfg.quiet++;
    break;
  case 'v':
    cfg.verbose++;
    break;
  case 'h':
    cfg.help = true;
    break;
  case '6':
    cfg.version = true;
    break;
#ifdef TERVIN_OPENCL
  case OPT_OPENCL:
    cfg.opencl.enabled = true;
    if (optarg != nullptr && !parse_opencl_choice(optarg, cfg.opencl.choice))
      return "is not PLATFORM:DEVICE (numbers from --list-devices)";
    break;
  case OPT_LIST_DEVICES:
    cfg.list_devices = true;
    break;
  case OPT_OPENCL_BATCH:
    problem = parse_uint32_arg(optarg, &cfg.opencl.batch);
    if (problem == nullptr && (cfg.opencl.batch == 0 || cfg.opencl.batch > OPENCL_BATCH_MAX))
      problem = OUT_OF_RANGE;
    break;
  case OPT_CLIENT_DEVICE: {
    uint32_t n = 0;
    problem = parse_uint32_arg(optarg, &n);
    if (problem == nullptr && n > (uint32_t)INT32_MAX)
      problem = OUT_OF_RANGE;
    cfg.opencl.client_device = (int32_t)n;
    break;
  }
  case OPT_OPENCL_GROUP:
    problem = parse_uint32_arg(optarg, &cfg.opencl.group);
    if (problem == nullptr && (cfg.opencl.group == 0 || (cfg.opencl.group & (cfg.opencl.group - 1)) != 0))
      problem = "is not a power of two";
    break;
#endif
  }
  return problem;
}

// The text of a command-line error that names no single option argument.
static int command_error(option_error &err, const char *hint, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
static int command_error(option_error &err, const char *hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err.message, sizeof err.message, fmt, ap);
  va_end(ap);
  err.hint = hint;
  return OPTIONS_BAD_COMMAND;
}

// The export's N0 and N1: numbers as the options' own, N0 below N1.
static int read_export_bounds(int argc, char **argv, int &arg, run_config &cfg, option_error &err)
{
  const char *form = cfg.newpgen ? "-g --newpgen K N0 N1" : "-a --abc K N0 N1";
  const char *names[2] = {"N0", "N1"};
  uint32_t *bounds[2] = {&cfg.n0, &cfg.n1};
  for (int i = 0; i < 2 && arg < argc; i++, arg++) {
    const char *problem = parse_uint32_arg(argv[arg], bounds[i]);
    if (problem != nullptr) {
      snprintf(err.message, sizeof err.message, "`%s': %s `%s' %s.", form, names[i], argv[arg], problem);
      return OPTIONS_BAD_ARGUMENT;
    }
  }
  return OPTIONS_OK;
}

// What the command line alone tells of a range: -P given, and the bounds in
// order below 2^62. The lower bound that the sieve file's multipliers set,
// and a start taken from its depth, are checked once it is read.
static int check_range(const run_config &cfg, option_error &err)
{
  const char *rule = "`-p --pmin P0' and `-P --pmax P1' must satisfy P0 < P1 < 2^62";
  if (cfg.pmin == 0 && cfg.pmax == 0) {
    if (grid_build)  // a client's task never takes ranges from a work file
      return command_error(err, nullptr,
                           "A BOINC task needs its range on the command line: `-p --pmin P0' and `-P --pmax P1'.");
    return OPTIONS_OK;
  }
  if (cfg.pmax == 0)
    return command_error(err, "The end of the range, `-P --pmax P1', is missing.", "%s; here P0=%" PRIu64 " and no P1.",
                         rule, cfg.pmin);
  if (cfg.pmin == 0 && cfg.pmax >= P_LIMIT)
    return command_error(err, nullptr, "%s; here P1=%" PRIu64 ".", rule, cfg.pmax);
  if (cfg.pmin != 0 && (cfg.pmin >= cfg.pmax || cfg.pmax >= P_LIMIT))
    return command_error(err, nullptr, "%s; here P0=%" PRIu64 " and P1=%" PRIu64 ".", rule, cfg.pmin, cfg.pmax);
  return OPTIONS_OK;
}

// Everything of the command line that holds together or not without any
// file: the checks in the order the run has always made them.
static int check_command(int argc, char **argv, run_config &cfg, option_error &err)
{
  if (cfg.subseq_Q % Q_STEP != 0)
    return command_error(err, nullptr, "Subsequence base exponent Q=%u is not a multiple of %u.", cfg.subseq_Q, Q_STEP);
  if (cfg.subseq_Q != 0 && Q_LIMIT % cfg.subseq_Q != 0)
    return command_error(err, nullptr, "Subsequence base exponent Q=%u is not a divisor of %u.", cfg.subseq_Q, Q_LIMIT);
  if (cfg.cache_flag && cfg.cache_file_given)
    return command_error(err, nullptr, "-c --cache and -C --cache-file switches are mutually exclusive.");
  if (cfg.newpgen && cfg.abc)
    return command_error(err, nullptr, "Switches -g and -a are mutually exclusive.");
  // Positional arguments: N0 and N1 of an export, nothing otherwise.
  int arg = optind;
  if (cfg.export_k != 0) {
    int r = read_export_bounds(argc, argv, arg, cfg, err);
    if (r != OPTIONS_OK)
      return r;
  }
  if (arg < argc)
    return command_error(err, TRY_HELP, "Unhandled argument %s.", argv[arg]);
  if (cfg.export_k != 0) {
    if (cfg.n0 >= cfg.n1)
      return command_error(err, nullptr, "`%s' must satisfy N0 < N1; here N0=%u and N1=%u.",
                           cfg.newpgen ? "-g --newpgen K N0 N1" : "-a --abc K N0 N1", cfg.n0, cfg.n1);
    return OPTIONS_OK;
  }
  if (cfg.delete_k != 0)
    return OPTIONS_OK;
  int r = check_range(cfg, err);
  if (r != OPTIONS_OK)
    return r;
  if (!method_names_known(method_names{cfg.baby_method, cfg.giant_method, cfg.ladder_method}, err.message,
                          sizeof err.message))
    return OPTIONS_BAD_COMMAND;
  return OPTIONS_OK;
}

int parse_options(int argc, char **argv, run_config &cfg, option_error &err)
{
  cfg = run_config{};
  err = option_error{};
  optind = 0;  // a fresh scan, also when called again
  // The long option matched last (-1: none yet), which names the option in
  // an error when it is the one being handled.
  int long_index = -1;
  for (;;) {
    int index = -1;
    int opt = getopt_long(argc, argv, SHORT_OPTIONS, long_options, &index);
    if (opt == -1)
      break;
    if (index >= 0)
      long_index = index;
    if (opt == '?' || opt == ':') {  // unknown or ambiguous option or missing argument, diagnosed by getopt_long
      fprintf(stderr, "%s\n", TRY_HELP);
      return OPTIONS_REJECTED;
    }
    const char *problem = store_option(cfg, opt);
    if (problem != nullptr) {
      argument_error(err, opt, long_index, problem);
      return OPTIONS_BAD_ARGUMENT;
    }
  }
  // -h and --version print and end whatever else was given.
  if (cfg.help || cfg.version)
    return OPTIONS_OK;
  return check_command(argc, argv, cfg, err);
}

void configure_console(const run_config &cfg) { console.verbose = cfg.verbose; }

engine_settings engine_settings_from(const run_config &cfg)
{
  engine_settings s;
  s.hashtable_bytes = cfg.hashtable_size;
  s.verbose = cfg.verbose;
  return s;
}

void print_usage()
{
  printf("Usage: %s [OPTION ...]\n", PROGRAM_NAME);
  printf(" -d --delete K         Delete the sequence K*%u^n+/-1 from `%s'.\n", BASE, DEFAULT_SIEVE_FILE);
  printf(" -g --newpgen K N0 N1  Generate a NewPGen file for K*%u^n+/-1 with N0 <= n < N1.\n", BASE);
  printf(" -a --abc K N0 N1      Generate an ABC file for K*%u^n+/-1 with N0 <= n < N1.\n", BASE);
  printf(" -i --input FILE       Read sieve from FILE instead of `%s'.\n", DEFAULT_SIEVE_FILE);
  printf(" -p --pmin P0          Sieve for factors p in the range P0 <= p <= P1 instead\n");
  printf(" -P --pmax P1           of reading ranges from work file `%s.%s'.\n", "tvnwork", "txt");
  printf(" -f --factors FILE     Append found factors to FILE instead of %s.%s.\n", "factors", "txt");
  printf(" -u --uid STRING       Append -STRING to base of per-process file names.\n");
  printf(" -c --cache            Save Legendre symbol tables to `%s'.\n", DEFAULT_CACHE_FILE);
  printf(" -C --cache-file FILE  Load (or save) Legendre symbol tables from (or to) FILE.\n");
  printf("    --amd              Use CMOV optimisations. (Default for AMDs if supported).\n");
  printf("    --intel            Don't use CMOV optimisations. (Default for Intels).\n");
  printf("    --sse2             Use SSE2 vector optimisations. (Default if supported).\n");
  printf("    --no-sse2          Don't use SSE2 vector optimisations.\n");
  printf("    --avx2             Use AVX2 vector optimisations. (Default if supported).\n");
  printf("    --no-avx2          Don't use AVX2 vector optimisations.\n");
  printf("    --avx512           Use AVX-512 IFMA optimisations. (Default if supported).\n");
  printf("    --no-avx512        Don't use AVX-512 IFMA optimisations.\n");
  printf("    --portable         Use the exact integer arithmetic of every processor.\n");
  printf(" -l --L1-cache SIZE    Assume L1 data cache is SIZE Kb.\n");
  printf(" -L --L2-cache SIZE    Assume L2 cache is SIZE Kb.\n");
  printf(" -B --baby METHOD      Use METHOD for baby step mulmods.\n");
  printf(" -G --giant METHOD     Use METHOD for giant step mulmods.\n");
  printf("    --ladder METHOD    Use METHOD for ladder mulmods.\n");
  printf(" -H --hashtable SIZE   Force use of a SIZE Kb hashtable.\n");
  printf(" -Q --subseq Q         Force sieving k*%u^n+c as subsequences (k*%u^d)*(%u^Q)^m+c.\n", BASE, BASE, BASE);
  printf(" -D --duplicates FILE  Append duplicate factors to FILE.\n");
  printf(" -S --save TIME        Write checkpoint every TIME seconds. (default %u).\n", DEFAULT_SAVE_INTERVAL);
  printf(" -t --threads N        Search with N threads, 0 = one per processor. (default 1).\n");
  printf(" -z --lower-priority   Run at low priority. (-zz lower).\n");
  printf(" -Z --raise-priority   Run at high priority. (-ZZ higher).\n");
  printf(" -A --affinity N       Set affinity to CPU number N.\n");
  printf(" -q --quiet            Don't print found factors.\n");
  printf(" -v --verbose          Print some extra messages. -vv prints more.\n");
  printf(" -h --help             Print this help.\n");
  printf("    --version          Print the version and build line.\n");
#ifdef TERVIN_OPENCL
  printf("    --opencl[=P:D]     Search on OpenCL device D of platform P (default: the first GPU).\n");
  printf("    --list-devices     List the OpenCL platforms and devices with their numbers.\n");
  printf("    --opencl-batch N   Search N primes per device launch instead of timing it.\n");
  printf("    --opencl-group N   Use work-groups of N items instead of timing it.\n");
#endif
  printf("\n");
  printf("Without arguments (normal usage), read sieve from `%s', read ranges\n", DEFAULT_SIEVE_FILE);
  printf("A,B from `%s.%s', sieve for factors p in the range A*10^9 <= p <= B*10^9.\n", "tvnwork", "txt");
}

void read_argument_file(int *argc, char ***argv, const char *file_name, argument_file &kept)
{
  FILE *file = xfopen(file_name, "r", nullptr);
  if (file == nullptr)
    return;
  enum { BUFFER_SIZE = 1024, VECTOR_GROWTH = 16 };
  // The words point into the buffer, so it stays allocated for the run.
  char *buffer = (char *)checked_malloc(BUFFER_SIZE);
  if (fgets(buffer, BUFFER_SIZE - 1, file) == nullptr) {
    free(buffer);
    xfclose(file, file_name);
    return;
  }
  uint32_t alloc = VECTOR_GROWTH, words = 0;
  char **vector = (char **)checked_malloc(alloc * sizeof(char *));
  char *save;
  for (char *word = strtok_r(buffer, " \t\r\n", &save); word != nullptr; word = strtok_r(nullptr, " \t\r\n", &save)) {
    if (words + 1 == alloc) {  // keep room for the closing null entry
      alloc += VECTOR_GROWTH;
      vector = (char **)checked_realloc(vector, alloc * sizeof(char *));
    }
    vector[words++] = word;
  }
  vector[words] = nullptr;
  if (words == 0) {
    free(vector);
    free(buffer);
    xfclose(file, file_name);
    return;
  }
  report(1, "(Read %d command line arguments from file `%s').", (int)words - 1, file_name);
  kept.line = buffer;
  kept.vector = vector;
  *argc = (int)words;
  *argv = vector;
  xfclose(file, file_name);
}

void free_argument_file(argument_file &kept)
{
  free(kept.vector);
  free(kept.line);
  kept = argument_file{};
}
