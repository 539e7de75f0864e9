// tervin-grid end to end, on a small sieve file written by the test whose
// factors are known by brute force: split's units cover the range exactly,
// check proves results and refuses every kind of bad line, compare agrees
// on smallest factors, merge is idempotent and proves before it writes,
// renew removes exactly the factored terms and moves the depth only across
// contiguous done ranges; and, on a trace of the system calls, every file's
// data is on disk before the record or the name that says it is there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/globals.h"
#include "grid_fixture.h"
#include "reference_arith.h"
#include "test_util.h"

namespace {

using namespace grid_fixture;

// Each row runs split with --lines, which prints one "NAME P0 P1" line per unit. The loop then
// walks those lines and demands that each unit starts one past the end of the unit before it.
TEST(GridSplit, UnitsCoverTheRangeWithoutGapOrOverlap)
{
  // The unit counts follow from the size of the range. 1001..30000 holds 29000 numbers, so size
  // 1000 gives 29 units. 1001..30001 holds one more, which would make a 30th unit with P0 = P1, so
  // that number goes to the 29th unit instead.
  struct row {
    std::vector<std::string> args;
    uint64_t p0, p1;
    size_t units;
  } rows[] = {
      {{"-p", "1001", "-P", "30000", "-n", "7"}, 1001, 30000, 7},
      {{"-P", "30000", "-n", "3"}, DEPTH, 30000, 3},  // from the sieve file's depth
      {{"-p", "1001", "-P", "3e4", "-s", "1000"}, 1001, 30000, 29},
      {{"-p", "1001", "-P", "30001", "-s", "1000"}, 1001, 30001, 29},  // a last unit of one number joins
      {{"-p", "1001", "-P", "1002", "-s", "1000"}, 1001, 1002, 1},
      {{"-p", "1001", "-P", "1006", "-n", "3"}, 1001, 1006, 3},
  };
  for (const row &w : rows) {
    std::vector<std::string> args = {"split", "--lines"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    // A fresh folder for each row. No row passes -i, so split takes the tvndata.txt that grid_dir
    // writes, and the row without -p reads its start from the depth note in that file.
    grid_dir dir;
    run_result r = grid(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string name;
    uint64_t a, b, next = w.p0;
    size_t units = 0;
    // `next` is the start the coming unit must have. Comparing it with `a` catches a gap (a larger
    // than next) as well as an overlap (a smaller than next).
    while (in >> name >> a >> b) {
      EXPECT_EQ(a, next);
      EXPECT_LT(a, b);  // the program needs P0 < P1
      EXPECT_EQ(name, "tvn_" + std::to_string(a) + "_" + std::to_string(b));
      next = b + 1;
      units++;
    }
    // After the loop `next` is one past the last unit's end, so this shows that the cover stops
    // exactly at p1. With no output at all it would still be p0, and the check fails.
    EXPECT_EQ(next, w.p1 + 1);
    EXPECT_EQ(units, w.units);
  }
}

TEST(GridSplit, CreateWorkCommandsCarryTheRangeAndTheEstimate)
{
  grid_dir dir;
  // 1001..3000 holds 2000 numbers, so each of the two units has 1000. At a rate of 1000 per second
  // that is one second, times 2e9 flops gives the estimate 2e+09, and the bound is ten times that,
  // 2e+10.
  run_result r = grid(dir, {"split", "-p", "1001", "-P", "3000", "-n", "2", "--rate", "1000", "--flops", "2e9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "bin/create_work --appname tervin --wu_name tvn_1001_2000 --wu_template templates/tervin_in "
            "--result_template templates/tervin_out --command_line \"-p 1001 -P 2000\" --rsc_fpops_est 2e+09 "
            "--rsc_fpops_bound 2e+10 tvndata.txt\n"
            "bin/create_work --appname tervin --wu_name tvn_2001_3000 --wu_template templates/tervin_in "
            "--result_template templates/tervin_out --command_line \"-p 2001 -P 3000\" --rsc_fpops_est 2e+09 "
            "--rsc_fpops_bound 2e+10 tvndata.txt\n");
  // Written to a new file instead, never over an old one.
  ASSERT_EQ(grid(dir, {"split", "-P", "3000", "-n", "2", "-o", "units.sh"}).status, 0);
  // Without -p the range starts at the depth 1000. 1000..3000 holds 2001 numbers, which two units
  // cannot share evenly, and the first one takes the extra number: 1000..2000.
  EXPECT_TRUE(has(dir.read("units.sh"), "tvn_1000_2000"));
  dir.write("old.sh", "keep\n");
  run_result again = grid(dir, {"split", "-P", "3000", "-n", "2", "-o", "old.sh"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(has(again.err, "`old.sh' exists already")) << again.err;
  EXPECT_EQ(dir.read("old.sh"), "keep\n");
}

// Each row breaks one rule of split's options or its range. The refusal must name the cause on the
// error output and print no command, so a pipe into a shell gets nothing to run.
TEST(GridSplit, RefusesBoundsThatAreNoWholeNumbersAndRangesTheProgramRefuses)
{
  // A bound is judged by its written form: 2.4e9 is refused although its value is whole, while 3e4
  // passes in the test of the units. 4611686018427387904 is 2^62 itself, just past the largest end
  // allowed. 1001..1004 holds four numbers, but three units of at least two numbers need six.
  struct row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"-p", "1001", "-P", "2.4e9", "-n", "2"}, "-P `2.4e9' is not a whole number"},
      {{"-p", "0x1000", "-P", "30000", "-n", "2"}, "-p `0x1000' is not a whole number"},
      {{"-p", "-5", "-P", "30000", "-n", "2"}, "-p `-5' is not a whole number"},
      {{"-p", "1001", "-P", "30000"}, "give either -s SIZE or -n COUNT"},
      {{"-p", "1001", "-n", "2"}, "give the end of the range with -P P1"},
      {{"-p", "700", "-P", "30000", "-n", "2"}, "the range must satisfy 720 < P0 < P1 < 2^62"},
      {{"-p", "3000", "-P", "2000", "-n", "2"}, "the range must satisfy"},
      {{"-p", "1001", "-P", "4611686018427387904", "-n", "2"}, "the range must satisfy"},
      {{"-p", "1001", "-P", "1004", "-n", "3"}, "too short for 3 units"},
      {{"-p", "1001", "-P", "30000", "-s", "1"}, "-s SIZE must be at least 2"},
      {{"-i", "absent.txt", "-P", "30000", "-n", "2"}, "Failed to open input file `absent.txt'"},
      {{"--store", "x", "-P", "30000", "-n", "2"}, "option `--store' does not apply"},
  };
  for (const row &w : rows) {
    std::vector<std::string> args = {"split"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    grid_dir dir;
    run_result r = grid(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "ERROR: ") && has(r.err, w.message)) << r.err;
    // Checked in addition to the status, since units printed before the error was noticed would
    // look like a complete list to whatever reads the output.
    EXPECT_EQ(r.out, "");
  }
}

// --version names the version of the program the tool serves, on the
// standard output, and makes nothing.
TEST(GridTool, VersionPrintsTheProgramsVersion)
{
  grid_dir dir;
  run_result r = grid(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("tervin-grid ") + PROGRAM_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"tvndata.txt"});
}

// The rows also fix which error comes first. Many of them name files that do not exist, yet the
// message must be about the missing or wrong option, so the options have to be judged before any
// file is opened.
TEST(GridTool, EveryCommandRefusesWhatItLacks)
{
  // The name absent_tvn_1001_2000 shows that the range is taken only from a name that begins with
  // tvn_, not from any place inside it.
  struct row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{}, "Usage: tervin-grid COMMAND"},
      {{"sieve"}, "Unknown command `sieve'"},
      {{"check", "tvn_1001_2000_0_r1_0"}, "give the sieve file of the work units with -i SIEVE"},
      {{"check", "-i", "tvndata.txt"}, "no result file given"},
      {{"check", "-i", "tvndata.txt", "absent_tvn_1001_2000"}, "carries no range"},
      {{"check", "-i", "tvndata.txt", "tvn_1001_2000_0_r1_0"}, "Failed to open input file `tvn_1001_2000_0_r1_0'"},
      {{"compare", "a"}, "give the two result files to compare"},
      {{"compare", "-i", "tvndata.txt", "a", "b"}, "option `-i' does not apply"},
      {{"merge", "-i", "tvndata.txt", "tvn_1001_2000_0_r1_0"}, "give the store folder with --store DIR"},
      {{"merge", "--store", ".", "tvn_1001_2000_0_r1_0"}, "give the sieve file of the work units with -i SIEVE"},
      {{"merge", "--store", "absent", "--error", "1"}, "The store folder `absent' does not exist"},
      {{"renew", "-i", "tvndata.txt", "--store", "."}, "give the sieve file (-i SIEVE), the store"},
      {{"renew", "-i", "tvndata.txt", "--store", "absent", "-o", "next.txt"}, "The store folder `absent' does not exist"},
      {{"split", "-P"}, "option `-P' is unknown or lacks its argument"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(testing::PrintToString(w.args));
    grid_dir dir;
    run_result r = grid(dir, w.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, w.message)) << r.err;
    // Nothing is made but the store's log of the error and its lock.
    std::vector<std::string> left = dir.list();
    // In the rows with --store "." the test folder is itself the store, so the log and the lock
    // may turn up beside the sieve file. std::erase does nothing for a name that is not in the
    // list, so the other rows pass through unchanged.
    std::erase(left, "tervin-grid.log");
    std::erase(left, "merge.lock");
    EXPECT_EQ(left, std::vector<std::string>{"tvndata.txt"});
  }
}

