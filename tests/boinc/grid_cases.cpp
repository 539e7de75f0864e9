// The grid layer against a fake BOINC client, through grid_stub, a small
// application that uses the layer as tervin does: progress reports, timed
// checkpoints, quit and abort requests, suspension, logical file names, and
// the same program started without a client.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/grid.h"
#include "fake_client.h"

// Long enough for any stub run here (a few seconds, two more for the finish).
constexpr double RUN_TIMEOUT = 60;

// True when line stands in out as a whole line. The newline put in front of out lets its first
// line match too, and the one after line keeps "cpus 3" from matching "cpus 30". A last line
// without its newline does not count.
static bool has_line(const std::string &out, const std::string &line)
{
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

static bool finished_with(const fake_client &c, int status)
{
  return c.slot.read("boinc_finish_called") == std::to_string(status) + "\n";
}

// The stub's 30 steps of 100 ms take about 3 s after the start-up work, so at one status a second
// several reports fall between 0 and 1.
TEST(GridClient, FractionDoneRisesFromZeroToOne)
{
  // The count travels through init_data.xml and must come back in the stub's "cpus 3" line.
  client_settings s;
  s.ncpus = 3;
  fake_client c(s);
  // Start-up work of 1.5 s, so the first status (after 1 s) still shows 0.
  client_start(c, GRID_STUB, {"-w", "1500", "-n", "30", "-m", "100"});
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(r.out, "signals kept")) << r.out;
  EXPECT_TRUE(has_line(r.out, "cpus 3")) << r.out;
  EXPECT_TRUE(finished_with(c, 0));

  ASSERT_GE(c.statuses.size(), 3u);
  EXPECT_EQ(c.statuses.front().fraction_done, 0);
  // The stub reports 30/30 after its last step, and client_wait pumps once more after the exit so
  // that a last status still in the channel is kept.
  EXPECT_EQ(c.statuses.back().fraction_done, 1);
  bool rose = false;
  for (size_t i = 1; i < c.statuses.size(); i++) {
    EXPECT_GE(c.statuses[i].fraction_done, c.statuses[i - 1].fraction_done) << "status " << i;
    if (c.statuses[i].fraction_done > 0 && c.statuses[i].fraction_done < 1)
      rose = true;
  }
  EXPECT_TRUE(rose) << "no status between 0 and 1";
}

TEST(GridClient, TimedCheckpointsFollowTheClientsPeriod)
{
  struct row {
    double period;
    bool expect_checkpoints;
  };
  // With a run of about 3 s, a period of 1 s leaves room for checkpoints and 10000 s for none.
  // Each row has its own client, so no slot file carries over.
  for (row w : {row{1, true}, row{10000, false}}) {
    client_settings s;
    s.checkpoint_period = w.period;
    fake_client c(s);
    client_start(c, GRID_STUB, {"-n", "30", "-m", "100"});
    const run_result &r = client_wait(c, RUN_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.out;
    bool none = has_line(r.out, "done, 0 timed checkpoints");
    EXPECT_EQ(!none, w.expect_checkpoints) << "period " << w.period << ": " << r.out;
    // The client hears of every checkpoint through the status messages.
    double checkpoint_cpu = c.statuses.empty() ? 0 : c.statuses.back().checkpoint_cpu_time;
    // The time stays 0 in a status that reports no checkpoint, so above 0 means the stub's
    // grid_checkpoint_completed reached the client.
    EXPECT_EQ(checkpoint_cpu > 0, w.expect_checkpoints) << "period " << w.period;
  }
}

TEST(GridClient, QuitStopsWithoutFinishingAndTheRestartResumes)
{
  client_settings s;
  s.checkpoint_period = 10000;  // the only checkpoint is the one on the quit
  fake_client c(s);
  client_start(c, GRID_STUB, {"-n", "50", "-m", "100"});
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return client_fraction(x) >= 0.2; }, RUN_TIMEOUT));
  client_send(c, "<quit/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  unsigned stopped = 0;
  ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("quit at "), "quit at %u", &stopped), 1) << r.out;
  EXPECT_GE(stopped, 10u);
  EXPECT_LT(stopped, 50u);
  EXPECT_FALSE(c.slot.exists("boinc_finish_called"));
  EXPECT_EQ(c.slot.read("stub_state.txt"), std::to_string(stopped) + "\n");
  // The last status names the checkpoint's processor time.
  ASSERT_FALSE(c.statuses.empty());
  EXPECT_EQ(c.statuses.back().checkpoint_cpu_time, stopped);
  EXPECT_EQ(c.statuses.back().cpu_time, stopped);

  // The client starts the task again in the same slot.
  client_start(c, GRID_STUB, {"-n", "50", "-m", "100"});
  const run_result &again = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(has_line(again.out, "resumed at " + std::to_string(stopped))) << again.out;
  EXPECT_TRUE(has_line(again.out, "done, 0 timed checkpoints")) << again.out;
  EXPECT_TRUE(finished_with(c, 0));
  ASSERT_FALSE(c.statuses.empty());
  EXPECT_GE(c.statuses.front().fraction_done, stopped / 50.0);
}

// The calls of the program's main thread in a trace of strace -f: the
// lines of the process's first thread, the one that ran execve.
static std::vector<std::string> main_thread_calls(const std::string &trace)
{
  std::vector<std::string> calls;
  std::istringstream in(trace);
  std::string main_pid;
  for (std::string line; std::getline(in, line);) {
    std::string pid = line.substr(0, line.find(' '));
    if (main_pid.empty() && line.find(" execve(") != std::string::npos)
      main_pid = pid;
    if (!main_pid.empty() && pid == main_pid)
      calls.push_back(line);
  }
  return calls;
}

