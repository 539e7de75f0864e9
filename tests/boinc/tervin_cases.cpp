// tervin of the BOINC build as a client runs it: a short range alone (no
// client), an interrupted run and its resume, a quit request and the
// restart, an abort, the fraction done, link files for the sieve file and
// the output, and errors ending the task. Every factors file is compared
// with the usual build's for the same range (tvndata_factors_to_6e7.txt).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/grid.h"
#include "fake_client.h"

// The long range: some six seconds of sieving here, long enough to stop it
// in the middle after a status message or two, short enough for CI.
const std::vector<std::string> LONG_RANGE = {"-i", "tvndata.txt", "-P", "6e7", "-q"};
// A run of the long range ends well within this, even on a slow machine;
// what a test waits for in a run comes within the second limit.
constexpr double RUN_TIMEOUT = 240, WAIT_TIMEOUT = 60;

static std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The usual build's factors of examples/tvndata.txt from its depth (10^5)
// up to pmax (at most 6*10^7), in its order.
static std::string usual_factors(uint64_t pmax)
{
  std::istringstream in(read_file(source_path("tests/boinc/tvndata_factors_to_6e7.txt")));
  std::string kept, line;
  while (std::getline(in, line))
    if (std::stoull(line) <= pmax)
      kept += line + "\n";
  return kept;
}

// A resumed run does not know which terms the run before it factored, so it
// may add a larger factor of one of them (and, after a kill, repeat lines);
// what it must not do is miss a term or its smallest factor in the range
// (smallest_factors, test_util.h).

// A factors file put together by a run and its resumes gives the usual
// build's factors of the whole range.
static void expect_whole_range(const std::string &factors, uint64_t pmax)
{
  EXPECT_EQ(bad_factor_lines(factors), "");
  EXPECT_EQ(smallest_factors(factors), smallest_factors(usual_factors(pmax)));
}

static void add_sieve_file(const fake_client &c)
{
  c.slot.write("tvndata.txt", read_file(source_path("examples/tvndata.txt")));
}

static bool has_text(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

static std::string finish_status(const fake_client &c) { return c.slot.read("boinc_finish_called"); }

// Threads of the running program, from /proc; 0 when it cannot be read.
static int thread_count_of(pid_t pid)
{
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0)
      return std::stoi(line.substr(8));
  return 0;
}

// The rerun started in c's slot resumes from the checkpoint, finishes the
// task and leaves the factors of the whole range.
static void expect_resumed_to_the_end(fake_client &c)
{
  const run_result &again = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(has_text(again.out, "Resuming from checkpoint pmin=")) << again.out;
  expect_whole_range(c.slot.read("factors.txt"), 60000000);
  EXPECT_EQ(finish_status(c), "0\n");
}