// A result named as the client returns it: work unit, replica, suffix.
const char *RESULT = "tvn_1001_30000_1_r1357_0";

// Every bad row but three is the complete true result plus a line or a range that spoils it, so
// one bad line must be enough to refuse a file of otherwise true ones.
TEST(GridCheck, AcceptsTrueResultsAndRefusesEveryBadLine)
{
  const sieve_fixture &f = fixture();
  std::string plain = f.result(1001, 30000);
  auto [twice, ps] = f.twice_factored(1001, 30000);
  // With the fixture's sequences this is 8*5^4-1 = 4999, the one term that is a prime in
  // 1001..30000. It divides itself, so the line "4999 | 8*5^4-1" passes a plain division test and
  // has to be refused by comparing p with the term's value.
  term prime = f.prime_term();
  // A resumed run adds larger factors of terms it found before its
  // checkpoint, and repeats the lines since its last checkpoint.
  std::string resumed = plain + line_of(ps.second, twice) + plain.substr(0, plain.find('\n') + 1);
  // stoull stops at the blank before the bar, so this reads the p of the first line. A result is
  // in increasing p, so it is the smallest one: a range that starts at first_p + 1 leaves out that
  // line, and one that ends at first_p - 1 leaves out every line.
  uint64_t first_p = std::stoull(plain);
  // Each bad line is built to fail one test only. 1009 is a prime in the range and 2*5^7+1 =
  // 156251 is a term of the file, but the division leaves 865. 3 does divide 2*5^2+1 = 51, but the
  // fixture has only exponents that are 0 or 1 modulo 3, so n = 2 is not in the file.
  struct row {
    std::string what, content;
    std::vector<std::string> range;  // -p/-P, or none: from the name
    int status;
    std::string message;
  } rows[] = {
      {"the whole result", plain, {}, 0, "true lines"},
      {"a resumed result", resumed, {}, 0, ""},
      {"an empty result", "", {}, 0, "0 true lines"},
      {"the range given", plain, {"-p", "1001", "-P", "30000"}, 0, ""},
      {"a false line", plain + "1009 | 2*5^7+1\n", {}, 1, "1009 does not divide 2*5^7+1"},
      {"a term not in the file", plain + "3 | 2*5^2+1\n" + line_of(1013, {1234, 1, 0}), {"-p", "3", "-P", "30000"}, 1,
       "2*5^2+1 is not a term of the sieve file"},
      {"a p below the range", plain, {"-p", std::to_string(first_p + 1), "-P", "30000"}, 1, "is outside the range"},
      {"a p above the range", plain, {"-p", "1001", "-P", std::to_string(first_p - 1)}, 1, "is outside the range"},
      {"a malformed line", plain + "1009 | 2*5^7+1 \n", {}, 1, "is not a line \"p | k*5^n+c\""},
      {"a line cut short", plain + "1009 | 2*5^7", {}, 1, "is not a line \"p | k*5^n+c\""},
      {"a p of 2^62", "4611686018427387904 | 2*5^1+1\n", {"-p", "1001", "-P", "4611686018427387903"}, 1,
       "is not below 2^62"},
      {"the term itself", line_of(value_of(prime), prime), {}, 1,
       "itself, not a factor of it"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    grid_dir dir;
    dir.write(RESULT, w.content);
    std::vector<std::string> args = {"check", "-i", "tvndata.txt"};
    args.insert(args.end(), w.range.begin(), w.range.end());
    // The full path is passed here, so the rows without -p and -P also show that the range is read
    // from the last part of the path, whatever folder comes before it.
    args.push_back(dir.file(RESULT));
    run_result r = grid(dir, args);
    EXPECT_EQ(r.status, w.status) << r.err;
    EXPECT_TRUE(has(r.err, w.message)) << r.err;
  }
}

TEST(GridCheck, FactorJustBelowTwoToTheSixtyTwo)
{
  // 2871198786*5^15-1 = 19 * 4611685961271587171, a prime 5.7*10^10 below 2^62.
  temp_dir dir;
  // The term is about 8.8*10^19, past 2^64, so its value does not fit in 64 bits and the division
  // has to be done with residues. Residues of a p this large need 128-bit products.
  dir.write("big.txt", "ABCD 2871198786*5^$a-1 [15]\n");
  const std::string line = "4611685961271587171 | 2871198786*5^15-1\n";
  // The same true line under three names, so that only the range decides. The first range holds
  // the factor, the second ends one below it, and the third ends at 2^62 itself, which is refused
  // as a range before the line matters.
  dir.write("tvn_4611685961000000000_4611685962000000000_0_r1_0", line);
  dir.write("tvn_4611685961000000000_4611685961271587170_0_r1_0", line);
  dir.write("tvn_4611685961000000000_4611686018427387904_0_r1_0", line);
  run_result ok = grid(dir, {"check", "-i", "big.txt", dir.file("tvn_4611685961000000000_4611685962000000000_0_r1_0")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  run_result below = grid(dir, {"check", "-i", "big.txt", "tvn_4611685961000000000_4611685961271587170_0_r1_0"});
  EXPECT_EQ(below.status, 1);
  EXPECT_TRUE(has(below.err, "is outside the range")) << below.err;
  run_result past = grid(dir, {"check", "-i", "big.txt", "tvn_4611685961000000000_4611686018427387904_0_r1_0"});
  EXPECT_EQ(past.status, 1);
  EXPECT_TRUE(has(past.err, "must satisfy P0 <= P1 < 2^62")) << past.err;
}

// The file holds a true result, so only the lack of a range can make check fail: once with neither
// option under a name that gives none, once with -p alone, which is not completed from anywhere.
TEST(GridCheck, NeedsARangeFromTheNameOrTheCommandLine)
{
  grid_dir dir;
  dir.write("factors.txt", fixture().result(1001, 30000));
  run_result r = grid(dir, {"check", "-i", "tvndata.txt", "factors.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "carries no range")) << r.err;
  run_result half = grid(dir, {"check", "-i", "tvndata.txt", "-p", "1001", "factors.txt"});
  EXPECT_EQ(half.status, 1);
  EXPECT_TRUE(has(half.err, "give both -p P0 and -P P1")) << half.err;
}

TEST(GridCompare, AgreesOnSmallestFactorsOnly)
{
  const sieve_fixture &f = fixture();
  std::string plain = f.result(1001, 30000);
  auto [twice, ps] = f.twice_factored(1001, 30000);
  std::string smallest = line_of(ps.first, twice), larger = line_of(ps.second, twice);
  std::string without = plain;
  // result() lists each term once, by its smallest factor in the range, so this line is there
  // exactly once and erasing it takes the term out of the text altogether.
  without.erase(without.find(smallest), smallest.size());
  // Only the smallest factor of each term counts. Adding the larger one to a text that has the
  // smallest changes nothing, but when it stands in for the smallest both files name the same
  // terms and still disagree. compare gets no sieve file, so the extra term 1234*5^0+1 is reported
  // as a difference and not as an unknown term.
  struct row {
    std::string what, other;
    int status;
    std::string message;
  } rows[] = {
      {"the same result", plain, 0, "agree"},
      {"a resumed result", plain + larger + plain, 0, "agree"},
      {"the smallest factor missing", without + larger, 1, "the smallest factor of " + name_of(twice)},
      {"a term missing", without, 1, "is only in"},
      {"an extra term", plain + "1013 | 1234*5^0+1\n", 1, "is only in"},
      {"a malformed line", plain + "junk\n", 1, "is not a line"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    temp_dir dir;
    dir.write("a", plain);
    dir.write("b", w.other);
    // Both orders must give the same status and message, or the verdict on two replicas would
    // depend on which of them the validator names first.
    for (auto order : {std::vector<std::string>{"compare", "a", "b"}, {"compare", "b", "a"}}) {
      run_result r = grid(dir, order);
      EXPECT_EQ(r.status, w.status) << r.err;
      EXPECT_TRUE(has(r.err, w.message)) << r.err;
    }
  }
}

TEST(GridMerge, ProvesFirstAddsEachLineOnceAndRecordsTheRange)
{
  const sieve_fixture &f = fixture();
  grid_dir dir;
  dir.write(RESULT, f.result(1001, 30000));
  std::vector<std::string> merge = {"merge", "-i", "tvndata.txt", "--store", "store", RESULT};
  // merge does not make the store folder and fails when it is absent, so each test that merges has
  // to make it first.
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  run_result r = grid(dir, merge);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("store/factors.txt"), f.result(1001, 30000));
  EXPECT_EQ(dir.read("store/done.txt"), "1001 30000\n");

  // The same result again adds nothing; a resumed one only its new line.
  std::string factors = dir.read("store/factors.txt");
  // The daemon may hand over the same result twice, for example after a stop between the merge and
  // its own record of it. Neither the lines nor the done range may then be written a second time.
  ASSERT_EQ(grid(dir, merge).status, 0);
  EXPECT_EQ(dir.read("store/factors.txt"), factors);
  EXPECT_EQ(dir.read("store/done.txt"), "1001 30000\n");
  auto [twice, ps] = f.twice_factored(1001, 30000);
  // The whole result stands before and after the one new line, so merge has to recognise the known
  // lines on both sides of it and append only the larger factor.
  dir.write(RESULT, f.result(1001, 30000) + line_of(ps.second, twice) + f.result(1001, 30000));
  ASSERT_EQ(grid(dir, merge).status, 0);
  EXPECT_EQ(dir.read("store/factors.txt"), factors + line_of(ps.second, twice));
  EXPECT_EQ(dir.read("store/done.txt"), "1001 30000\n");

  // A result with one false line changes nothing at all.
  dir.write("tvn_30001_40000_0_r1_0", "30011 | 2*5^7+1\n");
  std::vector<std::string> before = dir.list();
  std::string done = dir.read("store/done.txt"), log = dir.read("store/tervin-grid.log");
  // 30011 lies in the range of the file's name, but it leaves 6196 when it divides 156251. The
  // range must stay out of done.txt too, or renew would count it as searched although its result
  // was refused.
  run_result bad = grid(dir, {"merge", "-i", "tvndata.txt", "--store", "store", "tvn_30001_40000_0_r1_0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(dir.read("store/factors.txt"), factors + line_of(ps.second, twice));
  EXPECT_EQ(dir.read("store/done.txt"), done);
  EXPECT_TRUE(has(dir.read("store/tervin-grid.log"), "ERROR: Line 1 of `tvn_30001_40000_0_r1_0'"));

  // The assimilator's call for a failed work unit, --error MASK WU_NAME
  // WU_ID BATCH, is logged with the range to cut again, and succeeds.
  run_result failed = grid(dir, {"merge", "--store", "store", "--error", "32", "tvn_30001_40000", "1234", "0"});
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_TRUE(has(dir.read("store/tervin-grid.log"),
                  "Work unit failed (--error 32 tvn_30001_40000 1234 0): nothing merged, its range 30001..40000 is "
                  "not done (cut it again with `split -p 30001 -P 40000 -n 1')."))
      << dir.read("store/tervin-grid.log");
  EXPECT_EQ(dir.read("store/done.txt"), done);
}

TEST(GridCheck, RefusesACompositeDivisor)
{
  // 3807641718949 = 1013239 * 3757891 divides the term; the program only
  // ever searches primes, so no run of it can have written this line.
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 1668*5^$a+1 [2160]\n");
  const char *name = "tvn_3807641718000_3807641719000_0_r1_0";
  dir.write(name, "3807641718949 | 1668*5^2160+1\n");
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  // Both commands must refuse it with the same words. The line passes the division, the term and
  // the range tests, so only the test that p is a prime can catch it.
  std::vector<std::vector<std::string>> commands = {{"check", "-i", "tvndata.txt", name},
                                                    {"merge", "-i", "tvndata.txt", "--store", "store", name}};
  for (const auto &args : commands) {
    SCOPED_TRACE(args[0]);
    run_result r = grid(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Line 1 of `" + std::string(name) + "': 3807641718949 is not a prime.")) << r.err;
  }
  // merge proves the whole file before it opens the store's files for writing, so a refused first
  // result leaves neither of them behind.
  EXPECT_FALSE(dir.exists("store/factors.txt"));
  EXPECT_FALSE(dir.exists("store/done.txt"));
}

TEST(GridMerge, AStoreFileWithABadLineSaysHowToMendIt)
{
  const sieve_fixture &f = fixture();
  const std::string whole = f.result(1001, 30000);
  // Puts a carriage return before every line end, as an editor or a copy tool that converts text
  // files would do.
  auto crlf = [](const std::string &text) {
    std::string out;
    for (char ch : text)
      out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
  };
  std::vector<std::string> lines;
  std::istringstream in(whole);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line + "\n");
  // The first row keeps three whole lines and a piece of the fourth, so fewer than four would
  // index past the end.
  ASSERT_GE(lines.size(), 4u);
  // `mend` is the exact command the error must offer. For a line cut short it truncates to the
  // size in bytes of the whole lines before it: three lines for the factors, and 0 for the record,
  // whose only line is cut. "1001 300" has lost its line end and would read as a range that ends
  // before it starts. For a whole but bad line it deletes by line number.
  struct row {
    std::string what, factors, done, mend;  // done: "" for no done.txt
  } rows[] = {
      {"a merge cut short in the factors", lines[0] + lines[1] + lines[2] + lines[3].substr(0, 7), "",
       "truncate -s " + std::to_string((lines[0] + lines[1] + lines[2]).size()) + " 'store/factors.txt'"},
      {"a merge cut short in the record", whole, "1001 300", "truncate -s 0 'store/done.txt'"},
      // A sign would read as a range to 2^64 - 300, and renew would move the
      // depth there.
      {"a done range with a sign", whole, "1001 -300\n", "sed -i '1d' 'store/done.txt'"},
      {"a line written by something else", lines[0] + "junk\n" + lines[1], "", "sed -i '2d' 'store/factors.txt'"},
      // Removing a line that lost nothing but its carriage return would lose
      // a proved factor.
      {"a store converted to CRLF", crlf(whole), "", "sed -i 's/\\r$//' 'store/factors.txt'"},
      {"a record converted to CRLF", whole, "1001 30000\r\n", "sed -i 's/\\r$//' 'store/done.txt'"},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    grid_dir dir;
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    // The result to merge holds every line, so whatever the mending command removes from the store
    // comes back with the second merge. That is why factors.txt can be compared with the complete
    // text at the end.
    dir.write(RESULT, whole);
    dir.write("store/factors.txt", w.factors);
    if (!w.done.empty())
      dir.write("store/done.txt", w.done);
    std::vector<std::string> merge = {"merge", "-i", "tvndata.txt", "--store", "store", RESULT};
    run_result r = grid(dir, merge);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Mend: " + w.mend + ", then merge again.\n")) << r.err;
    EXPECT_TRUE(has(dir.read("store/tervin-grid.log"), w.mend)) << dir.read("store/tervin-grid.log");
    // renew reads the store the same way.
    run_result renew = grid(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "next.txt"});
    EXPECT_EQ(renew.status, 1);
    EXPECT_TRUE(has(renew.err, w.mend)) << renew.err;
    // The command mends the store, and the merge then goes through.
    run_setup shell;
    shell.program = "/bin/sh";
    // The command is run just as the message prints it, from the folder the tool ran in, since the
    // path in it is the relative one given with --store.
    ASSERT_EQ(run_tervin(dir, {"-c", w.mend}, shell).status, 0);
    run_result again = grid(dir, merge);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(dir.read("store/factors.txt"), whole);
    EXPECT_EQ(dir.read("store/done.txt"), "1001 30000\n");
  }
}

TEST(GridMerge, OneFilePerRange)
{
  const sieve_fixture &f = fixture();
  grid_dir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  dir.write("tvn_1001_9000_0_r1_0", f.result(1001, 9000));
  dir.write("tvn_9001_20000_1_r2_0", f.result(9001, 20000));
  // The second round merges the same two files again and must leave the same contents, so adding
  // each line once holds for the files per range too.
  for (int twice = 0; twice < 2; twice++) {
    run_result r = grid(dir, {"merge", "-i", "tvndata.txt", "--store", "store", "--per-range", "tvn_1001_9000_0_r1_0",
                              "tvn_9001_20000_1_r2_0"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The file is named by the range alone, without the replica and the suffix, so another replica
  // of the same unit would go to the same file. factors.txt is not used in this mode, but done.txt
  // still records all ranges together.
  EXPECT_EQ(dir.read("store/tvn_1001_9000.txt"), f.result(1001, 9000));
  EXPECT_EQ(dir.read("store/tvn_9001_20000.txt"), f.result(9001, 20000));
  EXPECT_FALSE(dir.exists("store/factors.txt"));
  EXPECT_EQ(dir.read("store/done.txt"), "1001 9000\n9001 20000\n");
}

// The terms of an ABCD file written by renew, and its first header.
std::set<term> terms_of(const std::string &abcd, std::string *first_header)
{
  std::set<term> terms;
  std::istringstream in(abcd);
  std::string line;
  // Kept from line to line: a header sets k, c and the first n, and each line after it holds the
  // difference to the next n. "ABCD 2*5^$a+1 [1]", "2", "1" gives n = 1, 3 and 4.
  term t{};
  while (std::getline(in, line)) {
    unsigned k, n;
    int c;
    // Three values read means a header. sscanf stops caring after the third, so a note behind the
    // bracket does no harm, and %d takes the sign of c with it.
    if (sscanf(line.c_str(), "ABCD %u*5^$a%d [%u]", &k, &c, &n) == 3) {
      if (first_header != nullptr && first_header->empty())
        *first_header = line;
      t = {k, c, n};
    } else {
      // stoul throws on a line that starts with no number, so a malformed sieve file fails the
      // test instead of giving a wrong set of terms.
      t.n += (uint32_t)std::stoul(line);
    }
    terms.insert(t);
  }
  return terms;
}

TEST(GridRenew, RemovesTheFactoredTermsAndMovesTheDepthAcrossContiguousDoneRanges)
{
  const sieve_fixture &f = fixture();
  // The depth moves only while the next done range starts no later than one past it. With
  // 1001..5000 and 5002..9000 the number 5001 was never searched, so the depth stops at 5000. With
  // 2001 as the earliest start it stays at 1000.
  struct row {
    std::string what;
    std::vector<std::pair<uint64_t, uint64_t>> done;  // merged in this order
    uint64_t depth;
  } rows[] = {
      {"nothing done", {}, DEPTH},
      {"one range from the depth", {{1000, 5000}}, 5000},
      {"contiguous ranges, merged out of order", {{5001, 9000}, {1001, 5000}, {9001, 12000}}, 12000},
      {"a gap after the first", {{1001, 5000}, {5002, 9000}}, 5000},
      {"nothing from the depth", {{2001, 5000}, {5001, 9000}}, DEPTH},
      {"a range overlapping the depth", {{500, 3000}, {3001, 4000}}, 4000},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.what);
    grid_dir dir;
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    std::set<term> factored;
    for (auto [p0, p1] : w.done) {
      std::string name = "tvn_" + std::to_string(p0) + "_" + std::to_string(p1) + "_0_r1_0";
      // The fixture knows only factors above DEPTH, so a range that starts at 500 or 1000 gets the
      // result from 1001 on.
      dir.write(name, f.result(std::max<uint64_t>(p0, DEPTH + 1), p1));
      ASSERT_EQ(grid(dir, {"merge", "-i", "tvndata.txt", "--store", "store", name}).status, 0);
      // Collected from every merged range, also those behind a gap: a proved factor removes its
      // term wherever it was found, even when the depth cannot move that far.
      for (const auto &[t, ps] : f.factors)
        for (uint64_t p : ps)
          if (p0 <= p && p <= p1)
            factored.insert(t);
    }
    std::string old = dir.read("tvndata.txt");
    run_result r = grid(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "tvndata-2.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("tvndata.txt"), old);
    std::string header;
    std::set<term> kept = terms_of(dir.read("tvndata-2.txt"), &header);
    std::set<term> want;
    for (const term &t : f.terms)
      if (factored.count(t) == 0)
        want.insert(t);
    EXPECT_EQ(kept, want);
    // The first n is left open because the first term may be among the removed ones. The words
    // after the depth are matched as well, which shows that renew changes the number and keeps the
    // rest of the note.
    EXPECT_TRUE(std::regex_match(header, std::regex("ABCD 2\\*5\\^\\$a\\+1 \\[[0-9]+\\] // Sieved to " +
                                                    std::to_string(w.depth) + " by the test")))
        << header;
    // One report per sequence that lost terms.
    for (auto [k, c] : f.seqs) {
      size_t removed = 0;
      for (const term &t : factored)
        removed += t.k == k && t.c == c;
      std::string seq = std::to_string(k) + "*5^n" + (c > 0 ? "+1" : "-1");
      // The report must be there exactly when the sequence lost terms, so a sequence that lost
      // none has to be passed over in silence.
      EXPECT_EQ(has(r.err, "from sequence " + seq + "."), removed != 0) << r.err;
      if (removed != 0) {
        EXPECT_TRUE(has(r.err, "Removed " + std::to_string(removed) + " term")) << r.err;
      }
    }
    // The new file is never written over.
    run_result again = grid(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "tvndata-2.txt"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(has(again.err, "exists already")) << again.err;
  }
}

TEST(GridRenew, RefusesAStoreWithAFalseLineOrAPrimeTermAsItsOwnFactor)
{
  // A store is only written by merge, which proves every line; one edited
  // by hand must not take a term out of the sieve.
  term prime = fixture().prime_term();
  // The first line fails the division. The second, "4999 | 8*5^4-1", passes it, but believing it
  // would drop a term from the sieve for being a prime.
  for (const std::string &line : {std::string("1009 | 2*5^7+1\n"), line_of(value_of(prime), prime)}) {
    SCOPED_TRACE(line);
    grid_dir dir;
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    dir.write("store/factors.txt", line);
    run_result r = grid(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "next.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "holds the false line")) << r.err;
    // The store has to be proved before the new file gets its name, or a sieve file with too few
    // terms would be left where the next work units look for it.
    EXPECT_FALSE(dir.exists("next.txt"));
  }
}

TEST(GridRenew, TheNewFileIsTheProgramsSieveFile)
{
  // The program reads the renewed file, starts at its new depth, and finds
  // no factor of the removed terms again.
  const sieve_fixture &f = fixture();
  grid_dir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  // The range starts at the depth itself while the result starts at 1001. Both hold the same lines
  // because 1000 is not a prime.
  dir.write("tvn_1000_20000_0_r1_0", f.result(1001, 20000));
  ASSERT_EQ(grid(dir, {"merge", "-i", "tvndata.txt", "--store", "store", "tvn_1000_20000_0_r1_0"}).status, 0);
  ASSERT_EQ(grid(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "next.txt"}).status, 0);
  run_result again = run_tervin(dir, {"-i", "next.txt", "-P", "20000", "-q", "-f", "again.txt"});
  EXPECT_EQ(again.status, 1) << again.out;  // the range would start at the depth, 20000
  run_result on = run_tervin(dir, {"-i", "next.txt", "-P", "30000", "-q", "-f", "on.txt"});
  ASSERT_EQ(on.status, 0) << on.out;
  // Holds the part of each line from the bar on, such as "| 2*5^7+1". Leaving out p lets a term be
  // recognised when the second range finds it by another factor.
  std::set<std::string> removed;
  std::string expected, line;
  std::istringstream before(f.result(1001, 20000)), after(f.result(20000, 30000));
  while (std::getline(before, line))
    removed.insert(line.substr(line.find('|')));
  while (std::getline(after, line))
    if (removed.count(line.substr(line.find('|'))) == 0)
      expected += line + "\n";
  // The texts are compared whole, so a factor of a removed term, a missing factor or another order
  // of lines would each show.
  EXPECT_EQ(dir.read("on.txt"), expected);
}

// The system calls of a run of tervin-grid that touch the store or the new
// file, one per line with the paths of their descriptors (strace -y); empty
// when strace cannot trace it.
std::vector<std::string> traced(const temp_dir &dir, const std::vector<std::string> &args)
{
  run_setup s;
  s.program = TERVIN_GRID_BINARY;
  // -f follows child processes and puts the process number before each line, -y prints the path
  // behind each descriptor, which the patterns below rely on, and -o keeps the trace apart from
  // the program's own output.
  s.prefix = {"strace", "-f", "-qq", "-y", "-o", dir.file("trace"), "-e", "trace=openat,writev,write,fsync,link,linkat"};
  s.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run under a tracer
  if (run_tervin(dir, args, s).status != 0)
    return {};
  // A link call names its files by the relative paths it was given, so the folder's path need not
  // appear in it and it is kept for the word "link". Calls of openat are dropped because they show
  // neither data written nor data synced.
  std::vector<std::string> calls;
  std::istringstream in(dir.read("trace"));
  for (std::string line; std::getline(in, line);)
    if ((has(line, dir.path) || has(line, "link")) && !has(line, "openat"))
      calls.push_back(line);
  return calls;
}

// The index of the first call from `from` on that matches pattern, or -1.
int find_call(const std::vector<std::string> &calls, const std::string &pattern, int from = 0)
{
  std::regex re(pattern);
  // A negative `from` is the result of an earlier search that failed. Starting at the end then
  // gives -1 again, so a chain of searches stays failed and does not start over from the first
  // call.
  for (int i = from < 0 ? (int)calls.size() : from; i < (int)calls.size(); i++)
    if (std::regex_search(calls[i], re))
      return i;
  return -1;
}

TEST(GridDurability, DataIsOnDiskBeforeTheRecordThatSaysItIsThere)
{
  const sieve_fixture &f = fixture();
  grid_dir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  dir.write(RESULT, f.result(1001, 30000));
  std::vector<std::string> merge =
      traced(dir, {"merge", "-i", "tvndata.txt", "--store", "store", RESULT});
  if (merge.empty())
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  std::string trace;
  for (const auto &c : merge)
    trace += c + "\n";
  SCOPED_TRACE(trace);
  // The store's folder synced for the new file, its lines and their sync,
  // then the range's record and its sync; only then the log.
  int folder_synced = find_call(merge, "fsync\\(\\d+<[^>]*/store>");
  int lines = find_call(merge, "^\\d+ +writev\\(\\d+<[^>]*/store/factors.txt>");
  int lines_synced = find_call(merge, "fsync\\(\\d+<[^>]*/store/factors.txt>", lines);
  int record = find_call(merge, "writev\\(\\d+<[^>]*/store/done.txt>", lines_synced);
  int record_synced = find_call(merge, "fsync\\(\\d+<[^>]*/store/done.txt>", record);
  // Searched from the first call, not from record_synced, so that a log line written too early
  // would be the one found and would fail the last comparison.
  int logged = find_call(merge, "writev\\(\\d+<[^>]*/store/tervin-grid.log>");
  // Index 0 is a valid place for the first call, hence GE here. The later checks use GT, so they
  // also fail when a call was not found and its index is -1.
  EXPECT_GE(folder_synced, 0);
  EXPECT_GT(lines, folder_synced);
  EXPECT_GT(lines_synced, lines);
  EXPECT_GT(record, lines_synced);
  EXPECT_GT(record_synced, record);
  EXPECT_GT(logged, record_synced);

  // A new sieve file: written and synced under a temporary name, then
  // linked to its own, then the folder synced.
  std::vector<std::string> renew = traced(dir, {"renew", "-i", "tvndata.txt", "--store", "store", "-o", "next.txt"});
  trace.clear();
  for (const auto &c : renew)
    trace += c + "\n";
  SCOPED_TRACE(trace);
  // The pattern takes write as well as writev. The temporary name begins with the final one, so
  // each pattern spells out the .tvntmp. part to tell the two apart.
  int written = find_call(renew, "writev?\\(\\d+<[^>]*/next.txt.tvntmp.[^>]*>");
  int synced = find_call(renew, "fsync\\(\\d+<[^>]*/next.txt.tvntmp.[^>]*>", written);
  // link fails when the new name exists, where rename would replace the file, so this step also
  // keeps an old sieve file from being overwritten. Coming after the sync, it never gives the
  // final name to data that is not yet on disk.
  int linked = find_call(renew, "link(at)?\\(.*next.txt.tvntmp.[^\"]*\", .*\"next.txt\"", synced);
  // The new name is an entry of the folder, so it is sure to outlast a crash only once the folder
  // has been synced after the link.
  int folder = find_call(renew, "fsync\\(\\d+<" + dir.path + ">", linked);
  EXPECT_GE(written, 0);
  EXPECT_GT(synced, written);
  EXPECT_GT(linked, synced);
  EXPECT_GT(folder, linked);
}

}  // namespace