TEST(GridClient, QuitEndsAtOnceWhenTheClientHasNotReadTheLastStatus)
{
  // A client that is shutting down reads no more status: the quit's status
  // goes in at once over the library's unread one, and the program ends
  // without waiting for the client.
  client_settings s;
  s.checkpoint_period = 10000;
  fake_client c(s);
  c.settings.prefix = {"strace", "-f", "-qq", "-o", c.slot.file(".trace"), "-e",
                       "trace=execve,write,nanosleep,clock_nanosleep,exit_group"};
  client_start(c, GRID_STUB, {"-n", "50", "-m", "100"});
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return client_fraction(x) >= 0.2; }, RUN_TIMEOUT));
  c.read_status = false;
  ASSERT_TRUE(client_run_until(c, client_status_unread, RUN_TIMEOUT));  // the library's next status
  client_send(c, "<quit/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  std::string trace = c.slot.read(".trace");
  if (r.status == 1 && trace.empty())
    GTEST_SKIP() << "needs strace, allowed to trace the program: " << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  unsigned stopped = 0;
  ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("quit at "), "quit at %u", &stopped), 1) << r.out;

  c.read_status = true;
  client_serve(c, 0);  // the client's read, after the end
  ASSERT_FALSE(c.statuses.empty());
  EXPECT_EQ(c.statuses.back().checkpoint_cpu_time, stopped) << "the quit's status never reached the channel";

  // From the quit line's write to the end, the main thread never sleeps.
  std::vector<std::string> calls = main_thread_calls(trace);
  size_t quit_line = calls.size();
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].find("write(1, \"quit at ") != std::string::npos)
      quit_line = i;
  ASSERT_LT(quit_line, calls.size()) << trace;
  std::string sleeps;
  for (size_t i = quit_line; i < calls.size(); i++)
    if (calls[i].find("nanosleep(") != std::string::npos)
      sleeps += calls[i] + "\n";
  EXPECT_EQ(sleeps, "");
  EXPECT_NE(calls.back().find("exit_group(0)"), std::string::npos) << calls.back();
}

TEST(GridClient, AbortEndsTheTaskWithTheAbortStatus)
{
  fake_client c;
  client_start(c, GRID_STUB, {"-n", "50", "-m", "100"});
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return client_fraction(x) > 0; }, RUN_TIMEOUT));
  client_send(c, "<abort/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, GRID_ABORT_STATUS) << r.out;
  EXPECT_NE(r.out.find("abort at "), std::string::npos) << r.out;
  // Unlike a quit, an abort finishes the task, with its own status in the finish file.
  EXPECT_TRUE(finished_with(c, GRID_ABORT_STATUS));
}

// Counts the "step N" lines printed so far, which the stub writes and flushes after each step
// under -v.
static size_t steps_done(const fake_client &c)
{
  std::string out = client_output(c);
  size_t n = 0;
  for (size_t at = out.find("step "); at != std::string::npos; at = out.find("step ", at + 1))
    n++;
  return n;
}

TEST(GridClient, SuspendedTaskWaitsUntilResumed)
{
  fake_client c;
  client_start(c, GRID_STUB, {"-n", "40", "-m", "100", "-v"});
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return steps_done(x) >= 3; }, RUN_TIMEOUT));
  client_send(c, "<suspend/>");
  client_serve(c, 0.5);  // the library reads requests every 0.1 s, then a step ends
  size_t before = steps_done(c);
  client_serve(c, 1.5);
  // Running on, the stub would add about 15 steps of 100 ms in these 1.5 s.
  EXPECT_EQ(steps_done(c), before) << "steps went on while suspended";
  // Rules out a count that stood still because all 40 steps were done.
  EXPECT_LT(before, 40u);
  client_send(c, "<resume/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(r.out, "step 40")) << r.out;
  EXPECT_TRUE(finished_with(c, 0));
}

TEST(GridClient, LogicalNamesResolveThroughLinkFiles)
{
  fake_client c;
  client_link(c, "in.txt", "sieve_v1.txt", "real sieve file\n");
  c.slot.write("plain.txt", "a plain file\n");
  client_start(c, GRID_STUB, {"-n", "1", "-r", "in.txt", "-r", "plain.txt", "-r", "absent.txt"});
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  std::string project_name = c.project.path.substr(c.project.path.rfind('/') + 1);
  // The elements of a braced list in a range for must share one type, so the two literals are made
  // strings like the concatenated first.
  for (const std::string &line : {"in.txt -> ../" + project_name + "/sieve_v1.txt: real sieve file",
                                  std::string("plain.txt -> plain.txt: a plain file"),
                                  std::string("absent.txt -> absent.txt: (missing)")})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\nin:\n" << r.out;
}

TEST(GridClient, WithoutAClientTheProgramRunsAlone)
{
  client_settings s;
  s.attached = false;
  fake_client c(s);
  c.slot.write("in.txt", "sieve\n");
  client_start(c, GRID_STUB, {"-n", "5", "-m", "20", "-r", "in.txt"});
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  // With no client the processor count is 0, and each of the 5 steps gets a timed checkpoint.
  for (const char *line : {"signals kept", "cpus 0", "in.txt -> in.txt: sieve", "done, 5 timed checkpoints"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\nin:\n" << r.out;
  EXPECT_TRUE(finished_with(c, 0));
}
