// End-to-end runs of the built program in a temporary folder: what it
// prints, its exit status and the files it leaves, for the banner and usage
// text, every error of the command line, the run sequence and the sieve
// file reader, the argument file, and the export and delete modes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/globals.h"
#include "test_util.h"

namespace {

// Each case fills a fresh temp_dir with input files, starts the program there through run_tervin,
// and compares exit status, standard output and the names of the files left behind, mostly as
// exact text. The expected output is glued together from shared pieces in the order the program
// prints them: BANNER, then reading(), then READ_SIEVE, then the message under test. Errors found
// while options are parsed come before the banner and leave no log, so those tests compare
// directly. Errors found later go through expect_logged_error, which also checks the log and that
// the sieve file is unchanged. SIEVE and READ_SIEVE describe the same data and have to change
// together.
const std::string BANNER = std::string(PROGRAM_NAME_VERSION) + " -- A sieve for the Quillon projects.\n";

// Compared byte for byte, so every change to the help text has to be made here too. The OpenCL
// lines depend on TERVIN_OPENCL as seen by this test, which must therefore be built with the same
// setting as the program it runs.
const std::string USAGE =
    "Usage: tervin [OPTION ...]\n"
    " -d --delete K         Delete the sequence K*5^n+/-1 from `tvndata.txt'.\n"
    " -g --newpgen K N0 N1  Generate a NewPGen file for K*5^n+/-1 with N0 <= n < N1.\n"
    " -a --abc K N0 N1      Generate an ABC file for K*5^n+/-1 with N0 <= n < N1.\n"
    " -i --input FILE       Read sieve from FILE instead of `tvndata.txt'.\n"
    " -p --pmin P0          Sieve for factors p in the range P0 <= p <= P1 instead\n"
    " -P --pmax P1           of reading ranges from work file `tvnwork.txt'.\n"
    " -f --factors FILE     Append found factors to FILE instead of factors.txt.\n"
    " -u --uid STRING       Append -STRING to base of per-process file names.\n"
    " -c --cache            Save Legendre symbol tables to `tvncache.bin'.\n"
    " -C --cache-file FILE  Load (or save) Legendre symbol tables from (or to) FILE.\n"
    "    --amd              Use CMOV optimisations. (Default for AMDs if supported).\n"
    "    --intel            Don't use CMOV optimisations. (Default for Intels).\n"
    "    --sse2             Use SSE2 vector optimisations. (Default if supported).\n"
    "    --no-sse2          Don't use SSE2 vector optimisations.\n"
    "    --avx2             Use AVX2 vector optimisations. (Default if supported).\n"
    "    --no-avx2          Don't use AVX2 vector optimisations.\n"
    "    --avx512           Use AVX-512 IFMA optimisations. (Default if supported).\n"
    "    --no-avx512        Don't use AVX-512 IFMA optimisations.\n"
    "    --portable         Use the exact integer arithmetic of every processor.\n"
    " -l --L1-cache SIZE    Assume L1 data cache is SIZE Kb.\n"
    " -L --L2-cache SIZE    Assume L2 cache is SIZE Kb.\n"
    " -B --baby METHOD      Use METHOD for baby step mulmods.\n"
    " -G --giant METHOD     Use METHOD for giant step mulmods.\n"
    "    --ladder METHOD    Use METHOD for ladder mulmods.\n"
    " -H --hashtable SIZE   Force use of a SIZE Kb hashtable.\n"
    " -Q --subseq Q         Force sieving k*5^n+c as subsequences (k*5^d)*(5^Q)^m+c.\n"
    " -D --duplicates FILE  Append duplicate factors to FILE.\n"
    " -S --save TIME        Write checkpoint every TIME seconds. (default 300).\n"
    " -t --threads N        Search with N threads, 0 = one per processor. (default 1).\n"
    " -z --lower-priority   Run at low priority. (-zz lower).\n"
    " -Z --raise-priority   Run at high priority. (-ZZ higher).\n"
    " -A --affinity N       Set affinity to CPU number N.\n"
    " -q --quiet            Don't print found factors.\n"
    " -v --verbose          Print some extra messages. -vv prints more.\n"
    " -h --help             Print this help.\n"
    "    --version          Print the version and build line.\n"
#ifdef TERVIN_OPENCL
    "    --opencl[=P:D]     Search on OpenCL device D of platform P (default: the first GPU).\n"
    "    --list-devices     List the OpenCL platforms and devices with their numbers.\n"
    "    --opencl-batch N   Search N primes per device launch instead of timing it.\n"
    "    --opencl-group N   Use work-groups of N items instead of timing it.\n"
#endif
    "\n"
    "Without arguments (normal usage), read sieve from `tvndata.txt', read ranges\n"
    "A,B from `tvnwork.txt', sieve for factors p in the range A*10^9 <= p <= B*10^9.\n";

// Four sequences, two of them with k = 1234 (the +1 one listed first).
const std::string SIEVE =
    "ABCD 1234*5^$a+1 [10]\n"
    "10\n"
    "10\n"
    "ABCD 4*5^$a-1 [7]\n"
    "1\n"
    "ABCD 1234*5^$a-1 [5]\n"
    "ABCD 4*5^$a+1 [2]\n";

// The default is the file the program reads when no -i is given. The text ends in a newline so
// that it can be joined directly with the pieces before and after it.
std::string reading(const std::string &name = "tvndata.txt") { return "Reading `" + name + "' ...\n"; }

// Expected on standard output after an unhandled argument. The hint that follows an option the
// parser rejects goes to the error stream and is compared separately.
const std::string TRY_HELP_LINE = "Try `tervin -h' for more information.\n";

// The bracketed number in a header is the first n and each line below adds to the previous n. So
// SIEVE holds n = 10, 20, 30 for 1234*5^n+1, n = 7, 8 for 4*5^n-1, n = 5 for 1234*5^n-1 and n = 2
// for 4*5^n+1, which makes 7 terms in 4 sequences.
const std::string READ_SIEVE = "Read 7 terms for 4 sequences from ABCD format file `tvndata.txt'.\n";


using files = std::vector<std::string>;

TEST(Cli, HelpPrintsBannerAndUsageOnly)
{
  // The third command line combines several things that each end a run with status 1 when -h is
  // absent: Q=45, -g with -a, -c with -C, and a stray argument. Help has to win over all of them.
  // Only the first element names its type, because the element type of the braced range is deduced
  // from it.
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"},
                                        {"--help"},
                                        {"-Q", "45", "-g", "1", "-a", "2", "-c", "-C", "x", "-A", "0", "-h", "extra"}}) {
    temp_dir dir;
    run_result r = run_tervin(dir, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, BANNER + USAGE) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.list(), files{}) << "no log file before the log name is set";
  }
}

