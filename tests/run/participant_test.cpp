// What a participant sees end to end: the lines that say how many threads
// run, why a file could not be opened and what to do about it, the estimate,
// the stop and how to resume, the status file of a finished and of a stopped
// range, -t 0 under a narrowed affinity mask, and the form of the output on
// a terminal against a file or a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/globals.h"
#include "common/tuning.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

using lines = std::vector<std::string>;

lines split_lines(const std::string &text)
{
  lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

size_t count_of(const lines &all, const std::string &line) { return (size_t)std::count(all.begin(), all.end(), line); }

// The log's lines without their timestamps ("Thu Dec 31 21:00:51 2026 ").
lines log_lines(const std::string &text)
{
  lines out;
  for (const std::string &line : split_lines(text))
    out.push_back(line.size() > 25 ? line.substr(25) : line);
  return out;
}

bool have_taskset() { return system("taskset -c 0 true >/dev/null 2>&1") == 0; }

// The CPUs this test may run on, lowest first.
std::vector<int> allowed_cpus()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; i++)
    if (CPU_ISSET(i, &set))
      cpus.push_back(i);
  return cpus;
}

std::vector<std::string> on_cpus(size_t n)
{
  std::vector<int> cpus = allowed_cpus();
  std::string list;
  for (size_t i = 0; i < n && i < cpus.size(); i++) {
    if (i != 0)
      list += ',';
    list += std::to_string(cpus[i]);
  }
  return {"taskset", "-c", list};
}

const std::string SIEVE_HINT = "Name the sieve file with `-i FILE' (without it, `tvndata.txt' in this folder is read).";
const std::string WORK_HINT =
    "Without `-p' and `-P' the ranges come from the work file `tvnwork.txt', one line A,B for A*10^9 <= p <= "
    "B*10^9: put the project's work file here, or give a range with `-p P0 -P P1'.";

// The line that says how many processors one thread leaves idle.
std::string THREAD_HINT(int processors)
{
  return "Using 1 thread of the " + std::to_string(processors) +
         " processors this process may run on: `-t 0' uses them all.";
}

const std::string WRITE_HINT =
    "Nothing found is lost: once the file can be written (room on its disk, the right to write it), run tervin "
    "again; it resumes from the last checkpoint and finds the rest again.";

