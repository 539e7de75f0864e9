// Interruption end to end: a real sieve is stopped by SIGINT, SIGTERM or
// SIGKILL at several moments and resumed from its checkpoint until the range
// is complete; the interrupted runs must leave the lines one uninterrupted
// run writes, each in the same file (a term's first factor in the factors
// file, its later ones in the duplicates file), and count each term once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <cinttypes>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/globals.h"
#include "reference_arith.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Four sequences with about a quarter of the exponents 1000..6000 each.
std::string fixture()
{
  const struct {
    unsigned k;
    int c;
  } seqs[] = {{1018, 1}, {2356, -1}, {4702, 1}, {8094, -1}};
  std::string text;
  for (const auto &s : seqs) {
    unsigned last = 0;
    bool first = true;
    for (unsigned n = 1000; n <= 6000; n++) {
      if (((n * 2654435761u + s.k) >> 28) % 4 != 0)
        continue;
      if (first)
        text += "ABCD " + std::to_string(s.k) + "*5^$a" + (s.c > 0 ? "+1" : "-1") + " [" + std::to_string(n) + "]\n";
      else
        text += std::to_string(n - last) + "\n";
      first = false;
      last = n;
    }
  }
  return text;
}

constexpr uint64_t RANGE_END = 10000000;
const std::vector<std::string> RANGE = {"-p", "10000", "-P", std::to_string(RANGE_END), "-q", "-D", "dups.txt"};

struct child {
  pid_t pid;
};

// With start_stopped the child stops itself before it starts the program,
// and runs only once it is sent SIGCONT. With cpu >= 0 it runs on that
// processor alone, as under taskset.
child spawn(const temp_dir &dir, std::vector<std::string> args, bool start_stopped = false, int cpu = -1)
{
  std::vector<std::string> command = program_command(TERVIN_BINARY);
  std::vector<char *> argv;
  for (auto &a : command)
    argv.push_back(a.data());
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0)
      _exit(127);
    int fd = open(".stdout", O_WRONLY | O_CREAT | O_APPEND, 0644);
    int fi = open("/dev/null", O_RDWR);
    dup2(fd, 1);
    dup2(fi, 2);
    dup2(fi, 0);
    // The stop signals as a terminal would deliver them, whatever this
    // process inherited (a background job of a shell ignores SIGINT, and
    // the program keeps a signal ignored that was ignored at its start).
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0)
        _exit(126);
    }
    if (start_stopped)
      raise(SIGSTOP);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return {pid};
}

int wait_status(child c)
{
  int st = 0;
  waitpid(c.pid, &st, 0);
  return st;
}

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

uint64_t checkpoint_pmin(const temp_dir &dir)
{
  uint64_t p = 0;
  sscanf(dir.read("checkpoint.txt").c_str(), "pmin=%" SCNu64 ",", &p);
  return p;
}

// What differs between two files of factor lines taken as sets of lines
// (the hits of one prime may come in another order with other methods):
// "" when nothing does, else the counts and the first line of each side.
std::string line_difference(const std::string &expected, const std::string &got)
{
  auto sorted = [](const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  std::vector<std::string> want = sorted(expected), have = sorted(got), missing, extra;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(extra));
  if (missing.empty() && extra.empty())
    return "";
  return std::to_string(missing.size()) + " lines missing" + (missing.empty() ? "" : " (" + missing[0] + ", ...)") +
         ", " + std::to_string(extra.size()) + " lines too many" + (extra.empty() ? "" : " (" + extra[0] + ", ...)");
}

// The lines of a duplicates file whose term has a line in `factors`: the
// later factors of the terms the sieve held. (The other lines, of terms
// past the sieve's exponents that the last giant steps reach, depend on
// the methods the start-up timing chose.)
std::string lines_of_factored_terms(const std::string &dups, const std::string &factors)
{
  std::map<std::string, uint64_t> factored = smallest_factors(factors);
  std::string out;
  std::istringstream in(dups);
  for (std::string line; std::getline(in, line);) {
    size_t bar = line.find(" | ");
    if (bar != std::string::npos && factored.count(line.substr(bar + 3)) != 0)
      out += line + "\n";
  }
  return out;
}