TEST(Cli, VerboseAddsTheBuildLineAfterTheBanner)
{
  // The build line varies with date and compiler, so only its first nine characters are compared,
  // and the usage text is matched from the end of the output. The ASSERT on the banner stops the
  // test before substr could be given a start beyond the end of a shorter output.
  temp_dir dir;
  run_result r = run_tervin(dir, {"-v", "-h"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.substr(0, BANNER.size()), BANNER);
  EXPECT_EQ(r.out.substr(BANNER.size(), 9), "Built on ");
  EXPECT_EQ(r.out.substr(r.out.size() - USAGE.size()), USAGE);
}

// --version stops after the build line, before any file is read or the log
// name exists; next to -h it adds the build line as -v does.
TEST(Cli, VersionPrintsTheBannerAndTheBuildLineOnly)
{
  // The compiler names itself; a build configured from a git checkout adds
  // the revision, the SIMDe test build says that it is one.
  const std::regex build_line("Built on [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} with (gcc|clang) [^\n]+\\.\n"
                              "(Source revision [0-9a-f]+\\.\n)?"
#ifdef TERVIN_SIMDE
                              "AVX-512 code path on SIMDe's portable intrinsics: a test build\\.\n"
#endif
  );
  // The option --vers is accepted as an abbreviation because it fits only --version, while --ver
  // would fit --verbose as well and is rejected in a later test.
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"--vers", "-q"}, {"-v", "--version"}}) {
    temp_dir dir;
    // Reading this file would produce an error, so a clean exit shows that the run stopped before
    // the sieve reader.
    dir.write("tvndata.txt", "not a sieve file\n");
    run_result r = run_tervin(dir, args);
    EXPECT_EQ(r.status, 0) << args[0];
    ASSERT_EQ(r.out.substr(0, BANNER.size()), BANNER) << args[0];
    // regex_match has to cover all the text after the banner, so usage text or any other output
    // behind the build line fails the test.
    EXPECT_TRUE(std::regex_match(r.out.substr(BANNER.size()), build_line)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.list(), files{"tvndata.txt"}) << args[0];
  }
  temp_dir dir;
  run_result r = run_tervin(dir, {"--version", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(BANNER.size(), 9), "Built on ");
  EXPECT_EQ(r.out.substr(r.out.size() - USAGE.size()), USAGE);
}

