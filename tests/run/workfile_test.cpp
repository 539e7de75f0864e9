// The work file: reading and checking a range, dropping the finished line,
// and the whole loop (with a stand-in for the sieve, so a range of 10^9
// costs nothing) in a child process, since it changes folder and may end
// the process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "common/globals.h"
#include "common/messages.h"
#include "run/run_state.h"
#include "run/events.h"
#include "run/status.h"
#include "run/workfile.h"
#include "sequences/seqs.h"
#include "test_util.h"

namespace {

size_t count_in(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

struct WorkfileTest : testing::Test {
  temp_dir dir;
  std::string name = dir.file("tvnwork.txt");
  sieve_tables tables;
  run_state rs;
  void SetUp() override
  {
    rs.tables = &tables;
    rs.work_file_name = name.c_str();
    console.log_file_name = nullptr;
    tables.seqs.kmax = 9068;
    console.status_len = 0;
  }
  void TearDown() override { free_run_state(rs); }
  bool take(const char *uid)
  {
    rs.uid = uid;
    return take_work_range(rs);
  }
};

TEST_F(WorkfileTest, separators_and_leading_empty_lines_read_the_same_range)
{
  for (const char *content : {"25,26\n", "25-26\n", "25 ,- 26\n", "25\t26\n", "25 26", "\n\n  \n25,26\n27,28\n",
                              "25,26 trailing text\n", "25,26\r\n"}) {
    SCOPED_TRACE(content);
    dir.write("tvnwork.txt", content);
    ASSERT_TRUE(take(nullptr));
    EXPECT_EQ(rs.pmin, 25000000000u);
    EXPECT_EQ(rs.pmax, 26000000000u);
    EXPECT_STREQ(rs.out.factors_file, "factors25.txt");
  }
}

TEST_F(WorkfileTest, empty_or_blank_file_has_no_range)
{
  for (const char *content : {"", "\n", " \t\n\n  "}) {
    dir.write("tvnwork.txt", content);
    EXPECT_FALSE(take(nullptr)) << content;
  }
}

TEST_F(WorkfileTest, range_names_the_factors_file_unless_one_was_given)
{
  dir.write("tvnwork.txt", "25,26\n");
  ASSERT_TRUE(take("x"));
  EXPECT_STREQ(rs.out.factors_file, "factors25-x.txt");
  rs.factors_file_given = true;
  rs.out.factors_file = "mine.txt";
  dir.write("tvnwork.txt", "30,31\n");
  ASSERT_TRUE(take("x"));
  EXPECT_STREQ(rs.out.factors_file, "mine.txt");
}

TEST_F(WorkfileTest, largest_range_end_is_accepted)
{
  dir.write("tvnwork.txt", "4611686017,4611686018\n");
  ASSERT_TRUE(take(nullptr));
  EXPECT_EQ(rs.pmax, 4611686018000000000u);
  EXPECT_LT(rs.pmax, uint64_t(1) << 62);
}

TEST_F(WorkfileTest, bad_ranges_end_the_run_and_leave_the_file)
{
  struct {
    std::string content;
    const char *message;
  } cases[] = {
    {"26,25\n", "ERROR: Bad range 26,25 in `NAME'\\."},
    {"25,25\n", "ERROR: Bad range 25,25 in `NAME'\\."},
    {"4611686018,4611686019\n", "ERROR: Range end 4611686019 too high in `NAME'\\."},
    {"25\n", "ERROR: Malformed first line in `NAME': line 1 has `25', expected a range A,B of whole numbers\\."},
    {"25\n26\n", "ERROR: Malformed first line in `NAME': line 1 has `25', expected a range A,B of whole numbers\\."},
    {"abc\n25,26\n", "ERROR: Malformed first line in `NAME': line 1 has `abc', expected a range A,B"},
    // A number with something glued to it, a sign, or past 2^64: the line
    // is named with what it has.
    {"\n \n1,2x\n", "ERROR: Malformed first line in `NAME': line 3 has `1,2x', expected a range A,B"},
    {"1x,2\n", "line 1 has `1x,2', expected"},
    {"1.5,2\n", "line 1 has `1.5,2', expected"},
    {"+1,2\n", "line 1 has `\\+1,2', expected"},
    {"-5,26\n", "line 1 has `-5,26', expected"},
    {"25,+26\n", "line 1 has `25,\\+26', expected"},
    {"25,18446744073709551616\n", "line 1 has `25,18446744073709551616', expected"},
    {std::string("25,26\0\n", 7), "line 1 holds a NUL byte, expected a range A,B of whole numbers\\."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    dir.write("tvnwork.txt", c.content);
    std::string message = c.message;
    if (message.find("NAME") != std::string::npos)
      message.replace(message.find("NAME"), 4, name);
    EXPECT_EXIT(
      {
        dup2(2, 1);
        take(nullptr);
      },
      testing::ExitedWithCode(1), message);
    EXPECT_EQ(dir.read("tvnwork.txt"), c.content);
  }
  unlink(name.c_str());
  EXPECT_EXIT(
    {
      dup2(2, 1);
      take(nullptr);
    },
    testing::ExitedWithCode(1), "ERROR: Failed to open input file `" + name + "': No such file or directory\\.");
}

TEST_F(WorkfileTest, start_at_or_below_kmax_moves_up_with_two_warnings)
{
  tables.seqs.kmax = 1500000000;
  dir.write("tvnwork.txt", "1,2\n");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(take(nullptr));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: Range start 1 too low in `" + name +
                   "'.\n"
                   "WARNING: Starting sieve at p=1500000001.\n");
  EXPECT_EQ(rs.pmin, 1500000001u);
  EXPECT_EQ(rs.pmax, 2000000000u);

  tables.seqs.kmax = 3000000000;
  dir.write("tvnwork.txt", "1,3\n");
  EXPECT_EXIT(
    {
      dup2(2, 1);
      take(nullptr);
    },
    testing::ExitedWithCode(1), "ERROR: Range end 3 too low in `" + name + "'\\.");
}

TEST_F(WorkfileTest, range_from_zero_never_starts_below_721)
{
  for (uint32_t k : {4u, 720u, 1000u}) {
    SCOPED_TRACE(k);
    tables.seqs.kmax = k;
    dir.write("tvnwork.txt", "0,1\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(take(nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    uint64_t start = k < 721 ? 721 : k + 1;
    EXPECT_EQ(rs.pmin, start);
    EXPECT_EQ(out, "WARNING: Range start 0 too low in `" + name + "'.\nWARNING: Starting sieve at p=" +
                     std::to_string(start) + ".\n");
  }
}

TEST_F(WorkfileTest, removal_drops_the_range_line_and_keeps_every_other_line_in_full)
{
  std::string long_line(300, '7');
  std::string many;
  for (int i = 0; i < 1500; i++)
    many += std::to_string(100 + i) + "," + std::to_string(101 + i) + "\n";
  struct {
    const char *name;
    std::string before, after;
  } cases[] = {
    {"three ranges", "25,26\n27,28\n29,30\n", "27,28\n29,30\n"},
    {"last line without line end", "25,26\n27,28", "27,28"},
    {"only line", "25,26\n", ""},
    {"only line without line end", "25,26", ""},
    {"leading empty lines go with the range", "\n \n\t\n25,26\n\n27,28\n", "\n27,28\n"},
    {"carriage returns kept", "25,26\r\n27,28\r\n", "27,28\r\n"},
    {"long lines kept", "25,26\n" + long_line + "\n" + long_line + "\n", long_line + "\n" + long_line + "\n"},
    {"more than a thousand lines kept", "25,26\n" + many, many},
    {"the range spelled otherwise", "25 -\t26 of 40\n27,28\n", "27,28\n"},
    // A file edited while the range ran.
    {"a line before the range", "29,30\n\n25,26\n\n27,28\n", "29,30\n\n\n27,28\n"},
    {"only the first line with the range", "29,30\n25,26\n25,26\n", "29,30\n25,26\n"},
    {"the range not in the file", "29,30\n31,32\n", "29,30\n31,32\n"},
    {"the range on a line with a NUL byte", std::string("29,30\n25,26\0\n", 13), std::string("29,30\n25,26\0\n", 13)},
    {"an empty file", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("tvnwork.txt", c.before);
    remove_work_range(name.c_str(), 25, 26);
    EXPECT_EQ(dir.read("tvnwork.txt"), c.after);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"tvnwork.txt"});  // no temporary left
  }
}

TEST_F(WorkfileTest, failed_removal_leaves_the_work_file_unchanged)
{
  std::string rest;
  for (int i = 0; i < 1000; i++)
    rest += "27,28\n";
  dir.write("tvnwork.txt", "25,26\n" + rest);
  // The remaining lines cannot be written: the disk is "full" after 1000
  // bytes (room enough for the error message on the captured stderr).
  EXPECT_EXIT(
    {
      dup2(2, 1);
      with_file_size_limit(1000, [](void *path) { remove_work_range((const char *)path, 25, 26); },
                           (void *)name.c_str());
    },
    testing::ExitedWithCode(1), "ERROR: Failed to open output file `" + name + "': File too large\\.");
  EXPECT_EQ(dir.read("tvnwork.txt"), "25,26\n" + rest);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"tvnwork.txt"});
}

// Stand-in for the sieve: records each range and what the work file held,
// and finds one factor in the range that starts at 27e9.
sieve_result fake_sieve(run_state &rs)
{
  printf("sieve %" PRIu64 "..%" PRIu64 " from %" PRIu64 " into %s\n", rs.pmin, rs.pmax, rs.sieve_start,
         rs.out.factors_file);
  FILE *f = fopen(rs.work_file_name, "r");
  char line[64];
  printf("first line: %s", fgets(line, sizeof line, f) != nullptr ? line : "none\n");
  fclose(f);
  if (rs.sieve_start == 27000000000)
    rs.out.factor_count = 1;
  return sieve_result{};
}

// The stand-in stopped by a signal halfway through the range at 27e9.
sieve_result stopped_sieve(run_state &rs)
{
  if (rs.sieve_start == 27000000000)
    return sieve_result_of(STOP_SIGTERM, 27500000001);
  return fake_sieve(rs);
}

// What the stand-in below writes over the work file, once, while the range
// at 25e9 runs, as a participant editing it would.
const char *edited_work_file = nullptr;

sieve_result editing_sieve(run_state &rs)
{
  if (rs.sieve_start == 25000000000 && edited_work_file != nullptr) {
    FILE *f = fopen(rs.work_file_name, "w");
    fputs(edited_work_file, f);
    fclose(f);
    edited_work_file = nullptr;
  }
  return fake_sieve(rs);
}

// Runs work_file_loop with the stand-in in a child process in dir (the
// sieve's own stand-in ends it when it stops a range); returns what it
// printed.
std::string run_loop(const temp_dir &dir, const char *uid, int factors_given = 0, range_sieve sieve = fake_sieve)
{
  EXPECT_EXIT(
    {
      if (chdir(dir.path.c_str()) != 0 || freopen("out.txt", "w", stdout) == nullptr)
        _exit(2);
      sieve_tables tables;
      tables.seqs.kmax = 9068;
      run_state rs;
      rs.tables = &tables;
      rs.uid = uid;
      rs.sieve_file = "tvndata.txt";
      rs.factors_file_given = factors_given;
      if (factors_given)
        rs.out.factors_file = "all-factors.txt";
      rs.checkpoint_file_name = uid == nullptr ? "checkpoint.txt" : "checkpoint-a.txt";
      console.log_file_name = "tervin.log";
      status_init(rs, "tervin.status", "tvndata.txt");
      sieve_result r = work_file_loop(rs, sieve);
      exit(r.outcome == SIEVE_COMPLETE ? 0 : 3);
    },
    testing::ExitedWithCode(0), "");
  return dir.read("out.txt");
}

// A work file without a range: the summary says so in a sentence of its
// own, with nothing to send.
TEST_F(WorkfileTest, an_empty_work_file_is_summed_up_as_no_ranges)
{
  dir.write("tvnwork.txt", "\n \n");
  std::string out = run_loop(dir, nullptr);
  EXPECT_NE(out.find("\nThis run finished no ranges in 0:00:00.\nNo factors to send.\n"), std::string::npos) << out;
  EXPECT_NE(dir.read("tervin.log").find(" This run finished no ranges in 0:00:00.\n"), std::string::npos);
}

TEST_F(WorkfileTest, loop_works_through_three_ranges_line_by_line)
{
  dir.write("tvnwork.txt", "25,26\n27,28\n29,30\n");
  std::string out = run_loop(dir, nullptr);
  const char *expected_lines[] = {
    "sieve 25000000000..26000000000 from 25000000000 into factors25.txt\nfirst line: 25,26\n",
    "sieve 27000000000..28000000000 from 27000000000 into factors27.txt\nfirst line: 27,28\n",
    "Please send `factors27.txt' to ",
    "sieve 29000000000..30000000000 from 29000000000 into factors29.txt\nfirst line: 29,30\n",
    "Range 29,30 is done: no factors.\n",
    "No more work in `tvnwork.txt'.",
    // The summary of the whole run: each range, what to send, once.
    "This run finished 3 ranges in 0:00:0",
    "  Range 25,26: no factors.\n"
    "  Range 27,28: 1 factor in `factors27.txt'.\n"
    "  Range 29,30: no factors.\n"
    "Files to send to ",
    ":\n  `factors27.txt'\n",
  };
  size_t at = 0;
  for (const char *line : expected_lines) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << out;
    at = found;
  }
  // Only the range with a factor asks for its file.
  EXPECT_EQ(out.find("Please send"), out.rfind("Please send"));
  EXPECT_EQ(dir.read("tvnwork.txt"), "");