// How many terms the reference factors below p and again at or above it: a
// resume at p that puts such a factor in the wrong file shows.
size_t terms_factored_across(const std::string &factors, const std::string &dups, uint64_t p)
{
  std::map<std::string, uint64_t> first = smallest_factors(factors);
  size_t n = 0;
  for (const auto &[term, q] : smallest_factors(dups))
    n += first.count(term) != 0 && first[term] < p && q >= p;
  // smallest_factors keeps the smallest of a term's later factors: one at
  // or above p may hide behind one below it, which only undercounts.
  return n;
}

// The lines of a factors file, and the prime each begins with.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line + "\n");
  return lines;
}

uint64_t prime_of(const std::string &line) { return strtoull(line.c_str(), nullptr, 10); }

struct InterruptTest : testing::Test {
  static inline std::map<std::string, uint64_t> reference;
  static inline std::string reference_factors, reference_dups, reference_count;
  // Processor time of one uninterrupted run: unlike its wall time, the
  // load on the machine when it ran does not change it.
  static inline double cpu_seconds = 0;
  static inline std::string reference_failure;  // why there is no reference

  static void SetUpTestSuite()
  {
    temp_dir dir;
    dir.write("tvndata.txt", fixture());
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    run_result r = run_tervin(dir, RANGE);
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds_of = [](const struct rusage &u) {
      return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    cpu_seconds = seconds_of(after) - seconds_of(before);
    if (r.status == 0) {
      reference_factors = dir.read("factors.txt");
      reference_dups = dir.read("dups.txt");
      reference = smallest_factors(reference_factors);
      size_t at = r.out.rfind("Found factors for ");
      if (at != std::string::npos)
        reference_count = r.out.substr(at, r.out.find(" in ", at) - at);
    }
    if (r.status != 0)
      reference_failure = "the uninterrupted run failed (status " + std::to_string(r.status) + ", signal " +
                          std::to_string(r.signal) + "):\n" + r.out;
    else if (reference.empty())
      reference_failure = "the uninterrupted run found no factor on the fixture";
  }

  // Without a reference there is nothing to compare the interrupted runs
  // with: a sieve that fails or finds nothing is a failure, never a skip.
  void SetUp() override
  {
    ASSERT_EQ(reference_failure, "");
    dir.write("tvndata.txt", fixture());
  }

  temp_dir dir;

  // The arguments of run number `run' of a chain (0 is the last one): with
  // thread counts set, each run takes the next count in turn.
  std::vector<std::string> run_args(size_t run) const
  {
    std::vector<std::string> a = args;
    if (!thread_counts.empty())
      a.insert(a.end(), {"-t", thread_counts[run % thread_counts.size()]});
    return a;
  }
  // Runs with -t N take about 1/N of the time of one thread, on a
  // processor of their own each.
  double run_seconds(size_t run) const
  {
    return thread_counts.empty() ? cpu_seconds : cpu_seconds / std::stoi(thread_counts[run % thread_counts.size()]);
  }

  // The last run of a chain: the rest of the range, to its end, resumed at
  // `resumed_at` (0: not known). Returns what it printed.
  std::string finish_and_compare(uint64_t resumed_at = 0)
  {
    run_result r = run_tervin(dir, run_args(0));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(dir.exists("checkpoint.txt"));
    std::string factors = dir.read("factors.txt"), dups = dir.read("dups.txt");
    EXPECT_EQ(smallest_factors(factors), reference);
    // A resumed run does not write again what a killed one wrote.
    EXPECT_EQ(repeated_lines(factors), "");
    // The terms factored before the last checkpoint are known to the resumed
    // run: their later factors go to the duplicates file, and the count
    // holds each term once.
    EXPECT_EQ(line_difference(reference_factors, factors), "");
    EXPECT_EQ(repeated_lines(dups), "");
    EXPECT_EQ(line_difference(lines_of_factored_terms(reference_dups, reference_factors),
                              lines_of_factored_terms(dups, reference_factors)),
              "");
    EXPECT_NE(r.out.find(reference_count + " in "), std::string::npos) << reference_count << "\n" << r.out;
    if (resumed_at != 0) {
      EXPECT_GE(terms_factored_across(reference_factors, reference_dups, resumed_at), 1u)
          << "the resume at " << resumed_at << " has no term factored on both sides of it";
    }
    return r.out;
  }

  std::vector<std::string> args = RANGE;
  std::vector<std::string> thread_counts;
};

// A run that the test lets go on in short slices and stops (SIGSTOP) between
// them, so that what the test sees of it while it is stopped (its
// checkpoint, that it is still sieving) still holds when the test kills it.
// A kill sent to a running process may land after its range was complete and
// its checkpoint removed, where it tests nothing.
struct paced_run {
  child c;
  // Seconds let run and kept stopped per slice. Each stop and continue of a
  // run with many threads (the OpenCL driver's) costs some milliseconds of
  // its own: slices much shorter than this leave it little time to sieve.
  double on = 0.02, off = 0.002;
  int status = 0;                  // its wait status once it ended
};

// Lets the stopped run go on for one slice; false when it ended in it.
bool run_slice(paced_run &r)
{
  kill(r.c.pid, SIGCONT);
  std::this_thread::sleep_for(std::chrono::duration<double>(r.on));
  kill(r.c.pid, SIGSTOP);
  int st = 0;
  waitpid(r.c.pid, &st, WUNTRACED);
  if (!WIFSTOPPED(st)) {
    r.status = st;
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(r.off));
  return true;
}

// The prime of the last line of a factors file, 0 when it has none: the
// lines of a range are written in prime order, so every prime below it has
// been committed.
uint64_t last_factor(const std::string &text)
{
  std::vector<std::string> lines = lines_of(text);
  return lines.empty() ? 0 : prime_of(lines.back());
}

// Stops a run by sig once it has written `share` of the reference run's
// lines beyond where its factors file ended, and checks the stop lines, the
// checkpoint, the factors file (every line of the reference below the stop,
// nothing from it on) and the exit by that signal. The run is let go on in
// short slices and signalled while it is stopped: the last line on disk then
// tells how far it has committed. Signalled before the last fifth of the
// range, whose primes fill several blocks (BLOCK_MAX_PRIMES at most each),
// it must stop: a pool handles the stop after the next block it commits.
// Returns the prime it stopped at, 0 when it did not stop.
uint64_t stop_one_run(InterruptTest &t, int sig, double share, size_t run, int cpu)
{
  temp_dir &dir = t.dir;
  const std::vector<std::string> reference = lines_of(InterruptTest::reference_factors);
  const uint64_t last_moment = RANGE_END / 5 * 4, start = last_factor(dir.read("factors.txt"));
  size_t done = 0;  // the reference's lines up to where the file ends
  while (done < reference.size() && prime_of(reference[done]) <= start)
    done++;
  const size_t target_line = done + (size_t)std::ceil(share * (double)(reference.size() - done)) - 1;
  const uint64_t target = prime_of(reference[std::min(target_line, reference.size() - 1)]);
  paced_run r;
  r.c = spawn(dir, t.run_args(run), true, cpu);
  int st = 0;
  waitpid(r.c.pid, &st, WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(st)) << "status " << st;
  bool alive = WIFSTOPPED(st);
  while (alive && count_of(dir.read("tervin.log"), " started: ") < run)
    alive = run_slice(r);
  uint64_t reached = start;
  while (alive && reached < target)
    if ((alive = run_slice(r)))
      reached = last_factor(dir.read("factors.txt"));
  if (!alive || reached >= last_moment) {
    ADD_FAILURE() << "run " << run << " got to p=" << reached << " before it could be signalled, aiming at p="
                  << target << (alive ? "" : ", and ended");
    kill(r.c.pid, SIGKILL);
    wait_status(r.c);
    return 0;
  }
  kill(r.c.pid, sig);
  kill(r.c.pid, SIGCONT);
  st = wait_status(r.c);
  const char *name = sig == SIGINT ? "SIGINT" : "SIGTERM";
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
    ADD_FAILURE() << "run " << run << " went on to the end of its range after " << name << " at p=" << reached;
    return 0;
  }
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "status " << st;
  std::string log = dir.read("tervin.log");
  std::string stop = std::string(PROGRAM_NAME_VERSION) + " stopped: at p=";
  size_t at = log.rfind(stop);
  EXPECT_NE(at, std::string::npos) << log;
  uint64_t p = 0;
  if (at != std::string::npos)
    sscanf(log.c_str() + at + stop.size(), "%" SCNu64, &p);
  EXPECT_NE(log.find(std::to_string(p) + " because " + name + " was received.\n", at), std::string::npos) << log;
  EXPECT_NE(log.find("Found factors for ", at), std::string::npos) << log;
  EXPECT_EQ(checkpoint_pmin(dir), p);
  EXPECT_TRUE(ref_is_prime(p)) << p;
  // Every prime below the stop is committed: its factor lines are on disk,
  // and none of a prime from it on.
  std::string below;
  for (const std::string &line : reference)
    if (prime_of(line) < p)
      below += line;
  EXPECT_EQ(line_difference(below, dir.read("factors.txt")), "") << "run " << run << " stopped at p=" << p;
  return p;
}

