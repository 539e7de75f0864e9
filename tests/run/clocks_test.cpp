// Clocks and the three reports: values of the expected-factor estimate, the
// progress line's singular and plural forms and its alternating tail, and
// what the stop report leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/globals.h"
#include "common/messages.h"
#include "run/clocks.h"
#include "run/run_state.h"
#include "sequences/seqs.h"
#include "test_util.h"

namespace {

constexpr time_t START = 1700000000;  // 14 Nov 2023 22:13:20 UTC

struct ClocksTest : testing::Test {
  sieve_tables tables;  // of no sieve file, unless a test fills it
  run_state rs;
  void SetUp() override
  {
    rs.tables = &tables;
    setenv("TZ", "UTC", 1);
    tzset();
    rs.sieve_start = rs.pmin = 25000000000;
    rs.pmax = 26000000000;
    rs.out.factor_count = 0;
    rs.report_toggle = 0;
    rs.start_time = START;
    console.status_len = 0;
  }
  void TearDown() override { free_run_state(rs); }
  // At the wall-clock time now; the monotonic clock reads the same
  // unless mono_now is given.
  std::string progress_line(uint64_t p, uint32_t rate, time_t now, uint64_t mono_now = 0)
  {
    console.status_len = 0;
    testing::internal::CaptureStdout();
    progress_report_at(rs, p, rate, now, mono_now != 0 ? mono_now : (uint64_t)now);
    return testing::internal::GetCapturedStdout();
  }
};

TEST(ExpectedFactors, matches_the_density_of_factors_between_two_bounds)
{
  // An empty range must give exactly zero, hence the exact comparison; so must zero terms, below.
  EXPECT_EQ(expected_factors(1000, 1000000000, 1000000000), 0.0);
  // The estimate is terms * (1 - ln(p0) / ln(p1)). Here ln(1e9) is about 20.723 and ln(2e9) about
  // 21.416, which gives about 32.37 of 1000 terms.
  EXPECT_NEAR(expected_factors(1000, 1000000000, 2000000000), 1000 * (1 - log(1e9) / log(2e9)), 1e-9);
  EXPECT_NEAR(expected_factors(1000, 1000000000, 2000000000), 32.4, 0.05);
  EXPECT_EQ(expected_factors(0, 1000, 2000), 0.0);
}

TEST_F(ClocksTest, fraction_done_is_measured_from_the_start_before_any_resume)
{
  rs.pmin = 25500000000;  // resumed
  EXPECT_DOUBLE_EQ(fraction_done(rs, 25000000000), 0.0);
  EXPECT_DOUBLE_EQ(fraction_done(rs, 25750000000), 0.75);
  EXPECT_DOUBLE_EQ(fraction_done(rs, 26000000000), 1.0);
}

TEST_F(ClocksTest, setters_make_the_clocks_read_the_given_value)
{
  // Each clock reads the value set and the time since, which the
  // monotonic and the process clock read around it bound.
  uint64_t wall_before = monotonic_milliseconds();
  double cpu_before = process_cpu_seconds();
  set_elapsed_seconds(rs, 100.0);
  set_cpu_seconds(rs, 5.0);
  double elapsed = elapsed_seconds(rs), cpu = cpu_seconds(rs);
  uint64_t wall_after = monotonic_milliseconds();
  double cpu_after = process_cpu_seconds();
  EXPECT_GE(elapsed, 100.0);
  EXPECT_LE(elapsed, 100.0 + (double)(wall_after - wall_before + 1) / 1000);
  EXPECT_GE(cpu, 5.0);
  EXPECT_LE(cpu, 5.0 + cpu_after - cpu_before);
  uint64_t s0 = monotonic_seconds(), ms = monotonic_milliseconds(), s1 = monotonic_seconds();
  EXPECT_GE(ms / 1000, s0);
  EXPECT_LE(ms / 1000, s1);
  set_elapsed_seconds(rs, 0.0);
  set_cpu_seconds(rs, 0.0);
}

// Each case runs a sequence of progress lines from a fresh toggle.
struct progress_case {
  const char *name;
  uint32_t factors;
  uint64_t p;
  uint32_t rate;
  time_t now;
  // Two consecutive lines with the same input: with factors and a rate above 0 the first ends in
  // seconds per factor, the second in the ETA.
  const char *lines[2];
};

TEST_F(ClocksTest, progress_lines_alternate_tails_and_count_factors)
{
  const progress_case cases[] = {
    // Half the range in 100 s: finished 200 s after the start.
    {"no factors: every line has the estimate", 0, 25500000000, 1000, START + 100,
     {"p=25500000000, 1000 p/sec, 0 factors, 50.0% done, ETA 14 Nov 22:16\r",
      "p=25500000000, 1000 p/sec, 0 factors, 50.0% done, ETA 14 Nov 22:16\r"}},
    // (500000000 / 1) / 1000 seconds per factor.
    {"one factor: singular, seconds per factor first", 1, 25500000000, 1000, START + 100,
     {"p=25500000000, 1000 p/sec, 1 factor, 50.0% done, 500000 sec/factor\r",
      "p=25500000000, 1000 p/sec, 1 factor, 50.0% done, ETA 14 Nov 22:16\r"}},
    {"two factors: plural", 2, 25250000000, 5000, START + 3600,
     {"p=25250000000, 5000 p/sec, 2 factors, 25.0% done, 25000 sec/factor\r",
      "p=25250000000, 5000 p/sec, 2 factors, 25.0% done, ETA 15 Nov 02:13\r"}},
    // 500000000 p at 1000000 p/sec in 200000 factors: 400 factors a second,
    // not "0 sec/factor".
    {"faster than a factor a second", 200000, 25500000000, 1000000, START + 100,
     {"p=25500000000, 1000000 p/sec, 200000 factors, 50.0% done, 400 factors/sec\r",
      "p=25500000000, 1000000 p/sec, 200000 factors, 50.0% done, ETA 14 Nov 22:16\r"}},
    {"no rate: no seconds per factor", 3, 25500000000, 0, START + 100,
     {"p=25500000000, 0 p/sec, 3 factors, 50.0% done, ETA 14 Nov 22:16\r",
      "p=25500000000, 0 p/sec, 3 factors, 50.0% done, ETA 14 Nov 22:16\r"}},
    {"no progress since pmin: empty tail", 0, 25000000000, 1000, START + 100,
     {"p=25000000000, 1000 p/sec, 0 factors, 0.0% done, \r",
      "p=25000000000, 1000 p/sec, 0 factors, 0.0% done, \r"}},
    // Far too little progress for an estimate that a calendar can show.
    {"estimate out of reach: empty tail", 0, 25000000001, 1, START + 100000000,
     {"p=25000000001, 1 p/sec, 0 factors, 0.0% done, \r", "p=25000000001, 1 p/sec, 0 factors, 0.0% done, \r"}},
  };
  for (const progress_case &c : cases) {
    SCOPED_TRACE(c.name);
    rs.out.factor_count = c.factors;
    rs.report_toggle = 0;
    for (const char *expected : c.lines)
      EXPECT_EQ(progress_line(c.p, c.rate, c.now), expected);
  }
}

TEST_F(ClocksTest, estimate_after_a_resume_uses_this_process_start)
{
  // Resumed at 25.5e9: a quarter of the remaining range in 100 s.
  rs.pmin = 25500000000;
  rs.out.factor_count = 4;
  rs.report_toggle = 0;
  EXPECT_EQ(progress_line(25625000000, 1000, START + 100),
            "p=25625000000, 1000 p/sec, 4 factors, 62.5% done, 156250 sec/factor\r");
  EXPECT_EQ(progress_line(25625000000, 1000, START + 100),
            "p=25625000000, 1000 p/sec, 4 factors, 62.5% done, ETA 14 Nov 22:20\r");
}

// The time left is measured on the monotonic clock; only the date it is
// shown as comes from the wall clock, stepped or not.
TEST_F(ClocksTest, estimate_is_timed_on_the_monotonic_clock_and_dated_on_the_wall_clock)
{
  // Half the range in 100 s of the monotonic clock: 100 s left.
  struct {
    const char *name;
    time_t now;
    const char *line;
  } cases[] = {
      {"wall clock as the monotonic one", START + 100, "ETA 14 Nov 22:16"},
      {"wall clock stepped back an hour", START + 100 - 3600, "ETA 14 Nov 21:16"},
      {"wall clock stepped forward 3650 days", START + 100 + 3650 * 86400, "ETA 11 Nov 22:16"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rs.report_toggle = 0;
    EXPECT_EQ(progress_line(25500000000, 1000, c.now, START + 100),
              std::string("p=25500000000, 1000 p/sec, 0 factors, 50.0% done, ") + c.line + "\r");
  }
}

struct ReportFilesTest : ClocksTest {
  temp_dir dir;
  std::string log_name = dir.file("tervin.log"), checkpoint_name = dir.file("checkpoint.txt");
  void SetUp() override
  {
    ClocksTest::SetUp();
    console.log_file_name = log_name.c_str();
    rs.checkpoint_file_name = checkpoint_name.c_str();
    rs.term_count = 1000;
    tables.seqs.nmin = 10;
    tables.seqs.nmax = 20;
  }
  void TearDown() override
  {
    console.log_file_name = nullptr;
    rs.checkpoint_file_name = nullptr;
  }
};

TEST_F(ReportFilesTest, start_report_prints_the_estimate_and_logs_the_range)
{
  rs.sieve_start = 1000000000;
  rs.pmin = 1500000000;
  rs.pmax = 2000000000;
  testing::internal::CaptureStdout();
  uint64_t before = monotonic_seconds();
  start_report(rs);
  uint64_t after = monotonic_seconds();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Expecting to find factors for about 32.37 terms in this range.\n"), std::string::npos) << out;
  EXPECT_NE(dir.read("tervin.log").find(std::string(PROGRAM_NAME_VERSION) + " started: 10 <= n <= 20, 1500000000 <= p <= 2000000000\n"),
            std::string::npos);
  EXPECT_GE(rs.start_time, before);
  EXPECT_LE(rs.start_time, after);
}

// The screen's progress line comes every minute; the log keeps one an hour.
TEST_F(ReportFilesTest, progress_reaches_the_log_at_most_hourly)
{
  rs.sieve_start = rs.pmin = 1000000000;
  rs.pmax = 2000000000;
  testing::internal::CaptureStdout();
  start_report(rs);
  EXPECT_NE(dir.read("tervin.log").find("Factors go to `"), std::string::npos);
  // The monotonic clock decides; the wall clock stepped back and forth
  // brings no line earlier or later.
  uint64_t t0 = rs.start_time;
  time_t wall = time(nullptr);
  progress_report_at(rs, 1100000000, 1000, wall + 7200, t0 + 60);
  progress_report_at(rs, 1200000000, 1000, wall - 7200, t0 + PROGRESS_LOG_INTERVAL - 1);
  progress_report_at(rs, 1300000000, 1000, wall, t0 + PROGRESS_LOG_INTERVAL);
  progress_report_at(rs, 1400000000, 1000, wall + 86400, t0 + PROGRESS_LOG_INTERVAL + 60);
  progress_report_at(rs, 1500000000, 1000, wall - 86400, t0 + 2 * PROGRESS_LOG_INTERVAL);
  testing::internal::GetCapturedStdout();
  std::string log = dir.read("tervin.log");
  EXPECT_EQ(log.find("p=1100000000"), std::string::npos) << log;
  EXPECT_EQ(log.find("p=1200000000"), std::string::npos) << log;
  EXPECT_NE(log.find("p=1300000000, 1000 p/sec, 0 factors, 30.0% done"), std::string::npos) << log;
  EXPECT_EQ(log.find("p=1400000000"), std::string::npos) << log;
  EXPECT_NE(log.find("p=1500000000, 1000 p/sec, 0 factors, 50.0% done"), std::string::npos) << log;
}

TEST_F(ReportFilesTest, stop_below_pmax_keeps_a_checkpoint_and_resets_the_clocks)
{
  rs.out.factor_count = 1;
  testing::internal::CaptureStdout();
  // The stop lines give the 42 seconds and the time the report took (it
  // syncs the checkpoint), and the clocks read from 0 after it: both within
  // what the monotonic and the process clock show passed around it.
  uint64_t wall_before = monotonic_milliseconds();
  double cpu_before = process_cpu_seconds();
  set_elapsed_seconds(rs, 42.0);
  set_cpu_seconds(rs, 42.0);
  stop_report(rs, "SIGINT was received", 25500000001);
  double elapsed = elapsed_seconds(rs), cpu = cpu_seconds(rs);
  double wall_took = (double)(monotonic_milliseconds() - wall_before + 1) / 1000;
  double cpu_took = process_cpu_seconds() - cpu_before;
  testing::internal::GetCapturedStdout();
  std::string log = dir.read("tervin.log");
  EXPECT_NE(log.find(std::string(PROGRAM_NAME_VERSION) + " stopped: at p=25500000001 because SIGINT was received.\n"), std::string::npos);
  const std::string found = "Found factors for 1 term in ";
  size_t at = log.find(found);
  ASSERT_NE(at, std::string::npos) << log;
  double shown = atof(log.c_str() + at + found.size());
  EXPECT_GE(shown, 42.0) << log;
  EXPECT_LE(shown, 42.0 + wall_took + 0.001) << log;
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=25500000001,factor_count=1,", 0), 0u);
  EXPECT_LE(elapsed, wall_took);
  EXPECT_LE(cpu, cpu_took);
}

// The caller removes the checkpoint once it has recorded the range as done.
TEST_F(ReportFilesTest, stop_at_pmax_leaves_the_checkpoint_to_the_caller)
{
  dir.write("checkpoint.txt", "pmin=25500000001\n");
  rs.out.factor_count = 0;
  testing::internal::CaptureStdout();
  stop_report(rs, "range is complete", rs.pmax);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dir.read("checkpoint.txt"), "pmin=25500000001\n");
  std::string log = dir.read("tervin.log");
  EXPECT_NE(log.find("stopped: at p=26000000000 because range is complete."), std::string::npos);
  EXPECT_NE(log.find("Found factors for 0 terms in "), std::string::npos);
  EXPECT_NE(log.find("(expected about 1.64)"), std::string::npos) << log;
}

}  // namespace
