// Event flags, timers and the handling of SIGINT and SIGTERM between primes.
// Cases that install handlers or end the process run in a child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/globals.h"
#include "common/messages.h"
#include "run/clocks.h"
#include "run/events.h"
#include "run/run_state.h"
#include "test_util.h"
#include "test_util.h"

namespace {

// ctest runs every test in a process of its own, where the start event is
// still pending: tests that look at other flags begin from a clean state.
void clear_events()
{
  for (int e = 0; e < EVENT_COUNT; e++)
    check_event(e);
  events_pending = 0;
}

// The "threadsafe" death-test style runs the check in a freshly started
// copy of this test program, where nothing has touched the flags yet,
// whatever ran before in this process.
TEST(Events, start_event_is_pending_from_program_start)
{
  if (under_emulator())
    GTEST_SKIP() << "re-executes this test program, which under an emulator needs binfmt_misc";
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      bool pending = events_pending == 1;
      bool start = check_event(EVENT_START) == 1 && check_event(EVENT_START) == 0;
      bool others = true;
      for (int e = 1; e < EVENT_COUNT; e++)
        others = others && check_event(e) == 0;
      _exit(pending && start && others ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(Events, notify_sets_the_flag_and_pending_and_check_clears_only_the_flag)
{
  events_pending = 0;
  notify_event(EVENT_REPORT);
  EXPECT_EQ(events_pending, 1);
  EXPECT_EQ(check_event(EVENT_CHECKPOINT), 0);
  EXPECT_EQ(check_event(EVENT_REPORT), 1);
  EXPECT_EQ(check_event(EVENT_REPORT), 0);
  events_pending = 0;
}

TEST(Events, signal_handler_raises_only_the_four_stop_events)
{
  clear_events();
  signal_handler(SIGINT);
  signal_handler(SIGTERM);
  signal_handler(SIGHUP);
  signal_handler(SIGPIPE);
  signal_handler(SIGUSR1);
  EXPECT_EQ(check_event(EVENT_SIGINT), 1);
  EXPECT_EQ(check_event(EVENT_SIGTERM), 1);
  EXPECT_EQ(check_event(EVENT_SIGHUP), 1);
  EXPECT_EQ(check_event(EVENT_SIGPIPE), 1);
  for (int e = 0; e < EVENT_COUNT; e++)
    EXPECT_EQ(check_event(e), 0) << e;
  events_pending = 0;
}

TEST(Timers, zero_save_interval_raises_a_checkpoint_at_every_check)
{
  run_state rs;
  uint32_t saved = rs.save_interval;
  rs.save_interval = 0;
  reset_timers(rs, 1000);
  for (int i = 0; i < 3; i++) {
    check_timers(rs);
    EXPECT_EQ(check_event(EVENT_CHECKPOINT), 1);
    EXPECT_EQ(check_event(EVENT_REPORT), 0);  // a minute has not passed
  }
  rs.save_interval = saved;
  events_pending = 0;
}

TEST(Timers, reset_restarts_both_timers_and_the_rate_base)
{
  run_state rs;
  rs.save_interval = 300;
  uint64_t before = monotonic_seconds();
  reset_timers(rs, 123457);
  uint64_t after = monotonic_seconds();
  EXPECT_EQ(rs.last_report_p, 123457u);
  EXPECT_GE(rs.next_checkpoint_time, before + 300);
  EXPECT_LE(rs.next_checkpoint_time, after + 300);
  EXPECT_GE(rs.next_report_time, before + REPORT_INTERVAL);
  EXPECT_LE(rs.next_report_time, after + REPORT_INTERVAL);
  check_timers(rs);
  EXPECT_EQ(check_event(EVENT_CHECKPOINT), 0);
  EXPECT_EQ(check_event(EVENT_REPORT), 0);
}

TEST(Timers, a_factor_brings_the_next_progress_line_forward)
{
  run_state rs;
  clear_events();
  rs.save_interval = 300;
  reset_timers(rs, 1000);
  notify_event(EVENT_FACTOR);
  process_events(rs, 1001);
  uint64_t before = monotonic_seconds();
  check_timers(rs);
  EXPECT_EQ(check_event(EVENT_REPORT), 1);
  EXPECT_GE(rs.next_report_time, before + REPORT_INTERVAL);
  events_pending = 0;
}

TEST(Timers, report_gives_the_advance_of_p_per_second)
{
  run_state rs;
  clear_events();
  rs.sieve_start = rs.pmin = 1000;
  rs.pmax = 100000000;
  rs.out.factor_count = 0;
  rs.last_report_p = 1000;
  // Two seconds ago; the difference is taken modulo 2^32.
  uint32_t set = (uint32_t)monotonic_milliseconds();
  rs.last_report_ms = set - 2000;
  notify_event(EVENT_REPORT);
  console.status_len = 0;
  testing::internal::CaptureStdout();
  process_events(rs, 2001000);
  std::string out = testing::internal::GetCapturedStdout();
  uint32_t done = (uint32_t)monotonic_milliseconds();
  unsigned rate = 0;
  ASSERT_EQ(sscanf(out.c_str(), "p=2001000, %u p/sec,", &rate), 1) << out;
  // 2000000 over the two seconds and the time the call took, which the
  // two reads of the clock bound.
  EXPECT_GE(rate, 2000000000u / (done - set + 2000));
  EXPECT_LE(rate, 1000000u);
  EXPECT_EQ(rs.last_report_p, 2001000u);
}

TEST(Timers, report_in_the_same_millisecond_prints_nothing)
{
  run_state rs;
  clear_events();
  for (int attempt = 0; attempt < 100; attempt++) {
    uint32_t ms = (uint32_t)monotonic_milliseconds();
    rs.last_report_ms = ms;
    rs.last_report_p = 500;
    notify_event(EVENT_REPORT);
    testing::internal::CaptureStdout();
    process_events(rs, 900);
    std::string out = testing::internal::GetCapturedStdout();
    if ((uint32_t)monotonic_milliseconds() != ms)
      continue;  // the clock moved on during the call: try again
    EXPECT_EQ(out, "");
    EXPECT_EQ(rs.last_report_p, 500u);
    EXPECT_EQ(rs.last_report_ms, ms);
    return;
  }
  GTEST_SKIP() << "the clock never stood still for one call";
}

TEST(Signals, a_signal_ignored_at_start_stays_ignored)
{
  EXPECT_EXIT(
    {
      signal(SIGINT, SIG_IGN);
      install_stop_handlers();
      struct sigaction sa;
      sigaction(SIGINT, nullptr, &sa);
      bool int_ignored = sa.sa_handler == SIG_IGN;
      sigaction(SIGTERM, nullptr, &sa);
      bool term_handled = sa.sa_handler == signal_handler;
      raise(SIGINT);  // ignored
      _exit(int_ignored && term_handled && check_event(EVENT_SIGINT) == 0 ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
}

// Installs the handlers, delivers sig, and lets process_events stop the run
// at the prime 25500000007 (an event at 25000000009 before it does not),
// ends it there as main does, then checks the log and the checkpoint.
void stop_at_prime(int sig, stop_reason expected, const char *reason)
{
  sieve_tables tables;  // of no sieve file
  run_state rs;
  rs.tables = &tables;
  temp_dir dir;
  std::string log = dir.file("tervin.log"), checkpoint = dir.file("checkpoint.txt");
  EXPECT_EXIT(
    {
      console.log_file_name = log.c_str();
      rs.checkpoint_file_name = checkpoint.c_str();
      rs.sieve_start = rs.pmin = 25000000000;
      rs.pmax = 26000000000;
      rs.out.factor_count = 2;
      install_stop_handlers();
      notify_event(EVENT_START);
      if (process_events(rs, 25000000009) != STOP_NONE)
        _exit(4);
      kill(getpid(), sig);  // handled: only raises the event
      if (check_event(EVENT_START) != 0 || events_pending == 0)
        _exit(3);
      stop_reason r = process_events(rs, 25500000007);
      if (r != expected)
        _exit(5);
      end_interrupted_run(rs, sieve_result_of(r, 25500000007));
    },
    testing::KilledBySignal(sig), "");
  std::string text = dir.read("tervin.log");
  EXPECT_NE(text.find(std::string(PROGRAM_NAME_VERSION) + " stopped: at p=25500000007 because " + reason + "."),
            std::string::npos)
    << text;
  EXPECT_NE(text.find("Found factors for 2 terms in "), std::string::npos) << text;
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=25500000007,factor_count=2,", 0), 0u) << dir.read("checkpoint.txt");
}

TEST(Signals, sigint_writes_the_stop_lines_and_checkpoint_and_ends_by_the_signal)
{
  stop_at_prime(SIGINT, STOP_SIGINT, "SIGINT was received");
}

TEST(Signals, sigterm_writes_the_stop_lines_and_checkpoint_and_ends_by_the_signal)
{
  stop_at_prime(SIGTERM, STOP_SIGTERM, "SIGTERM was received");
}

TEST(Signals, sighup_writes_the_stop_lines_and_checkpoint_and_ends_by_the_signal)
{
  stop_at_prime(SIGHUP, STOP_SIGHUP, "SIGHUP was received");
}

}  // namespace