// Runs stopped at several moments of the range by sig (cpu >= 0: each on
// that processor alone), each resumed from the last one's checkpoint, and
// the rest of the range.
void signal_chain(InterruptTest &t, int sig, int cpu = -1)
{
  uint64_t last = 0;
  size_t run = 0;
  for (double share : {0.3, 0.4, 0.3}) {
    run++;
    uint64_t p = stop_one_run(t, sig, share, run, cpu);
    if (p == 0)
      return;
    EXPECT_GT(p, last);
    if (last != 0) {
      EXPECT_NE(t.dir.read(".stdout").find("Resuming from checkpoint pmin=" + std::to_string(last) +
                                           " in `checkpoint.txt'."),
                std::string::npos);
    }
    last = p;
  }
  std::string out = t.finish_and_compare(last);
  EXPECT_NE(out.find("Resuming from checkpoint pmin=" + std::to_string(last) + " in "), std::string::npos) << out;
}

TEST_F(InterruptTest, sigint_at_several_moments_loses_no_factor)
{
  signal_chain(*this, SIGINT);
}

TEST_F(InterruptTest, sigterm_at_several_moments_loses_no_factor)
{
  signal_chain(*this, SIGTERM);
}

// SIGKILL leaves no stop lines: the next run resumes from the last periodic
// checkpoint and may find again what was found after it. Each run is killed
// some time after it wrote a checkpoint of its own: with -S 1 between two
// checkpoints (at a share of the interval), with -S 0 while checkpoints are
// rewritten all the time, so a kill may come in the middle of a write, once
// the run has committed a share of the range past its checkpoint (read from
// its factors file, as the stop tests do). With -S 1 a run is kept stopped
// most of the time, so that an interval of the clock covers a small share of
// the range (at most: a loaded machine gives it less) and the runs get past
// several checkpoints before the range is done.
void kill_chain(InterruptTest &t, const char *interval_arg)
{
  temp_dir &dir = t.dir;
  t.args.insert(t.args.end(), {"-S", interval_arg});
  const double interval = std::stod(interval_arg);
  size_t run = 0;
  uint64_t last = 0;
  for (double after_checkpoint : {0.3, 0.7, 0.5}) {
    std::string before = dir.read("checkpoint.txt");
    run++;
    paced_run r;
    r.c = spawn(dir, t.run_args(run), true);
    int st = 0;
    waitpid(r.c.pid, &st, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(st)) << "status " << st;
    // The start-up runs on at its own pace; the range, whose checkpoint
    // timer starts with it, at the pace of the interval.
    r.off = 0;
    bool alive = true;
    while (alive && count_of(dir.read("tervin.log"), " started: ") < run)
      alive = run_slice(r);
    if (interval > 0) {
      double share = 0.15 * t.run_seconds(run) / interval;  // of the range per interval, running all along
      r.on = 0.002;  // fine slices, so that the kill comes at its share of the interval
      if (share < 1)
        r.off = r.on * (1 / share - 1);
    }
    std::string checkpoint = before;
    while (alive && (checkpoint == before || checkpoint.empty())) {
      alive = run_slice(r);
      checkpoint = dir.read("checkpoint.txt");
    }
    auto written = clock_type::now();
    double wall_left = after_checkpoint * interval;
    uint64_t from = 0, reached = 0;
    sscanf(checkpoint.c_str(), "pmin=%" SCNu64 ",", &from);
    const uint64_t target = interval > 0 ? 0 : from + (uint64_t)(after_checkpoint * 0.3 * (double)RANGE_END);
    while (alive && (std::chrono::duration<double>(clock_type::now() - written).count() < wall_left ||
                     reached < target))
      if ((alive = run_slice(r)))
        reached = last_factor(dir.read("factors.txt"));
    // Killed runs write no stop lines: one in the log is a range completed
    // before the kill.
    std::string log = dir.read("tervin.log");
    if (!alive || count_of(log, " stopped: ") != 0) {
      ADD_FAILURE() << "run " << run << " completed its range before it was killed (status " << r.status
                    << "):\n" << log;
      kill(r.c.pid, SIGKILL);
      wait_status(r.c);
      break;
    }
    kill(r.c.pid, SIGKILL);
    st = wait_status(r.c);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "status " << st;
    last = checkpoint_pmin(dir);
    EXPECT_TRUE(ref_is_prime(last) && last > 10000 && last < 10000000)
        << "run " << run << ": " << dir.read("checkpoint.txt");
  }
  std::string out = t.finish_and_compare(last);
  EXPECT_NE(out.find("Resuming from checkpoint pmin=" + std::to_string(last) + " in "), std::string::npos) << out;
}