// Bad option arguments end the run before the banner and are not logged.
TEST(Cli, OptionArgumentErrors)
{
  // The messages leave out the "ERROR: " prefix, which the loop adds. Several rows sit just past a
  // limit: 18446744073709551616 is 2^64, one more than 64 bits hold, 4294967296 is 2^32, and 65 is
  // one above the 64 Kb allowed for a hashtable. The exponent in 1e4294967296 would wrap to 0 in
  // 32 bits and turn the value into 1, so it must be refused instead. The row with -h first shows
  // that a bad argument is reported even when help was already asked for.
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-p", "1e20"}, "-p 1e20: argument is out of range."},
      {{"-p", "5e3x"}, "-p 5e3x: argument is malformed."},
      {{"--pmin", "5e3x"}, "--pmin 5e3x: argument is malformed."},
      {{"--pmax=1e20"}, "--pmax 1e20: argument is out of range."},
      {{"-P", "18446744073709551616"}, "-P 18446744073709551616: argument is out of range."},
      {{"-P", "1e4294967296"}, "-P 1e4294967296: argument is out of range."},
      {{"-P", "2x"}, "-P 2x: argument is malformed."},
      {{"-Px5"}, "-P x5: argument is malformed."},
      {{"-p", "e-1"}, "-p e-1: argument is malformed."},  // not the 0 of "from the file's depth"
      {{"-p", ""}, "-p : argument is malformed."},
      {{"-P", "2e-1"}, "-P 2e-1: argument is malformed."},
      {{"-P", "2e+"}, "-P 2e+: argument is malformed."},
      {{"-h", "-p", "1e20"}, "-p 1e20: argument is out of range."},
      {{"-H", "2097153"}, "-H 2097153: argument is out of range: a forced hashtable is at most 64 Kb."},
      {{"-H", "65"}, "-H 65: argument is out of range: a forced hashtable is at most 64 Kb."},
      {{"-S", "-2"}, "-S -2: argument is out of range."},
      {{"-g", "8094", "abc", "1400"}, "`-g --newpgen K N0 N1': N0 `abc' is malformed."},
      {{"--abc", "8094", "10", "0x"}, "`-a --abc K N0 N1': N1 `0x' is malformed."},
      {{"-a", "8094", "10", "4294967296"}, "`-a --abc K N0 N1': N1 `4294967296' is out of range."},
      {{"--hashtable", "4294967296"}, "--hashtable 4294967296: argument is out of range."},
      {{"-l", "2147483649"}, "-l 2147483649: argument is out of range."},
      {{"--L2-cache", "-1"}, "--L2-cache -1: argument is out of range."},
      {{"-S", "abc", "-Q", "xyz"}, "-S abc: argument is malformed."},  // the first bad one is named
      {{"-A", "x"}, "-A x: argument is malformed."},
      // Before the sieve file is read or a table built.
      {{"-u", "a/b", "-p", "10000", "-P", "20000"}, "-u a/b: argument may not hold a `/'."},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    run_result r = run_tervin(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    // Comparing the whole output, without BANNER in front, is what proves that the error came
    // before the banner. A long option given as --pmax=1e20 is reported with a space in place of
    // the equals sign.
    EXPECT_EQ(r.out, "ERROR: " + c.message + "\n");
    EXPECT_EQ(dir.list(), files{}) << c.message;
  }
}

// The parser's own diagnostic, naming the option, then a pointer to -h, both
// on the error stream.
TEST(Cli, OptionsTheParserRejectsEndWithStatusOne)
{
  // The leading newline makes the comparison require that the parser's diagnostic ends its own
  // line before the hint begins.
  const std::string TRY = "\nTry `tervin -h' for more information.\n";
  struct {
    std::vector<std::string> args;
    std::string named;  // what the diagnostic names
  } cases[] = {
      {{"-x"}, "x"},
      {{"--bogus"}, "--bogus"},
      {{"-p"}, "p"},                  // missing argument
      {{"-q", "--input"}, "--input"},  // missing argument of a long option
      {{"-1"}, "1"},                  // long-only options have no letter
      {{"--ver"}, "--ver"},           // --verbose or --version
      {{"--version=yes"}, "--version"},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    run_result r = run_tervin(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    // Strictly greater, so that there is some diagnostic besides the hint. It also keeps the
    // subtractions below from wrapping around when the error stream is shorter than the hint.
    ASSERT_GT(r.err.size(), TRY.size()) << c.args[0];
    EXPECT_EQ(r.err.substr(r.err.size() - TRY.size()), TRY) << c.args[0];
    // The exact wording belongs to the option parser, so only the name of the option is looked
    // for. The hint is cut off first, so a match can come only from the diagnostic.
    EXPECT_NE(r.err.substr(0, r.err.size() - TRY.size()).find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(dir.list(), files{}) << c.args[0];
  }
}

// The text in out has to end in a newline, and its last line has to be one that the program also
// logs, because expect_logged_error cuts that line out and looks for it at the end of the log.
struct error_case {
  std::vector<std::string> args;
  std::string out;  // everything printed
};

// Runs one case on the given sieve and checks status 1, the full output, the log and the sieve
// file. The last line is found by searching backwards for the newline before the final one. If the
// text is a single line, rfind gives npos, and npos + 1 is 0, so the whole text is taken.
void expect_logged_error(const error_case &c, const std::string &sieve = SIEVE)
{
  temp_dir dir;
  dir.write("tvndata.txt", sieve);
  run_result r = run_tervin(dir, c.args);
  EXPECT_EQ(r.status, 1) << c.out;
  EXPECT_EQ(r.out, c.out);
  // The last line is the error, which also lands in the log with a timestamp.
  std::string error = c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1);
  std::string log = dir.read("tervin.log");
  EXPECT_GE(log.size(), error.size()) << c.out;
  // Only the tail is compared, since the timestamp before it changes from run to run. The
  // EXPECT_GE above does not stop the test, so min keeps the start position from wrapping when the
  // log is too short.
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), error.size())), error);
  // Some of these cases ask for a delete, and a run that ends in an error must not have rewritten
  // its input.
  EXPECT_EQ(dir.read("tvndata.txt"), sieve);
}