TEST(Participant, NewLinesAndMessagesWithTheirStreamAndStatus)
{
  struct row {
    const char *name;
    std::vector<std::string> args;
    size_t cpus;           // run under taskset on this many CPUs (0: as the test runs)
    bool sieve_file;       // the example's sieve file as tvndata.txt
    bool log_is_a_folder;  // tervin.log cannot be opened
    int status;
    lines out;             // lines of standard output, each exactly once
    lines not_out;         // lines it must not hold
    lines logged;          // lines of the log (after the timestamp)
    lines not_logged;
    const char *work = nullptr;  // tvnwork.txt, when there is one
  } rows[] = {
      {"threads in use", {"-t", "2", "-P", "300000", "-q"}, 0, true, false, 0,
       {"Using 2 threads."}, {}, {"Using 2 threads."}, {}},
      {"one thread asked for says nothing", {"-t", "1", "-P", "300000", "-q"}, 2, true, false, 0,
       {}, {"Using 1 threads.", "Using 1 thread.", THREAD_HINT(2)}, {}, {THREAD_HINT(2)}},
      {"one thread by default with more processors", {"-P", "300000", "-q"}, 2, true, false, 0,
       {THREAD_HINT(2)}, {"Using 1 threads."}, {THREAD_HINT(2)}, {}},
      {"one thread by default on one processor", {"-P", "300000", "-q"}, 1, true, false, 0,
       {}, {THREAD_HINT(1)}, {}, {THREAD_HINT(1)}},
      {"no hint before an export", {"-g", "8094"}, 2, true, false, 0,
       {}, {THREAD_HINT(2)}, {}, {THREAD_HINT(2)}},
      {"more threads than processors", {"-t", "3", "-P", "300000", "-q"}, 1, true, false, 0,
       {"WARNING: 3 threads requested, but this process may run on 1 processor(s): they will share them.",
        "Using 3 threads."},
       {}, {"WARNING: 3 threads requested, but this process may run on 1 processor(s): they will share them."}, {}},
      {"threads pinned by -A are not warned of", {"-t", "3", "-A", "0", "-P", "300000", "-q"}, 1, true, false, 0,
       {"Using 3 threads."}, {"WARNING: 3 threads requested, but this process may run on 1 processor(s): they will share them."},
       {}, {}},
      {"missing sieve file", {"-P", "300000"}, 0, false, false, 1,
       {"ERROR: Failed to open input file `tvndata.txt': No such file or directory.", SIEVE_HINT}, {},
       {"ERROR: Failed to open input file `tvndata.txt': No such file or directory.", SIEVE_HINT}, {}},
      {"missing sieve file given by -i", {"-i", "nope.txt", "-P", "300000"}, 0, true, false, 1,
       {"ERROR: Failed to open input file `nope.txt': No such file or directory.", SIEVE_HINT}, {}, {}, {}},
      // (The summary's first line is workfile_test's: it holds the time.)
      {"an empty work file", {"-q"}, 0, true, false, 0,
       {"No more work in `tvnwork.txt'.", "No factors to send."}, {"This run finished 0 ranges in 0:00:00:"},
       {"No more work in `tvnwork.txt'.", "No factors to send."}, {}, ""},
      {"missing work file, before the tables", {}, 0, true, false, 1,
       {"ERROR: Failed to open input file `tvnwork.txt': No such file or directory.", WORK_HINT},
       {"Split 6 base 5 sequences into 77 base 5^30 subsequences."}, {WORK_HINT}, {}},
      {"-p without -P", {"-p", "200000"}, 0, true, false, 1,
       {"ERROR: `-p --pmin P0' and `-P --pmax P1' must satisfy P0 < P1 < 2^62; here P0=200000 and no P1.",
        "The end of the range, `-P --pmax P1', is missing."},
       {}, {}, {}},
      {"a negative number is refused, not wrapped", {"-S", "-2", "-P", "300000"}, 0, true, false, 1,
       {"ERROR: -S -2: argument is out of range."}, {"Reading `tvndata.txt' ..."}, {}, {}},
      {"an argument of no option", {"-P", "300000", "extra"}, 0, true, false, 1,
       {"ERROR: Unhandled argument extra.", "Try `tervin -h' for more information."}, {"Reading `tvndata.txt' ..."},
       {"ERROR: Unhandled argument extra.", "Try `tervin -h' for more information."}, {}},
      {"a range below the sieve file's depth", {"-P", "50000"}, 0, true, false, 1,
       {"ERROR: `-p --pmin P0' and `-P --pmax P1' must satisfy 9068 < P0 < P1 < 2^62; here P0=100000 (the depth of "
        "`tvndata.txt') and P1=50000."},
       {"Split 6 base 5 sequences into 77 base 5^30 subsequences."}, {}, {}},
      {"deleting a K the file lacks", {"-d", "7"}, 0, true, false, 1,
       {"ERROR: 7*5^n+/-1 not found in tvndata.txt."}, {"Wrote 1494 terms for 6 sequences to ABCD format file "
                                                         "`tvndata.txt'."},
       {"ERROR: 7*5^n+/-1 not found in tvndata.txt."}, {}},
      {"factors file that cannot be opened", {"-f", "no/such/f.txt", "-P", "300000", "-q"}, 0, true, false, 1,
       {"ERROR: Failed to open output file `no/such/f.txt': No such file or directory.", WRITE_HINT}, {}, {}, {}},
      {"a log that cannot be opened is warned of once", {"-t", "2", "-P", "300000", "-q"}, 0, true, true, 0,
       {"WARNING: could not open log file `tervin.log': Is a directory", "Using 2 threads."}, {}, {}, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    if (r.cpus != 0 && !have_taskset()) {
      std::cout << "skipped without taskset: " << r.name << "\n";
      continue;
    }
    temp_dir dir;
    if (r.sieve_file)
      fs::copy_file(source_path("examples/tvndata.txt"), dir.file("tvndata.txt"));
    if (r.log_is_a_folder)
      fs::create_directory(dir.file("tervin.log"));
    if (r.work != nullptr)
      dir.write("tvnwork.txt", r.work);
    run_setup setup;
    if (r.cpus != 0)
      setup.prefix = on_cpus(r.cpus);
    run_result res = run_tervin(dir, r.args, setup);
    EXPECT_EQ(res.status, r.status) << res.out;
    EXPECT_EQ(res.err, "") << "every message goes to standard output";
    lines out = split_lines(res.out);
    for (const std::string &line : r.out)
      EXPECT_EQ(count_of(out, line), 1u) << line << "\nin:\n" << res.out;
    for (const std::string &line : r.not_out)
      EXPECT_EQ(count_of(out, line), 0u) << line << "\nin:\n" << res.out;
    lines log = r.log_is_a_folder ? lines{} : log_lines(dir.read("tervin.log"));
    for (const std::string &line : r.logged)
      EXPECT_EQ(count_of(log, line), 1u) << line << "\nin:\n" << dir.read("tervin.log");
    for (const std::string &line : r.not_logged)
      EXPECT_EQ(count_of(log, line), 0u) << line;
  }
}

TEST(Participant, ThreadsZeroCountsTheProcessorsOfTheAffinityMask)
{
  if (!have_taskset())
    GTEST_SKIP() << "taskset is missing";
  size_t most = std::min<size_t>(3, allowed_cpus().size());
  for (size_t n = 1; n <= most; n++) {
    SCOPED_TRACE(n);
    temp_dir dir;
    fs::copy_file(source_path("examples/tvndata.txt"), dir.file("tvndata.txt"));
    run_setup setup;
    setup.prefix = on_cpus(n);
    run_result r = run_tervin(dir, {"-t", "0", "-P", "300000", "-q"}, setup);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string using_line = "Using " + std::to_string(n) + " threads.\n";
    EXPECT_EQ(r.out.find(using_line) != std::string::npos, n > 1) << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    EXPECT_NE(dir.read("tervin.status").find("\nthreads=" + std::to_string(n) + "\n"), std::string::npos);
  }
}

// Starts the program in `dir` on a new pseudo-terminal with the modes
// `modes`; returns its process id (negative when none started) and the
// terminal's other side in `master`.
pid_t start_on_terminal(const temp_dir &dir, const std::vector<std::string> &args, const struct termios &modes,
                        int &master)
{
  std::vector<std::string> command = program_command(TERVIN_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : command)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = forkpty(&master, nullptr, &modes, nullptr);
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0)
      _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs the program with a pseudo-terminal as its standard output (raw, so
// that the bytes arrive as written) and returns what it printed.
std::string run_on_terminal(const temp_dir &dir, const std::vector<std::string> &args)
{
  struct termios raw;
  cfmakeraw(&raw);
  int master;
  pid_t pid = start_on_terminal(dir, args, raw, master);
  std::string out;
  if (pid < 0)
    return out;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    out.append(buf, (size_t)n);
  close(master);
  int status;
  waitpid(pid, &status, 0);
  return out;
}

TEST(Participant, StatusLinesEndWithALineEndOffATerminalOnly)
{
  const std::vector<std::string> args = {"-i", source_path("examples/tvndata.txt"), "-P", "2e6"};
  temp_dir piped, terminal;
  run_result r = run_tervin(piped, args);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string tty = run_on_terminal(terminal, args);
  ASSERT_FALSE(tty.empty()) << "no pseudo-terminal";

  // Into a pipe: no carriage return and no padding; the reading line and the
  // progress lines stand on lines of their own.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("' ...\nRead 1494 terms for 6 sequences"), std::string::npos) << r.out;
  const std::regex progress("p=[0-9]+, [0-9]+ p/sec, [0-9]+ factors?, [0-9.]+% done, [^\n]*");
  lines out = split_lines(r.out);
  size_t progress_lines = (size_t)std::count_if(out.begin(), out.end(), [&](const std::string &line) {
    return std::regex_match(line, progress);
  });
  EXPECT_GT(progress_lines, 0u) << r.out;
  for (const std::string &line : out)
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "padded: " << line;

  // On a terminal: rewritten in place, as before.
  EXPECT_NE(tty.find("' ...\rRead 1494 terms for 6 sequences"), std::string::npos) << tty;
  EXPECT_TRUE(std::regex_search(tty, std::regex("p=[0-9]+, [0-9]+ p/sec, [^\n\r]*\r"))) << tty;
  // The same factors either way.
  EXPECT_EQ(piped.read("factors.txt"), terminal.read("factors.txt"));
}

// The program on a terminal as a person has it (line ends as CR LF, ^C
// echoed and sent as SIGINT), interrupted by the key once its output holds
// `when` and the file `written` is there (the run has its handlers: they
// come with the first prime). Returns every byte the terminal got, the echo
// included.
std::string interrupt_on_terminal(const temp_dir &dir, const std::vector<std::string> &args, const std::string &when,
                                  const std::string &written)
{
  struct termios tty = {};
  cfmakeraw(&tty);
  tty.c_oflag |= OPOST | ONLCR;
  tty.c_lflag |= ISIG | ECHO | ECHOCTL;
  tty.c_cc[VINTR] = 3;
  int master;
  pid_t pid = start_on_terminal(dir, args, tty, master);
  std::string out;
  if (pid < 0)
    return out;
  char buf[4096];
  bool sent = false;
  for (;;) {
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0)
        break;
      out.append(buf, (size_t)n);
    }
    if (!sent && out.find(when) != std::string::npos && (written.empty() || !dir.read(written).empty())) {
      char key = 3;
      sent = write(master, &key, 1) == 1;
    }
  }
  close(master);
  int status;
  waitpid(pid, &status, 0);
  return out;
}