TEST_F(InterruptTest, sigkill_between_checkpoints_loses_no_factor)
{
  kill_chain(*this, "1");
}

TEST_F(InterruptTest, sigkill_while_checkpoints_are_written_loses_no_factor)
{
  kill_chain(*this, "0");
}

// With worker threads the checkpoint names the first prime not yet committed,
// and a run resumed with another number of threads goes on from it.
TEST_F(InterruptTest, sigint_with_threads_resumed_with_other_counts_loses_no_factor)
{
  thread_counts = {"1", "4", "2", "3"};
  signal_chain(*this, SIGINT);
}

TEST_F(InterruptTest, sigterm_with_threads_resumed_with_other_counts_loses_no_factor)
{
  thread_counts = {"2", "4", "1", "3"};
  signal_chain(*this, SIGTERM);
}

// Four workers on one processor keep several blocks queued and searched at
// once: a stop is handled at the first prime of the oldest block not yet
// committed, and the blocks after it are neither committed nor claimed.
// (The ThreadSanitizer build runs the chain of several thread counts; this
// one adds no other sharing.)
TEST_F(InterruptTest, sigterm_with_four_workers_on_one_processor_stops_at_the_oldest_uncommitted_block)
{
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine))
    cpu++;
  thread_counts = {"4"};
  signal_chain(*this, SIGTERM, cpu);
}

TEST_F(InterruptTest, sigkill_with_threads_resumed_with_other_counts_loses_no_factor)
{
  thread_counts = {"3", "4", "2", "1"};
  kill_chain(*this, "0");
}

}  // namespace

#ifdef TERVIN_OPENCL
// On the OpenCL device the checkpoint names the first prime of the oldest
// launch not yet committed; small launches keep both buffers busy.
TEST_F(InterruptTest, sigterm_with_opencl_loses_no_factor)
{
  args.insert(args.end(), {"--opencl", "--opencl-group", "32", "--opencl-batch", "256"});
  signal_chain(*this, SIGTERM);
}

TEST_F(InterruptTest, sigkill_with_opencl_loses_no_factor)
{
  args.insert(args.end(), {"--opencl", "--opencl-group", "32", "--opencl-batch", "256"});
  kill_chain(*this, "0");
}
#endif