TEST(Cli, RunSequenceErrors)
{
  // The expected text also fixes the order of the checks: most rows stop right after the banner,
  // while the rows for K=99 fail only after the sieve was read. Q=45 leaves 15 when divided by 30,
  // and Q=150 is a multiple of 30 but does not divide 720. With N1 not given it is reported as
  // 4294967295, so an N0 of that same value fails the strict N0 < N1.
  error_case cases[] = {
      {{"-Q", "45"}, BANNER + "ERROR: Subsequence base exponent Q=45 is not a multiple of 30.\n"},
      {{"--subseq=150"}, BANNER + "ERROR: Subsequence base exponent Q=150 is not a divisor of 720.\n"},
      {{"-c", "-C", "x.bin"}, BANNER + "ERROR: -c --cache and -C --cache-file switches are mutually exclusive.\n"},
      {{"-g", "4", "-a", "4"}, BANNER + "ERROR: Switches -g and -a are mutually exclusive.\n"},
      {{"-g", "0", "10", "20"}, BANNER + "ERROR: Unhandled argument 10.\n" + TRY_HELP_LINE},
      {{"-a", "1234", "10", "20", "30"}, BANNER + "ERROR: Unhandled argument 30.\n" + TRY_HELP_LINE},
      {{"stray", "-d", "4"}, BANNER + "ERROR: Unhandled argument stray.\n" + TRY_HELP_LINE},
      {{"-P", "1e6", "extra"}, BANNER + "ERROR: Unhandled argument extra.\n" + TRY_HELP_LINE},
      {{"-a", "1234", "31", "15"}, BANNER + "ERROR: `-a --abc K N0 N1' must satisfy N0 < N1; here N0=31 and N1=15.\n"},
      {{"-g", "1234", "4294967295"},
       BANNER + "ERROR: `-g --newpgen K N0 N1' must satisfy N0 < N1; here N0=4294967295 and N1=4294967295.\n"},
      {{"-g", "1234", "-i", "none.txt"}, BANNER + reading("none.txt") +
                                                       "ERROR: Failed to open input file `none.txt': No such file or directory.\n"
                                                       "Name the sieve file with `-i FILE' (without it, `tvndata.txt' in "
                                                       "this folder is read).\n"},
      {{"-g", "99"}, BANNER + reading() + READ_SIEVE + "ERROR: 99*5^n+/-1 not found in tvndata.txt.\n"},
      {{"-d", "99"}, BANNER + reading() + READ_SIEVE + "ERROR: 99*5^n+/-1 not found in tvndata.txt.\n"},
  };
  for (const auto &c : cases)
    expect_logged_error(c);
}

TEST(Cli, QValuesThatDivide720AreAccepted)
{
  // Values such as 90 pass both tests, being 3 times 30 and an eighth of 720, and 0 is accepted as
  // well. The export with -a gives each run a quick end once the check of Q is passed.
  for (const char *q : {"0", "30", "90", "720"}) {
    temp_dir dir;
    dir.write("tvndata.txt", SIEVE);
    run_result r = run_tervin(dir, {"-Q", q, "-a", "4"});
    EXPECT_EQ(r.status, 0) << q;
  }
}