// What the terminal shows of those bytes: a carriage return goes back to
// the start of the line, a line feed down one, anything else overwrites.
lines screen_of(const std::string &bytes)
{
  lines screen(1);
  size_t row = 0, col = 0;
  for (char ch : bytes) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      if (++row == screen.size())
        screen.emplace_back();
    } else {
      std::string &line = screen[row];
      if (line.size() <= col)
        line.resize(col + 1, ' ');
      line[col++] = ch;
    }
  }
  return screen;
}

// Ctrl-C on a terminal: the echo "^C" lands where the cursor is, at the
// start of the status line (or of an empty line). The stop lines begin on a
// line of their own, and a status line stays whole above them.
TEST(Participant, CtrlCOnATerminalLeavesTheStatusLineWholeAndTheStopLinesOnTheirOwn)
{
  const std::string deep = "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n";
  struct {
    const char *what;
    bool example;  // the bundled example (factors and progress lines at once), else one without factors
    std::vector<std::string> args;
    std::string when, written;
  } cases[] = {
      {"a progress line on screen", true, {"-P", "1e12"}, " p/sec, ", ""},
      {"no status line on screen", false, {"-P", "2e12", "-q", "-S", "0"}, " started: ", "checkpoint.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    if (c.example)
      fs::copy_file(source_path("examples/tvndata.txt"), dir.file("tvndata.txt"));
    else
      dir.write("tvndata.txt", deep);
    std::string bytes = interrupt_on_terminal(dir, c.args, c.when, c.written);
    size_t echo = bytes.find("^C");
    ASSERT_NE(echo, std::string::npos) << "no pseudo-terminal, or no echo:\n" << bytes;
    lines screen = screen_of(bytes);
    size_t stop = 0;
    while (stop < screen.size() && screen[stop].find(" stopped: at p=") == std::string::npos)
      stop++;
    ASSERT_LT(stop, screen.size()) << bytes;
    EXPECT_EQ(screen[stop].rfind(std::string(PROGRAM_NAME_VERSION) + " stopped: at p=", 0), 0u) << screen[stop];
    for (const std::string &line : screen)
      EXPECT_NE(line.rfind("^C", 0), 0u) << "the echo overwrote: " << line;
    // The status line on screen when the key came, if any, is the line
    // above the stop lines, whole.
    size_t start = bytes.find_last_of("\n", echo);
    std::string before = bytes.substr(start == std::string::npos ? 0 : start + 1, echo - (start + 1));
    size_t cr = before.find_last_of('\r', before.size() >= 2 ? before.size() - 2 : 0);
    if (!before.empty() && before.back() == '\r' && before.size() > 1) {
      std::string status = before.substr(cr == std::string::npos ? 0 : cr + 1);
      status.pop_back();
      ASSERT_GT(stop, 0u);
      EXPECT_EQ(screen[stop - 1].substr(0, status.size()), status) << bytes;
    }
  }
}

TEST(Participant, FinishedRangeLeavesItsStatus)
{
  temp_dir dir;
  run_result r = run_tervin(dir, {"-i", source_path("examples/tvndata.txt"), "-P", "300000", "-q"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string status = dir.read("tervin.status");
  for (const char *line : {"state=done\n", "range=100000,300000\n", "range_source=command line\n", "pmin=100000\n",
                           "pmax=300000\n", "p=300000\n", "fraction_done=1.000000\n", "seconds_left=0\n",
                           "factors=128\n", "factors_expected=130.14\n", "threads=1\n"})
    EXPECT_NE(status.find(line), std::string::npos) << line << "\nin:\n" << status;
}

std::string status_value(const std::string &status, const std::string &key)
{
  std::smatch m;
  if (!std::regex_search(status, m, std::regex("(^|\n)" + key + "=([^\n]*)\n")))
    return "?";
  return m[2];
}

// Seconds of a status file's local time ("2027-01-05 13:05:00 +0100").
long seconds_of(const std::string &stamp)
{
  struct tm tm = {};
  if (strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
    return -1;
  return (long)timegm(&tm);
}

// A long range: the estimate comes five seconds in and the status file has
// its rate and ETA at once, the status file is rewritten between the
// progress lines (not sooner than its interval), and SIGTERM leaves a
// stopped status and the way to resume.
TEST(Participant, EstimateThenStopWithItsStatusAndTheWayToResume)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n");
  running_tervin run = start_tervin(dir, {"-P", "2e12", "-q"});
  ASSERT_TRUE(wait_for_log(run, dir.file("tervin.log"), " primes/sec: about ", 60)) << "no estimate line";
  std::string running = dir.read("tervin.status");
  EXPECT_EQ(running.rfind("state=running\n", 0), 0u) << running;
  EXPECT_NE(status_value(running, "rate"), "0") << running;
  EXPECT_NE(status_value(running, "eta"), "") << running;
  // The next rewrite, long before the first progress line (a minute in).
  std::string again = running;
  for (int i = 0; i < 300 && status_value(again, "p") == status_value(running, "p"); i++) {
    wait_for_output(run, "\x01", 0.1);  // collects the output for a tenth of a second
    again = dir.read("tervin.status");
  }
  EXPECT_NE(status_value(again, "p"), status_value(running, "p")) << "not rewritten within 30 seconds";
  EXPECT_GE(seconds_of(status_value(again, "written")) - seconds_of(status_value(running, "written")),
            (long)STATUS_MIN_SECONDS - 1);
  EXPECT_EQ(run.result.out.find(" p/sec, "), std::string::npos) << "a progress line came first:\n" << run.result.out;
  kill(run.pid, SIGTERM);
  run_result r = finish_tervin(run);
  EXPECT_EQ(r.signal, SIGTERM) << r.out;

  const std::regex estimate("Range 1000000000000,2000000000000: about [0-9]+ primes to search at [0-9]+ primes/sec: "
                            "about [0-9]+ (sec|min [0-9]+ sec|h [0-9]+ min|days? [0-9]+ h), ETA [0-3][0-9] [A-Z][a-z]{2} "
                            "[0-2][0-9]:[0-5][0-9]\\.");
  lines out = split_lines(r.out);
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const std::string &l) { return std::regex_match(l, estimate); }), 1)
      << r.out;
  lines log = log_lines(dir.read("tervin.log"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string &l) { return std::regex_match(l, estimate); }), 1);

  std::smatch m;
  std::string checkpoint = dir.read("checkpoint.txt");
  ASSERT_TRUE(std::regex_search(checkpoint, m, std::regex("^pmin=([0-9]+),"))) << checkpoint;
  std::string p = m[1];
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "Run tervin again in this folder to resume from p=" + p + ".");
  EXPECT_EQ(dir.read("tervin.log").find("Run tervin again"), std::string::npos) << "screen only";
  std::string status = dir.read("tervin.status");
  for (std::string line : {std::string("state=stopped\n"), "p=" + p + "\n", std::string("pmax=2000000000000\n")})
    EXPECT_NE(status.find(line), std::string::npos) << line << "\nin:\n" << status;
  EXPECT_TRUE(std::regex_search(status, std::regex("\nrate=[1-9][0-9]*\n"))) << status;
}

}  // namespace