  // The log tells the same story: which range ran, where its factors went,
  // what to send, and that the work ran out.
  std::string log = dir.read("tervin.log");
  const char *logged[] = {
    "Range 25,26 from `tvnwork.txt'.\n",
    "Range 25,26 is done: no factors.\n",
    "Range 27,28 from `tvnwork.txt'.\n",
    "Range 27,28 is done: 1 factor in `factors27.txt'.\n",
    "Please send `factors27.txt' to ",
    "Range 29,30 from `tvnwork.txt'.\n",
    "Range 29,30 is done: no factors.\n",
    "No more work in `tvnwork.txt'.\n",
    "This run finished 3 ranges in 0:00:0",
    "  Range 27,28: 1 factor in `factors27.txt'.\n",
    "  `factors27.txt'\n",
  };
  at = 0;
  for (const char *line : logged) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << log;
    at = found;
  }

  // The status file says the work ran out, after the last range.
  std::string status = dir.read("tervin.status");
  for (const char *line : {"state=no more work\n", "range=29,30\n", "range_source=tvnwork.txt\n", "p=30000000000\n",
                           "fraction_done=1.000000\n", "factors=0\n"})
    EXPECT_NE(status.find(line), std::string::npos) << line << "\nin:\n" << status;
}

// A work file edited while a range runs: the finished range is dropped
// where it is found, and nothing else; the next range is the file's first
// line then, and every range the file held is sieved once.
TEST_F(WorkfileTest, loop_after_an_edit_drops_only_the_finished_range)
{
  struct {
    const char *name, *edited;
    std::vector<uint64_t> sieved;  // the ranges' starts, in order, after 25
    const char *warning;           // nullptr: none
  } cases[] = {
    {"line prepended", "29,30\n25,26\n27,28\n", {29, 27},
     "WARNING: `tvnwork.txt' was changed while range 25,26 ran: the range is removed from its line 2, and the work "
     "goes on with its first line.\n"},
    {"file replaced", "31,32\n33,34\n", {31, 33},
     "WARNING: Range 25,26 is done, but `tvnwork.txt' no longer holds it (the file was changed while the range ran): "
     "the file is left as it is, and the work goes on with its first line.\n"},
    {"file emptied", "", {},
     "WARNING: Range 25,26 is done, but `tvnwork.txt' no longer holds it (the file was changed while the range ran): "
     "the file is left as it is, and the work goes on with its first line.\n"},
    {"same range rewritten", "\n25 - 26\n27,28\n", {27}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    d.write("tvnwork.txt", "25,26\n27,28\n");
    edited_work_file = c.edited;
    std::string out = run_loop(d, nullptr, 0, editing_sieve);
    std::string order = "sieve 25000000000";
    for (uint64_t start : c.sieved)
      order += ", sieve " + std::to_string(start) + "000000000";
    std::string seen;
    for (size_t at = out.find("sieve "); at != std::string::npos; at = out.find("sieve ", at + 1))
      seen += (seen.empty() ? "" : ", ") + out.substr(at, 17);
    EXPECT_EQ(seen, order) << out;
    if (c.warning != nullptr)
      EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(d.read("tvnwork.txt"), "");
    EXPECT_NE(out.find("No more work in `tvnwork.txt'."), std::string::npos) << out;
  }
}

// Stand-in that finishes the first range and is stopped by SIGTERM halfway
// through the second.
sieve_result sieve_then_stop(run_state &rs)
{
  if (rs.sieve_start == 27000000000) {
    rs.out.factor_count = 2;
    notify_event(EVENT_SIGTERM);
    stop_reason r = process_events(rs, 27500000000);
    return sieve_result_of(r, 27500000000);
  }
  return sieve_result{};
}

TEST_F(WorkfileTest, a_stop_after_finished_ranges_sums_them_up_and_says_how_to_resume)
{
  dir.write("tvnwork.txt", "25,26\n27,28\n29,30\n");
  EXPECT_EXIT(
    {
      if (chdir(dir.path.c_str()) != 0 || freopen("out.txt", "w", stdout) == nullptr)
        _exit(2);
      rs.work_file_name = nullptr;
      rs.sieve_file = "tvndata.txt";
      rs.checkpoint_file_name = "checkpoint.txt";
      console.log_file_name = "tervin.log";
      status_init(rs, "tervin.status", "tvndata.txt");
      sieve_result r = work_file_loop(rs, sieve_then_stop);
      end_interrupted_run(rs, r);  // as main ends it
    },
    testing::KilledBySignal(SIGTERM), "");
  std::string out = dir.read("out.txt");
  const char *expected_lines[] = {
    "Range 25,26 is done: no factors.\n",
    "tervin 1.8.3 stopped: at p=27500000000 because SIGTERM was received.\n",
    "This run finished 1 range in 0:00:0",
    "  Range 25,26: no factors.\n"
    "  Range 27,28: stopped at p=27500000000; 2 factors so far in `factors27.txt', to send once the range is done.\n"
    "No factors to send yet.\n",
    "Run tervin again in this folder to resume from p=27500000000.\n",
  };
  size_t at = 0;
  for (const char *line : expected_lines) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << out;
    at = found;
  }
  EXPECT_EQ(out.find("No factors to send.\n"), std::string::npos) << "the stopped range's file holds factors";
  std::string log = dir.read("tervin.log");
  EXPECT_NE(log.find("  Range 25,26: no factors.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Run tervin again"), std::string::npos) << "the resume hint is for the screen only";
  std::string status = dir.read("tervin.status");
  for (const char *line : {"state=stopped\n", "range=27,28\n", "p=27500000000\n", "fraction_done=0.500000\n",
                           "factors=2\n"})
    EXPECT_NE(status.find(line), std::string::npos) << line << "\nin:\n" << status;
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=27500000000,factor_count=2,", 0), 0u);
}