// A range out of order or too large ends the run before the sieve file is
// read; one that starts too low for the file's multipliers ends it once the
// file is read, before any table is built. The message gives the values,
// and where P0 came from when the file's depth gave it.
TEST(Cli, CommandLineRangeMustBeOrderedAndBelow2To62)
{
  // The lower bound is not part of this shared text because the messages differ: before the sieve
  // file is read they say P0 < P1, afterwards they also name the bound that P0 has to exceed.
  const std::string RULE = "ERROR: `-p --pmin P0' and `-P --pmax P1' must satisfy ";
  const std::string READ_ONE = "Read 1 term for 1 sequence from ABCD format file `tvndata.txt'.\n";
  // Both comparisons are strict, so rows use equal values: 26E9 against 26e9, and
  // 4611686018427387904, which is 2^62 itself. The lower bound is 720 or the largest k if that is
  // greater, so P0=720 fails for k=4 and P0=1234 fails for SIEVE, whose largest k is 1234. Rows
  // whose output lacks reading() must fail before the sieve file is opened.
  struct {
    std::string sieve;
    std::vector<std::string> args;
    std::string out;  // everything printed
  } cases[] = {
      {SIEVE, {"-p", "1e6"},
       BANNER + RULE + "P0 < P1 < 2^62; here P0=1000000 and no P1.\nThe end of the range, `-P --pmax P1', is missing.\n"},
      {SIEVE, {"-p", "26E9", "-P", "26e9"}, BANNER + RULE + "P0 < P1 < 2^62; here P0=26000000000 and P1=26000000000.\n"},
      {SIEVE, {"-p", "1e6", "-P", "4611686018427387904"},
       BANNER + RULE + "P0 < P1 < 2^62; here P0=1000000 and P1=4611686018427387904.\n"},
      {SIEVE, {"-P", "4611686018427387904"}, BANNER + RULE + "P0 < P1 < 2^62; here P1=4611686018427387904.\n"},
      {"ABCD 4*5^$a-1 [7]\n", {"-p", "720", "-P", "1e6"},
       BANNER + reading() + READ_ONE + RULE + "720 < P0 < P1 < 2^62; here P0=720 and P1=1000000.\n"},
      // The largest k when above 720.
      {SIEVE, {"-p", "1234", "-P", "1e6"},
       BANNER + reading() + READ_SIEVE + RULE + "1234 < P0 < P1 < 2^62; here P0=1234 and P1=1000000.\n"},
      {"ABCD 4*5^$a-1 [7] // Sieved to 2000000\n", {"-P", "1e6"},
       BANNER + reading() + READ_ONE + RULE +
           "720 < P0 < P1 < 2^62; here P0=2000000 (the depth of `tvndata.txt') and P1=1000000.\n"},
      {"ABCD 4*5^$a-1 [7]\n", {"-P", "1e6"},
       BANNER + reading() + READ_ONE + RULE +
           "720 < P0 < P1 < 2^62; here `tvndata.txt' names no depth to start from and `-p --pmin P0' is not given.\n"},
  };
  for (const auto &c : cases) {
    expect_logged_error({c.args, c.out}, c.sieve);
  }
}

TEST(Cli, WithoutAnyArgumentsTheRangesComeFromTheWorkFile)
{
  temp_dir dir;
  dir.write("tvndata.txt", SIEVE);
  // The empty argument list makes the program look for its argument file, and this folder has
  // none, so it goes on to the work file.
  run_result r = run_tervin(dir, {});
  // Found before the tables are built, with a line on what the work file is.
  const std::string missing =
      "ERROR: Failed to open input file `tvnwork.txt': No such file or directory.\n"
      "Without `-p' and `-P' the ranges come from the work file `tvnwork.txt', one line A,B for A*10^9 <= p <= "
      "B*10^9: put the project's work file here, or give a range with `-p P0 -P P1'.\n";
  EXPECT_EQ(r.status, 1);
  // Only the head and the tail of the output are compared, which leaves room for other lines
  // between them. The search for "Split " below is what shows that the run ended before the tables
  // were built.
  EXPECT_EQ(r.out.substr(0, BANNER.size() + reading().size() + READ_SIEVE.size()), BANNER + reading() + READ_SIEVE);
  ASSERT_GE(r.out.size(), missing.size());
  EXPECT_EQ(r.out.substr(r.out.size() - missing.size()), missing);
  EXPECT_EQ(r.out.find("Split "), std::string::npos) << r.out;
}

