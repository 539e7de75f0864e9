// The option loop in-process: what each option stores, the 64-bit bounds
// with decimal exponents, -H rounding, and the argument file. The messages
// of rejected arguments are checked end to end in cli_test.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run/options.h"
#include "test_util.h"

namespace {

// Parses `args` (after a program name) into fresh settings.
struct parsed {
  std::vector<std::string> words;
  std::vector<char *> argv;
  run_config opts;
  option_error err;
  int result = -1;

  explicit parsed(std::vector<std::string> args) : words(std::move(args))
  {
    words.insert(words.begin(), "tervin");
    for (auto &w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    result = parse_options((int)words.size(), argv.data(), opts, err);
  }
  std::string positional(int i) const { return argv[optind + i]; }
};

TEST(Options, BoundsTakeBaseDetectionAndDecimalExponents)
{
  struct {
    const char *text;
    uint64_t value;
  } cases[] = {
      {"25e9", 25000000000ull},
      {"26E9", 26000000000ull},
      {"0x10", 16},
      {"010", 8},
      {"0x19E9", 6633},  // E is a hex digit here, not an exponent
      {"7e0", 7},
      {"18446744073709551615", UINT64_MAX},
      {"1844674407370955161e1", 18446744073709551610ull},
      {"0", 0},
      {"0e4294967295", 0},  // a zero mantissa needs no multiplications
  };
  for (const auto &c : cases) {
    // With -h only the numbers themselves are checked, not the range.
    parsed p({"-p", c.text, "--pmax", c.text, "-h"});
    EXPECT_EQ(p.result, 0) << c.text;
    EXPECT_EQ(p.opts.pmin, c.value) << c.text;
    EXPECT_EQ(p.opts.pmax, c.value) << c.text;
  }
}

TEST(Options, HashtableSizeRoundsUpToAPowerOfTwoOfAtLeastOneKb)
{
  struct {
    const char *kb;
    uint32_t bytes;
  } cases[] = {{"0", 1024}, {"1", 1024}, {"3", 4096}, {"1024", 1048576}, {"1025", 2097152}, {"2097152", 2147483648u}};
  for (const auto &c : cases) {
    parsed p({"-H", c.kb});
    EXPECT_EQ(p.opts.hashtable_size, c.bytes) << c.kb;
  }
}

TEST(Options, EveryOptionStoresItsSetting)
{
  parsed p({"-d", "12", "--newpgen", "0x20", "-i", "in.txt", "-f", "f.txt", "-u", "x", "-c", "--no-sse2", "--amd",
            "-l", "32", "--L2-cache=512", "-B", "b", "-G", "g", "--ladder", "l", "-Q", "60", "-D", "dup.txt", "-S",
            "010", "-zzZ", "-qvv", "-h"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.opts.delete_k, 12u);
  EXPECT_EQ(p.opts.export_k, 32u);
  EXPECT_TRUE(p.opts.newpgen);
  EXPECT_FALSE(p.opts.abc);
  EXPECT_STREQ(p.opts.input_file, "in.txt");
  EXPECT_STREQ(p.opts.factors_file, "f.txt");
  EXPECT_STREQ(p.opts.uid, "x");
  EXPECT_TRUE(p.opts.cache_flag);
  EXPECT_FALSE(p.opts.cache_file_given);
  EXPECT_EQ(p.opts.paths.given[PATH_OPTION_SSE2], -1);
  EXPECT_EQ(p.opts.paths.given[PATH_OPTION_CMOV], 1);
  EXPECT_EQ(p.opts.l1_option, 32u);
  EXPECT_EQ(p.opts.l2_option, 512u);
  EXPECT_STREQ(p.opts.baby_method, "b");
  EXPECT_STREQ(p.opts.giant_method, "g");
  EXPECT_STREQ(p.opts.ladder_method, "l");
  EXPECT_EQ(p.opts.subseq_Q, 60u);
  EXPECT_STREQ(p.opts.duplicates_file, "dup.txt");
  EXPECT_EQ(p.opts.save_interval, 8u);
  EXPECT_EQ(p.opts.priority_level, -1);
  EXPECT_EQ(p.opts.quiet, 1);
  EXPECT_EQ(p.opts.verbose, 2);
  EXPECT_TRUE(p.opts.help);
}

TEST(Options, NthreadsIsAnotherNameForThreads)
{
  for (auto args : std::vector<std::vector<std::string>>{{"--nthreads", "3"}, {"--nthreads=3"}, {"-t", "3"}}) {
    parsed p(args);
    EXPECT_EQ(p.result, 0) << args[0];
    EXPECT_EQ(p.opts.threads, 3) << args[0];
  }
}

TEST(Options, LaterOptionsOverwriteEarlierOnes)
{
  parsed p({"--sse2", "--no-sse2", "--intel", "--amd", "--intel", "-a", "4", "-g", "6", "-zz", "-p", "1", "-p", "2"});
  EXPECT_EQ(p.opts.paths.given[PATH_OPTION_SSE2], -1);
  EXPECT_EQ(p.opts.paths.given[PATH_OPTION_CMOV], -1);
  EXPECT_EQ(p.opts.export_k, 6u);  // one K shared by -g and -a
  EXPECT_TRUE(p.opts.newpgen && p.opts.abc);
  EXPECT_EQ(p.opts.priority_level, -2);
  EXPECT_EQ(p.opts.pmin, 2u);
}

TEST(Options, CacheFileNameIsTheSameInEveryForm)
{
  for (auto args : std::vector<std::vector<std::string>>{{"--cache-file=c.bin"}, {"--cache-file", "c.bin"}, {"-Cc.bin"}}) {
    parsed p(args);
    EXPECT_STREQ(p.opts.cache_file, "c.bin") << args[0];
    EXPECT_TRUE(p.opts.cache_file_given);
  }
}

// A minus sign is refused on every numeric option, whatever the conversion
// would wrap it to (-S -2 would be a checkpoint every 136 years), and on the
// export's N0 and N1; nothing is stored.
TEST(Options, NegativeNumbersAreOutOfRange)
{
  struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-S", "-2"}, "-S -2: argument is out of range."},
      {{"--save", " -1"}, "--save  -1: argument is out of range."},
      {{"-Q", "-30"}, "-Q -30: argument is out of range."},
      {{"-d", "-4"}, "-d -4: argument is out of range."},
      {{"-g", "-0"}, "-g -0: argument is out of range."},
      {{"-a", "-0x10"}, "-a -0x10: argument is out of range."},
      {{"-p", "-1"}, "-p -1: argument is out of range."},
      {{"-P", "-25e9"}, "-P -25e9: argument is out of range."},
      {{"-l", "-32"}, "-l -32: argument is out of range."},
      {{"-H", "-1"}, "-H -1: argument is out of range."},
      {{"-t", "-1"}, "-t -1: argument is out of range."},
      {{"-A", "-1"}, "-A -1: argument is out of range."},
      {{"--affinity", "-4294967296"}, "--affinity -4294967296: argument is out of range."},
      {{"-g", "4", "--", "-10"}, "`-g --newpgen K N0 N1': N0 `-10' is out of range."},
      {{"-a", "4", "10", "--", "-20"}, "`-a --abc K N0 N1': N1 `-20' is out of range."},
  };
  for (const auto &c : cases) {
    parsed p(c.args);
    EXPECT_EQ(p.result, OPTIONS_BAD_ARGUMENT) << c.args[1];
    EXPECT_STREQ(p.err.message, c.message);
    run_config defaults;
    EXPECT_EQ(p.opts.save_interval, defaults.save_interval);
    EXPECT_EQ(p.opts.subseq_Q, defaults.subseq_Q);
    EXPECT_EQ(p.opts.pmin, defaults.pmin);
    EXPECT_EQ(p.opts.affinity, defaults.affinity);
  }
}

// Every option with a numeric argument: text that is no number, or a
// number followed by anything, is refused with the message -P gives; a
// magnitude past the option's limit is out of range. The short and the long
// form name the option as it was written.
TEST(Options, EveryNumericOptionRefusesMalformedArguments)
{
  struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-d", "abc"}, "-d abc: argument is malformed."},
      {{"--delete", "12x"}, "--delete 12x: argument is malformed."},
      {{"-d", "99999999999"}, "-d 99999999999: argument is out of range."},
      {{"-g", ""}, "-g : argument is malformed."},
      {{"--newpgen", "0x"}, "--newpgen 0x: argument is malformed."},
      {{"-a", "4.5"}, "-a 4.5: argument is malformed."},
      {{"--abc", "4294967296"}, "--abc 4294967296: argument is out of range."},
      {{"-p", "5e3x"}, "-p 5e3x: argument is malformed."},
      {{"-P", "2x"}, "-P 2x: argument is malformed."},
      {{"-l", "16k"}, "-l 16k: argument is malformed."},
      {{"--L2-cache", "big"}, "--L2-cache big: argument is malformed."},
      {{"-H", "1 "}, "-H 1 : argument is malformed."},
      {{"--hashtable", "-"}, "--hashtable -: argument is malformed."},
      {{"-Q", "xyz"}, "-Q xyz: argument is malformed."},
      {{"--subseq", "60a"}, "--subseq 60a: argument is malformed."},
      {{"-Q", "4294967296"}, "-Q 4294967296: argument is out of range."},
      {{"-S", "abc"}, "-S abc: argument is malformed."},
      {{"--save", "5m"}, "--save 5m: argument is malformed."},
      {{"-S", "99999999999"}, "-S 99999999999: argument is out of range."},
      {{"-t", "two"}, "-t two: argument is malformed."},
      {{"--threads", "x1"}, "--threads x1: argument is malformed."},
      {{"-A", "first"}, "-A first: argument is malformed."},
      {{"--affinity", "3,4"}, "--affinity 3,4: argument is malformed."},
      {{"-A", "99999999999999999999"}, "-A 99999999999999999999: argument is out of range."},
  };
  for (const auto &c : cases) {
    parsed p(c.args);
    EXPECT_EQ(p.result, OPTIONS_BAD_ARGUMENT) << c.args[0] << " " << c.args[1];
    EXPECT_STREQ(p.err.message, c.message);
  }
  // The same options with well-formed numbers.
  parsed ok({"-d", "12", "-l", "0x20", "-L", "010", "-H", "3", "-Q", "60", "-S", "0", "-t", "2", "-A", "1"});
  EXPECT_EQ(ok.result, OPTIONS_OK) << ok.err.message;
}

// The uid names the per-process files of this folder: one that names
// another folder, or a name too long for the longest of them, is refused.
TEST(Options, UidMustNameFilesOfThisFolder)
{
  const std::string longest(240, 'u');  // "checkpoint-UID.txt" is 255 bytes
  struct {
    std::vector<std::string> args;
    std::string message;  // "": taken
  } cases[] = {
      {{"-u", "a/b"}, "-u a/b: argument may not hold a `/'."},
      {{"--uid", "/tmp"}, "--uid /tmp: argument may not hold a `/'."},
      {{"-u", longest + "u"}, "-u " + longest.substr(0, 64) + "...: argument is too long."},
      {{"-u", longest}, ""},
      {{"-u", "a.b-c"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    parsed p(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(p.result, OPTIONS_OK) << p.err.message;
      EXPECT_EQ(p.opts.uid, c.args[1]);
    } else {
      EXPECT_EQ(p.result, OPTIONS_BAD_ARGUMENT);
      EXPECT_EQ(p.err.message, c.message);
    }
  }
}

TEST(Options, PositionalArgumentsMoveBehindTheOptions)
{
  parsed p({"-g", "4", "10", "-q", "20"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.positional(0), "10");
  EXPECT_EQ(p.positional(1), "20");
  EXPECT_EQ(optind + 2, (int)p.words.size());
  EXPECT_EQ(p.opts.n0, 10u);
  EXPECT_EQ(p.opts.n1, 20u);
}

// The parser only records -A; main sets the affinity.
TEST(Options, AffinityIsRecordedNotSet)
{
  cpu_set_t before, after;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  struct {
    const char *n;
    long cpu;
  } cases[] = {{"0", 0}, {"32", 32}, {"4294967296", 4294967296l}};
  for (const auto &c : cases) {
    parsed p({"-A", c.n});
    EXPECT_EQ(p.opts.affinity, c.cpu) << c.n;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << c.n;
  }
}

TEST(Options, RejectedOptionsReturnOne)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(parsed({"-x"}).result, 1);
  EXPECT_EQ(parsed({"-q", "--pmin"}).result, 1);
  EXPECT_EQ(parsed({"-1"}).result, 1);  // long-only options have no letter
  EXPECT_EQ(parsed({"--bogus"}).result, 1);
  testing::internal::GetCapturedStderr();
}

// The argument file stands in for the command line; its first word takes
// the place of the program name.
// The vector and its words are kept in the caller's argument_file, which
// frees them.

struct argument_file_case {
  std::string content;
  int argc;  // 1: the file was not used
  std::vector<std::string> argv;
};

TEST(ArgumentFile, FirstLineSuppliesTheWords)
{
  std::vector<std::string> many = {"w"};
  std::string line = "w";
  for (int i = 1; i < 40; i++) {
    std::string word = "a";
    word += std::to_string(i);
    many.push_back(word);
    line += " " + word;
  }
  argument_file_case cases[] = {
      {"tervin -p 100e9 -P 101e9\n", 5, {"tervin", "-p", "100e9", "-P", "101e9"}},
      {" \t-h\t-q \r\n-v\n", 2, {"-h", "-q"}},  // second line ignored
      {"", 1, {}},
      {"  \t\r\n", 1, {}},
      {line + "\n", 40, many},  // the vector grows past 16 and 32 entries
  };
  for (const auto &c : cases) {
    temp_dir dir;
    dir.write("args.txt", c.content);
    std::string path = dir.file("args.txt");
    char prog[] = "tervin";
    char *orig[] = {prog, nullptr};
    int argc = 1;
    char **argv = orig;
    testing::internal::CaptureStdout();
    argument_file kept;
    read_argument_file(&argc, &argv, path.c_str(), kept);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(argc, c.argc) << c.content;
    if (c.argc == 1) {
      EXPECT_EQ(argv, orig);
      EXPECT_EQ(kept.vector, nullptr);
      EXPECT_EQ(kept.line, nullptr);
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_EQ(kept.vector, argv);
    for (int i = 0; i < argc; i++)
      EXPECT_EQ(argv[i], c.argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(out, "(Read " + std::to_string(c.argc - 1) + " command line arguments from file `" + path + "').\n");
    free_argument_file(kept);
  }
}

TEST(ArgumentFile, MissingFileLeavesTheCommandLineAlone)
{
  char prog[] = "tervin";
  char *orig[] = {prog, nullptr};
  int argc = 1;
  char **argv = orig;
  argument_file kept;
  read_argument_file(&argc, &argv, "/nonexistent/tervin-command-line.txt", kept);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(argv, orig);
}

}  // namespace