TEST_F(WorkfileTest, loop_resumes_a_range_from_its_checkpoint_and_uses_the_uid)
{
  dir.write("tvnwork-a.txt", "25,26\n");
  // The checkpoint moves only the starting point; the factors file is still named after the 25 of
  // the range. fake_sieve finds nothing here, so the request to send the file rests on the stored
  // count of 2.
  dir.write("checkpoint-a.txt", "pmin=25700000001,factor_count=2\n");
  std::string out = run_loop(dir, "a");
  EXPECT_NE(out.find("Resuming from checkpoint pmin=25700000001 in `checkpoint-a.txt'.\n"), std::string::npos)
    << out;
  EXPECT_NE(out.find("sieve 25700000001..26000000000 from 25000000000 into factors25-a.txt\n"), std::string::npos)
    << out;
  // The factors counted before the interruption ask for the file too.
  EXPECT_NE(out.find("Please send `factors25-a.txt' to "), std::string::npos) << out;
  EXPECT_NE(out.find("No more work in `tvnwork-a.txt'."), std::string::npos) << out;
}

TEST_F(WorkfileTest, loop_with_a_factors_file_given_uses_it_for_every_range)
{
  dir.write("tvnwork.txt", "25,26\n27,28\n");
  // The 1 sets factors_file_given in the child, which keeps the loop from naming a file after each
  // range.
  std::string out = run_loop(dir, nullptr, 1);
  EXPECT_NE(out.find("from 25000000000 into all-factors.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("from 27000000000 into all-factors.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Please send `all-factors.txt' to "), std::string::npos) << out;
}

// A stopped range ends the loop with its result; its line stays, the lines
// done before it are gone.
TEST_F(WorkfileTest, loop_returns_the_result_of_a_stopped_range)
{
  dir.write("tvnwork.txt", "25,26\n27,28\n29,30\n");
  EXPECT_EXIT(
    {
      if (chdir(dir.path.c_str()) != 0 || freopen("out.txt", "w", stdout) == nullptr)
        _exit(2);
      rs.work_file_name = nullptr;
      rs.sieve_file = "tvndata.txt";
      rs.checkpoint_file_name = "checkpoint.txt";
      sieve_result r = work_file_loop(rs, stopped_sieve);
      exit(r.outcome == SIEVE_STOPPED && r.reason == STOP_SIGTERM && r.at == 27500000001 ? 0 : 3);
    },
    testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.read("tvnwork.txt"), "27,28\n29,30\n");
  EXPECT_EQ(dir.read("out.txt").find("29000000000"), std::string::npos);
}

TEST_F(WorkfileTest, loop_without_a_work_file_ends_with_an_error)
{
  EXPECT_EXIT(
    {
      if (chdir(dir.path.c_str()) != 0)
        _exit(2);
      dup2(2, 1);
      rs.uid = "b";
      rs.work_file_name = nullptr;
      rs.sieve_file = "tvndata.txt";
      work_file_loop(rs, fake_sieve);
    },
    testing::ExitedWithCode(1), "ERROR: Failed to open input file `tvnwork-b.txt': No such file or directory\\.");
}

// The real program end to end: no range on the command line means the work
// file; the first range resumes near its end so the test stays short.
TEST(WorkfileRun, program_sieves_the_work_file_range_and_drops_it)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290]\n62\n64\n");
  dir.write("tvnwork-x.txt", "\n25,26\n");
  // Leaves 26000000000 - 25999900000 = 100000 to sieve. The stored factor makes the program ask
  // for the factors file even if this last stretch yields none.
  dir.write("checkpoint-x.txt", "pmin=25999900000,factor_count=1,cpu_secs=1.0,frac_done=0.9,elapsed_secs=2.0\n");
  run_result r = run_tervin(dir, {"-u", "x"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Resuming from checkpoint pmin=25999900000 in `checkpoint-x.txt'.\n"), std::string::npos)
    << r.out;
  EXPECT_NE(r.out.find("Please send `factors25-x.txt' to "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No more work in `tvnwork-x.txt'."), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("tvnwork-x.txt"), "");
  // A finished range must take its checkpoint with it, or a later run could resume from a point
  // that belongs to work already done.
  EXPECT_FALSE(dir.exists("checkpoint-x.txt"));
  EXPECT_NE(dir.read("tervin-x.log").find("stopped: at p=26000000000 because range is complete."), std::string::npos);
}

// The real program with its work file edited while the first range runs:
// the range resumes near its end, and the program is held (SIGSTOP) while
// the test writes the file. It is stopped by SIGTERM once it has taken the
// next range.
TEST(WorkfileRun, a_work_file_edited_during_a_range_skips_and_repeats_no_range)
{
  struct {
    const char *name, *edited, *next, *left, *warning;
  } cases[] = {
    {"line prepended", "9,10\n25,26\n27,28\n", "Range 9,10 from `tvnwork.txt'.\n", "9,10\n27,28\n",
     "WARNING: `tvnwork.txt' was changed while range 25,26 ran: the range is removed from its line 2, and the work "
     "goes on with its first line.\n"},
    {"file replaced", "5,6\n7,8\n", "Range 5,6 from `tvnwork.txt'.\n", "5,6\n7,8\n",
     "WARNING: Range 25,26 is done, but `tvnwork.txt' no longer holds it (the file was changed while the range ran): "
     "the file is left as it is, and the work goes on with its first line.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290]\n62\n64\n");
    dir.write("tvnwork.txt", "25,26\n27,28\n");
    dir.write("checkpoint.txt", "pmin=25970000000,factor_count=0,cpu_secs=1.0,frac_done=0.97,elapsed_secs=2.0\n");
    const std::string log = dir.file("tervin.log");
    running_tervin run = start_tervin(dir, {});
    ASSERT_TRUE(hold_when_logged(run, log, " started: ", 30)) << finish_tervin(run).out;
    bool in_time = dir.read("tervin.log").find("Range 25,26 is done") == std::string::npos;
    if (in_time)
      dir.write("tvnwork.txt", c.edited);
    release(run);
    bool next = in_time && wait_for_log(run, log, c.next, 30);
    kill(run.pid, SIGTERM);
    run_result r = finish_tervin(run);
    ASSERT_TRUE(in_time) << "the range was done before the file was edited\n" << r.out;
    EXPECT_TRUE(next) << r.out;
    EXPECT_EQ(r.signal, SIGTERM) << r.out;
    EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("tvnwork.txt"), c.left);
    EXPECT_EQ(count_in(dir.read("tervin.log"), "Range 25,26 from"), 1u);
  }
}

}  // namespace