TEST(Cli, PmaxAloneTakesTheStartFromTheSieveFile)
{
  temp_dir dir;
  // The depth of 1000000 becomes P0, which is above both 720 and k=1234 and so passes the range
  // check. With -P 1000100 the range spans only a hundred numbers, which keeps a real sieving run
  // short.
  dir.write("tvndata.txt", "ABCD 1234*5^$a+1 [10] // Sieved to 1000000\n10\n");
  run_result r = run_tervin(dir, {"-P", "1000100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

TEST(Cli, SieveFileErrorsNameThePhysicalLine)
{
  std::string long_comment = "#" + std::string(299, 'x') + "\n";  // read as 255 + 45 characters
  struct {
    std::string sieve;
    std::string message;
  } cases[] = {
      {"123\nABCD 4*5^$a-1 [10]\n", "Invalid or unrecognised file `tvndata.txt'."},
      {"# sieve\nnot a header\n", "Invalid or unrecognised file `tvndata.txt'."},
      {"# comment\n\n  \nABCD 4*7^$a-1 [10]\n", "Line 4: Invalid base in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [10]\n\n# c\nABCD 4*5^$a+3 [10]\n",
       "Line 4: Not standard form k*b^n+/-1 in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [10]\n2\nhello\n", "Line 3: Malformed line in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [10]\n" + long_comment + "2\n", "Line 3: Malformed line in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [10]\n2\n\n-3\n", "Line 4: Malformed line in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [4294967290]\n5\n1\n", "Line 3: Malformed line in ABCD format file `tvndata.txt'."},
      {"ABCD 4*5^$a-1 [10]\n4294967296\n", "Line 2: Malformed line in ABCD format file `tvndata.txt'."},
  };
  // There is no "Read ... terms" line in the expected text because the error ends the run before
  // the reader reports its totals.
  for (const auto &c : cases) {
    std::string out = BANNER + reading() + "ERROR: " + c.message + "\n";
    expect_logged_error({{"-d", "4"}, out}, c.sieve);
  }
  // A file without a single header is read to its end and reported first.
  expect_logged_error({{"-d", "4"}, BANNER + reading() +
                                        "Read 0 terms for 0 sequences from ABCD format file `tvndata.txt'.\n"
                                        "ERROR: Invalid or unrecognised file `tvndata.txt'.\n"},
                      "# no terms\n\n");
}

// A cache with bytes past its last table is not one this program wrote:
// said once, its tables all built again, and with -C FILE written again, so
// that the next run loads it.
TEST(Cli, CacheFileNotWrittenByThisProgramIsSaidAndWithCWrittenAgain)
{
  temp_dir dir;
  std::ifstream in(source_path("tests/malformed/cache_one_trailing_byte.bin"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unopened file gives an empty string, and damaged.size() - 1 further down would then wrap
  // around.
  ASSERT_FALSE(damaged.empty());
  // These two sequences have to be the ones the stored cache file was made for, since the
  // rewritten cache is compared with that file byte for byte.
  dir.write("tvndata.txt", "ABCD 4*5^$a-1 [10]\n4\n16\nABCD 6*5^$a+1 [3]\n2\n");
  const std::string warning = "WARNING: Cache file `my.bin' has 1 byte past its last table, so it is not one this "
                              "program wrote: none of its tables is used.\n";
  dir.write("my.bin", damaged);
  run_result first = run_tervin(dir, {"-C", "my.bin", "-p", "1000", "-P", "2000", "-q"});
  EXPECT_EQ(first.status, 0) << first.out;
  // Equal first and last positions mean that the warning appears at most once. Both are npos when
  // it is missing, so the next check is needed to show that it appears at all.
  EXPECT_EQ(first.out.find(warning), first.out.rfind(warning)) << first.out;
  EXPECT_NE(first.out.find(warning), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Wrote 2 Legendre symbol lookup tables to version 1 cache file `my.bin'."),
            std::string::npos)
      << first.out;
  // Apart from its trailing byte, the stored file is exactly what the program writes for this
  // sieve. A change to the cache format therefore needs a new stored file as well.
  EXPECT_EQ(dir.read("my.bin"), damaged.substr(0, damaged.size() - 1));
  run_result second = run_tervin(dir, {"-C", "my.bin", "-p", "1000", "-P", "2000", "-q"});
  EXPECT_NE(second.out.find("Loaded Legendre symbol lookup tables for 2 sequences from `my.bin'."),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("WARNING"), std::string::npos) << second.out;
  // Without -c or -C the file is only read, and said so every run.
  dir.write("tvncache.bin", damaged);
  run_result plain = run_tervin(dir, {"-p", "1000", "-P", "2000", "-q"});
  EXPECT_NE(plain.out.find("WARNING: Cache file `tvncache.bin' has 1 byte"), std::string::npos) << plain.out;
  EXPECT_EQ(dir.read("tvncache.bin"), damaged);
}

TEST(Cli, ReadErrorIsReported)
{
  temp_dir dir;
  // A directory can be opened for reading but not read, which leads to the read error instead of
  // the "Failed to open" message. No line has been read by then, hence the 0 in the message.
  std::filesystem::create_directory(dir.file("sub"));
  run_result r = run_tervin(dir, {"-i", "sub", "-d", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + reading("sub") + "ERROR: Line 0: Read error in ABCD format file `sub'.\n");
}

TEST(Cli, ArgumentFileStandsInForAnEmptyCommandLine)
{
  temp_dir dir;
  dir.write("tvndata.txt", SIEVE);
  // The first word takes the place of the program name: its -h is not read.
  dir.write("tervin-command-line.txt", "-h -g 1234\t-p 100e9\r\nsecond line -q\n");
  run_result r = run_tervin(dir, {});
  EXPECT_EQ(r.status, 0);
  // The first line holds five words, separated by spaces and a tab. The first is dropped as the
  // program name, which leaves the 4 that are reported. The carriage return must not stick to
  // 100e9, and the second line must not be read, or its words would raise the count and add
  // unhandled arguments.
  EXPECT_EQ(r.out, "(Read 4 command line arguments from file `tervin-command-line.txt').\n" + BANNER + reading() +
                       READ_SIEVE + "Wrote 3 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'.\n");
  EXPECT_EQ(dir.read("1234.txt"), "100000000000:P:1:5:257\n1234 10\n1234 20\n1234 30\n");
}

TEST(Cli, ArgumentFileIsIgnoredWhenArgumentsAreGiven)
{
  temp_dir dir;
  dir.write("tvndata.txt", SIEVE);
  dir.write("tervin-command-line.txt", "tervin -g 1234 -p 100e9\n");
  // If the file's -g were added to this -a, the run would end with the error that the two exclude
  // each other. The exact output also shows that the line announcing the argument file is not
  // printed.
  run_result r = run_tervin(dir, {"-a", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + reading() + READ_SIEVE + "Wrote 2 terms for sequence 4*5^n-1 to ABC format file `4.txt'.\n");
  EXPECT_EQ(dir.list(), (files{"4.txt", "tervin-command-line.txt", "tvndata.txt"}));
}

// The NewPGen header shows pmin as parsed.
TEST(Cli, PminTakesExponentsAndBaseDetection)
{
  // A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8. In 0x19E9 the E is a digit
  // and not an exponent: 4096 + 2304 + 224 + 9 = 6633. Values below 720 are fine here because an
  // export does not apply the lower bound of a sieving range.
  struct {
    const char *text, *value;
  } cases[] = {{"25e9", "25000000000"}, {"26E9", "26000000000"}, {"0x10", "16"}, {"010", "8"}, {"0x19E9", "6633"}};
  for (const auto &c : cases) {
    temp_dir dir;
    dir.write("tvndata.txt", SIEVE);
    run_result r = run_tervin(dir, {"-g", "4", "-p", c.text});
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_EQ(dir.read("4.txt"), std::string(c.value) + ":M:1:5:258\n4 7\n4 8\n") << c.text;
  }
}

TEST(Cli, ExportWritesTheSelectedTermsOfTheFirstSequenceWithK)
{
  // N0 is included and N1 is not, so 15 to 30 picks only 20 from n = 10, 20, 30. Without N1 the
  // selection runs to the end, and 0x14 is 20, which gives 20 and 30. An empty selection still
  // succeeds and writes just the header. When two sequences share k, the one listed first is
  // exported, whichever sign it has. With both -d and -a given, only the export takes place.
  struct {
    std::vector<std::string> args;
    std::string sieve, file, report;
  } cases[] = {
      {{"-g", "1234", "15", "30"}, SIEVE, "0:P:1:5:257\n1234 20\n",
       "Wrote 1 term for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"--abc", "1234", "15", "30"}, SIEVE, "ABC 1234*5^$a+1\n20\n",
       "Wrote 1 term for sequence 1234*5^n+1 to ABC format file `1234.txt'."},
      {{"-a", "1234", "31", "40"}, SIEVE, "ABC 1234*5^$a+1\n",
       "Wrote 0 terms for sequence 1234*5^n+1 to ABC format file `1234.txt'."},
      {{"-g", "1234", "0x14"}, SIEVE, "0:P:1:5:257\n1234 20\n1234 30\n",
       "Wrote 2 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"-g", "1234"}, "ABCD 1234*5^$a-1 [5] // Sieved to 900\n7\nABCD 1234*5^$a+1 [1]\n",
       "900:M:1:5:258\n1234 5\n1234 12\n",
       "Wrote 2 terms for sequence 1234*5^n-1 to NewPGen format file `1234.txt'."},
      {{"-d", "4", "-a", "4"}, SIEVE, "ABC 4*5^$a-1\n7\n8\n",
       "Wrote 2 terms for sequence 4*5^n-1 to ABC format file `4.txt'."},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    dir.write("tvndata.txt", c.sieve);
    // The output file is named after K, so every row has to have K as its second argument. The old
    // content shows that the export replaces the file and does not append to it.
    dir.write(c.args[1] + ".txt", "old content that the export replaces\n");
    run_result r = run_tervin(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.report;
    // The totals follow from the sieve used: 7 terms in 4 sequences for SIEVE, and 3 in 2 for the
    // only other one, with n = 5 and 12 for the minus sequence and n = 1 for the plus sequence.
    std::string read = "Read " + std::to_string(c.sieve == SIEVE ? 7 : 3) + " terms for " +
                       std::to_string(c.sieve == SIEVE ? 4 : 2) + " sequences from ABCD format file `tvndata.txt'.\n";
    EXPECT_EQ(r.out, BANNER + reading() + read + c.report + "\n");
    EXPECT_EQ(dir.read(c.args[1] + ".txt"), c.file) << c.report;
    EXPECT_EQ(dir.read("tvndata.txt"), c.sieve) << "an export never deletes";
    EXPECT_EQ(dir.list(), (files{c.args[1] + ".txt", "tvndata.txt"}));
  }
}

TEST(Cli, DeleteRewritesTheSieveFileWithoutK)
{
  temp_dir dir;
  dir.write("tvndata.txt",
            "# from the project\r\n"
            "ABCD 4*5^$a-1 [7] // Sieved to 5000 with someone\r\n"
            "1\r\n"
            "\r\n"
            "ABCD 1234*5^$a+1 [10] // Sieved to 6000\r\n"
            "10\r\n"
            "0\r\n"
            "ABCD 4*5^$a+1 [2]\r\n"
            "ABCD 6*5^$a-1 [0]\r\n");
  run_result r = run_tervin(dir, {"--delete", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + reading() +
                       "WARNING: --pmin=5000 from command line overrides pmin=6000 from `tvndata.txt'\n"
                       "Read 7 terms for 4 sequences from ABCD format file `tvndata.txt'.\n"
                       "Removed all 2 terms for sequence 4*5^n-1 from the sieve.\n"
                       "Removed all 1 terms for sequence 4*5^n+1 from the sieve.\n"
                       "Wrote 4 terms for 2 sequences to ABCD format file `tvndata.txt'.\n");
  // The file is written anew from the data in memory: comments, blank lines and carriage returns
  // are gone, while the step of 0 is kept. The depth stands only on the first remaining header,
  // and it is the 5000 of the deleted first sequence, not the 6000 that stood here before.
  EXPECT_EQ(dir.read("tvndata.txt"),
            "ABCD 1234*5^$a+1 [10] // Sieved to 5000 with kolmar\n"
            "10\n"
            "0\n"
            "ABCD 6*5^$a-1 [0]\n");
  // The warning about the two depths went to the log, which is why a successful delete leaves
  // tervin.log here. The next test gets no warning and expects no log.
  EXPECT_EQ(dir.list(), (files{"tervin.log", "tvndata.txt"}));
}

TEST(Cli, DeleteWritesTheCommandLineDepth)
{
  temp_dir dir;
  dir.write("tvndata.txt", SIEVE);
  // SIEVE names no depth, so the one in the rewritten file can come only from -p. A delete accepts
  // -p without -P, which a sieving run does not.
  run_result r = run_tervin(dir, {"-d", "1234", "-p", "1e9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + reading() + READ_SIEVE +
                       "Removed all 3 terms for sequence 1234*5^n+1 from the sieve.\n"
                       "Removed all 1 terms for sequence 1234*5^n-1 from the sieve.\n"
                       "Wrote 3 terms for 2 sequences to ABCD format file `tvndata.txt'.\n");
  EXPECT_EQ(dir.read("tvndata.txt"), "ABCD 4*5^$a-1 [7] // Sieved to 1000000000 with kolmar\n1\nABCD 4*5^$a+1 [2]\n");
  EXPECT_EQ(dir.list(), files{"tvndata.txt"});
}

// A K the file does not hold: an error like the export's, and the file is
// not rewritten at all (the same inode and time, no temporary).
TEST(Cli, DeleteOfAMissingKLeavesTheSieveFileUntouched)
{
  temp_dir dir;
  dir.write("tvndata.txt", SIEVE);
  // Comparing the content alone would not notice a rewrite with the same bytes. A new file moved
  // into place would change the inode, and writing in place would change the modification time, so
  // both are checked, down to the nanosecond.
  struct stat before, after;
  ASSERT_EQ(stat(dir.file("tvndata.txt").c_str(), &before), 0);
  run_result r = run_tervin(dir, {"-d", "8", "-p", "1e9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + reading() + READ_SIEVE + "ERROR: 8*5^n+/-1 not found in tvndata.txt.\n");
  ASSERT_EQ(stat(dir.file("tvndata.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(dir.read("tvndata.txt"), SIEVE);
  EXPECT_EQ(dir.list(), (files{"tervin.log", "tvndata.txt"}));
}

TEST(Cli, DeleteThatCannotWriteLeavesTheSieveFileIntact)
{
  temp_dir dir;
  // The sequence for k=6 stays after the delete, and its 3000 lines of two bytes each make the new
  // file over 6000 bytes long, more than the 4096 passed to run_tervin below. The total is 2 terms
  // for k=4 and 3001 for k=6, which gives the 3003 in the expected output.
  std::string sieve = "ABCD 4*5^$a-1 [7]\n1\nABCD 6*5^$a+1 [1]\n";
  for (int i = 0; i < 3000; i++)
    sieve += "2\n";
  dir.write("tvndata.txt", sieve);
  run_result r = run_tervin(dir, {"-d", "4"}, 4096);
  EXPECT_EQ(r.status, 1);
  // No "Removed" or "Wrote" line may appear, because the new file never came into place. The
  // failure shows up when the file is closed, so the program has to check the result of closing
  // before it replaces the old sieve.
  EXPECT_EQ(r.out, BANNER + reading() +
                       "Read 3003 terms for 2 sequences from ABCD format file `tvndata.txt'.\n"
                       "WARNING: Problem closing file `tvndata.txt': File too large.\n");
  EXPECT_EQ(dir.read("tvndata.txt"), sieve);
  EXPECT_EQ(dir.list(), (files{"tervin.log", "tvndata.txt"})) << "the temporary file is removed";
}

}  // namespace