TEST(BoincAlone, ShortRangeGivesTheUsualBuildsFactorsAndFinishes)
{
  struct row {
    std::vector<std::string> args;
    uint64_t pmin, pmax;  // the factors expected: the usual build's in pmin <= p <= pmax
    uint64_t end;         // of the range
  };
  const row rows[] = {
      {{"-i", "tvndata.txt", "-P", "300000"}, 0, 300000, 300000},
      {{"-i", "tvndata.txt", "-P", "300000", "-t", "3"}, 0, 300000, 300000},
      // No factor: the output file exists all the same, empty.
      {{"-i", "tvndata.txt", "-p", "100000", "-P", "101000"}, 0, 0, 101000},
  };
  for (const row &w : rows) {
    std::string args;
    for (const auto &a : w.args)
      args += " " + a;
    SCOPED_TRACE(args);
    client_settings s;
    s.attached = false;
    fake_client c(s);
    add_sieve_file(c);
    client_start(c, TERVIN_BINARY, w.args);
    const run_result &r = client_wait(c, RUN_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(c.slot.exists("factors.txt"));
    EXPECT_EQ(c.slot.read("factors.txt"), usual_factors(w.pmax));
    EXPECT_EQ(finish_status(c), "0\n");
    // The end of the range stays recorded until the task is finished; the
    // client then clears the slot.
    EXPECT_EQ(c.slot.read("checkpoint.txt").rfind("pmin=" + std::to_string(w.end + 1) + ",", 0), 0u)
        << c.slot.read("checkpoint.txt");
    EXPECT_TRUE(has_text(c.slot.read("tervin.log"), "because range is complete.")) << c.slot.read("tervin.log");
  }
}

// A work unit's range starts above the sieve file's depth, and the
// multi-threaded plan class adds --nthreads: neither may mark the result.
TEST(BoincAlone, RangeAboveTheDepthWarnsInTheLogOnlyAndNthreadsIsTaken)
{
  client_settings s;
  s.attached = false;
  fake_client c(s);
  add_sieve_file(c);
  client_start(c, TERVIN_BINARY, {"-i", "tvndata.txt", "-p", "100001", "-P", "101000", "--nthreads", "2"});
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(finish_status(c), "0\n");
  EXPECT_EQ(c.slot.read("factors.txt"), "");
  EXPECT_FALSE(has_text(c.slot.read("stderr.txt"), "WARNING")) << c.slot.read("stderr.txt");
  EXPECT_TRUE(has_text(c.slot.read("tervin.log"),
                       "WARNING: --pmin=100001 from command line overrides pmin=100000 from `tvndata.txt'"))
      << c.slot.read("tervin.log");
}

// Killed once the range is complete, while the library finishes the task
// (it takes about two seconds): the restart finds the checkpoint at the
// range's end and only finishes, without sieving the range again.
TEST(BoincAlone, KilledAfterTheRangeEndedTheRestartOnlyFinishes)
{
  client_settings s;
  s.attached = false;
  fake_client c(s);
  add_sieve_file(c);
  const std::vector<std::string> args = {"-i", "tvndata.txt", "-P", "300000"};
  client_start(c, TERVIN_BINARY, args);
  ASSERT_TRUE(client_run_until(
      c, [](const fake_client &x) { return x.slot.read("checkpoint.txt").rfind("pmin=300001,", 0) == 0; },
      WAIT_TIMEOUT));
  kill(c.pid, SIGKILL);
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  ASSERT_EQ(r.signal, SIGKILL) << "ended before the kill: " << r.out;
  EXPECT_FALSE(c.slot.exists("boinc_finish_called"));

  client_start(c, TERVIN_BINARY, args);
  const run_result &again = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(has_text(again.out, "Resuming from checkpoint pmin=300001 in `checkpoint.txt'.")) << again.out;
  EXPECT_FALSE(has_text(again.out, " started: ")) << "the range was sieved again:\n" << again.out;
  EXPECT_EQ(c.slot.read("factors.txt"), usual_factors(300000));
  EXPECT_EQ(finish_status(c), "0\n");
}

TEST(BoincAlone, InterruptedRunResumesFromItsCheckpoint)
{
  client_settings s;
  s.attached = false;
  fake_client c(s);
  add_sieve_file(c);
  std::vector<std::string> args = LONG_RANGE;
  args.insert(args.end(), {"-S", "1"});
  client_start(c, TERVIN_BINARY, args);
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return x.slot.exists("checkpoint.txt"); }, WAIT_TIMEOUT));
  kill(c.pid, SIGTERM);
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  // Without a client, signals act as in the usual build.
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_TRUE(has_text(c.slot.read("tervin.log"), "because SIGTERM was received.")) << c.slot.read("tervin.log");
  EXPECT_FALSE(c.slot.exists("boinc_finish_called"));
  ASSERT_TRUE(c.slot.exists("checkpoint.txt"));

  client_start(c, TERVIN_BINARY, args);
  expect_resumed_to_the_end(c);
}

TEST(BoincClient, QuitCheckpointsAndTheRestartResumes)
{
  client_settings s;
  s.checkpoint_period = 10000;  // no timed checkpoint is allowed, -S 1 or not
  fake_client c(s);
  add_sieve_file(c);
  std::vector<std::string> args = LONG_RANGE;
  args.insert(args.end(), {"-S", "1"});
  client_start(c, TERVIN_BINARY, args);
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return client_fraction(x) >= 0.2; }, WAIT_TIMEOUT))
      << client_output(c);
  EXPECT_FALSE(c.slot.exists("checkpoint.txt")) << "a timed checkpoint the client did not allow";
  client_send(c, "<quit/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(c.slot.exists("boinc_finish_called"));
  EXPECT_TRUE(has_text(c.slot.read("tervin.log"), "because the client asked to quit.")) << c.slot.read("tervin.log");
  ASSERT_TRUE(c.slot.exists("checkpoint.txt"));
  ASSERT_LT(client_fraction(c), 1) << "the range ended before the quit";
  // The client's last word of the task is the checkpoint's processor time,
  // the time the restart goes on from.
  double cpu = -1;
  sscanf(c.slot.read("checkpoint.txt").c_str(), "pmin=%*u,factor_count=%*u,cpu_secs=%lf", &cpu);
  ASSERT_FALSE(c.statuses.empty());
  EXPECT_NEAR(c.statuses.back().checkpoint_cpu_time, cpu, 0.002);
  EXPECT_NEAR(c.statuses.back().cpu_time, cpu, 0.002);

  // The client starts the task again in the same slot, now with three
  // processors: three workers beside the main thread and the library's
  // timer thread, without -t.
  c.settings.ncpus = 3;
  client_start(c, TERVIN_BINARY, args);
  EXPECT_TRUE(client_run_until(c, [](const fake_client &x) { return thread_count_of(x.pid) >= 5; }, WAIT_TIMEOUT))
      << "the client's processor count did not set the number of threads";
  expect_resumed_to_the_end(c);
}

TEST(BoincClient, AbortEndsTheTaskWithTheAbortStatus)
{
  fake_client c;
  add_sieve_file(c);
  client_start(c, TERVIN_BINARY, LONG_RANGE);
  ASSERT_TRUE(client_run_until(c, [](const fake_client &x) { return client_fraction(x) > 0; }, WAIT_TIMEOUT))
      << client_output(c);
  client_send(c, "<abort/>");
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, GRID_ABORT_STATUS) << r.out;
  EXPECT_EQ(finish_status(c), std::to_string(GRID_ABORT_STATUS) + "\n");
  EXPECT_TRUE(has_text(c.slot.read("tervin.log"), "because the client aborted the task."))
      << c.slot.read("tervin.log");
  EXPECT_TRUE(c.slot.exists("checkpoint.txt"));
}

TEST(BoincClient, FractionDoneRisesFromZeroToOneWithTimedCheckpoints)
{
  client_settings s;
  s.checkpoint_period = 1;
  fake_client c(s);
  add_sieve_file(c);
  std::vector<std::string> args = LONG_RANGE;
  args.insert(args.end(), {"-S", "1"});
  client_start(c, TERVIN_BINARY, args);
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(c.slot.read("factors.txt"), usual_factors(60000000));
  EXPECT_EQ(finish_status(c), "0\n");

  ASSERT_GE(c.statuses.size(), 3u);
  EXPECT_LT(c.statuses.front().fraction_done, 0.5);
  EXPECT_EQ(c.statuses.back().fraction_done, 1);
  bool between = false, checkpointed = false;
  for (size_t i = 1; i < c.statuses.size(); i++) {
    const status_message &m = c.statuses[i];
    EXPECT_GE(m.fraction_done, c.statuses[i - 1].fraction_done) << "status " << i;
    if (m.fraction_done > 0 && m.fraction_done < 1) {
      between = true;
      // The client hears of the timed checkpoints while the range runs.
      checkpointed = checkpointed || m.checkpoint_cpu_time > 0;
    }
  }
  EXPECT_TRUE(between) << "no status between 0 and 1";
  EXPECT_TRUE(checkpointed) << "no timed checkpoint reached the client";
}

TEST(BoincClient, LinkFilesNameTheSieveFileAndTheOutputFile)
{
  fake_client c;
  client_link(c, "in.txt", "tvndata_v1.txt", read_file(source_path("examples/tvndata.txt")));
  // The output file does not exist yet: the link points to where it goes.
  std::string project_name = c.project.path.substr(c.project.path.rfind('/') + 1);
  std::string link = "<soft_link>../" + project_name + "/result_0</soft_link>\n";
  c.slot.write("factors.txt", link);
  client_start(c, TERVIN_BINARY, {"-i", "in.txt", "-P", "300000"});
  const run_result &r = client_wait(c, RUN_TIMEOUT);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_text(r.out, "Reading `in.txt'")) << r.out;
  EXPECT_EQ(c.project.read("result_0"), usual_factors(300000));
  EXPECT_EQ(c.slot.read("factors.txt"), link);
  EXPECT_EQ(finish_status(c), "0\n");
}

TEST(BoincAlone, ErrorEndsTheTaskWithStatusOne)
{
  struct row {
    std::vector<std::string> args;
    std::string message;
  };
  const row rows[] = {
      {{"-i", "tvndata.txt"}, "ERROR: A BOINC task needs its range on the command line"},
      {{"-i", "absent.txt", "-P", "300000"},
       "ERROR: Failed to open input file `absent.txt': No such file or directory."},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.message);
    client_settings s;
    s.attached = false;
    fake_client c(s);
    add_sieve_file(c);
    client_start(c, TERVIN_BINARY, w.args);
    const run_result &r = client_wait(c, RUN_TIMEOUT);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(finish_status(c), "1\n");
    // The standard error stream, which the library keeps in stderr.txt, is
    // what the project receives.
    EXPECT_TRUE(has_text(c.slot.read("stderr.txt"), w.message)) << c.slot.read("stderr.txt");
    EXPECT_FALSE(c.slot.exists("factors.txt"));
  }
}
