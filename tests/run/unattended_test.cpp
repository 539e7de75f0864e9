// Unattended runs end to end: a checkpoint is resumed only by a run of its
// own range and sieve file, a failed sync never lets a checkpoint pass
// unsynced factor lines, a symbolic link to the checkpoint stays a link, and
// a closed standard output stops the run as SIGTERM does.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/globals.h"
#include "test_util.h"

namespace {

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string example() { return read_file(source_path("examples/tvndata.txt")); }

// The example without its first sequence: another sieve file.
std::string other_sieve_file()
{
  std::string s = example();
  return s.substr(s.find("\nABCD ") + 1);
}

// The example with one term of its first sequence removed, as a newer copy
// of the file the project sends: the same sequences and n range.
std::string newer_copy()
{
  std::string s = example();
  size_t a = s.find('\n') + 1, b = s.find('\n', a) + 1, c = s.find('\n', b) + 1, d = s.find('\n', c) + 1;
  unsigned merged = std::stoul(s.substr(b, c - b)) + std::stoul(s.substr(c, d - c));
  return s.substr(0, b) + std::to_string(merged) + "\n" + s.substr(d);
}

// What the participant is told to do when a factors file cannot be written.
const std::string WRITE_HINT =
    "Nothing found is lost: once the file can be written (room on its disk, the right to write it), run tervin "
    "again; it resumes from the last checkpoint and finds the rest again.";

// The example without the term of its smallest n (which_end 0) or of its
// largest n (1), as a newer copy whose n range narrowed.
std::string without_end_term(int which_end)
{
  struct seq {
    std::string header;  // without its [n] and what follows
    std::vector<unsigned> n;
  };
  std::vector<seq> seqs;
  std::istringstream in(example());
  std::string first_header_tail;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ABCD ", 0) == 0) {
      size_t open = line.find('['), close = line.find(']');
      if (seqs.empty())
        first_header_tail = line.substr(close + 1);
      seqs.push_back({line.substr(0, open), {(unsigned)std::stoul(line.substr(open + 1))}});
    } else {
      seqs.back().n.push_back(seqs.back().n.back() + (unsigned)std::stoul(line));
    }
  }
  seq *end = &seqs[0];
  for (seq &s : seqs)
    if (which_end == 0 ? s.n.front() < end->n.front() : s.n.back() > end->n.back())
      end = &s;
  if (which_end == 0)
    end->n.erase(end->n.begin());
  else
    end->n.pop_back();
  std::string text;
  for (const seq &s : seqs) {
    text += s.header + "[" + std::to_string(s.n[0]) + "]" + (&s == &seqs[0] ? first_header_tail : "") + "\n";
    for (size_t i = 1; i < s.n.size(); i++)
      text += std::to_string(s.n[i] - s.n[i - 1]) + "\n";
  }
  return text;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> RANGE = {"-p", "100000", "-P", "1e6", "-S", "0", "-q"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Stopped by SIGTERM once its first checkpoint is written.
run_result stopped_at_a_checkpoint(const temp_dir &dir, const std::vector<std::string> &args)
{
  run_setup how;
  how.stop_signal = SIGTERM;
  how.stop_log = "checkpoint.txt";
  how.stop_when = "pmin=";
  return run_tervin(dir, args, how);
}

TEST(Unattended, a_checkpoint_of_another_sieve_file_is_not_resumed)
{
  temp_dir dir, scratch;
  dir.write("a.txt", example());
  dir.write("b.txt", other_sieve_file());
  dir.write("a2.txt", newer_copy());
  scratch.write("b.txt", other_sieve_file());
  run_result whole = run_tervin(scratch, with(RANGE, {"-i", "b.txt"}));
  ASSERT_EQ(whole.status, 0) << whole.out;

  run_result a = stopped_at_a_checkpoint(dir, with(RANGE, {"-i", "a.txt"}));
  ASSERT_EQ(a.signal, SIGTERM) << a.out;
  run_result b = run_tervin(dir, with(RANGE, {"-i", "b.txt", "-f", "b-factors.txt"}));
  EXPECT_EQ(b.status, 0) << b.out;
  EXPECT_TRUE(has(b.out, "WARNING: Not resuming from `checkpoint.txt': it belongs to other sequences; the range "
                         "starts at p=100000."))
      << b.out;
  EXPECT_FALSE(has(b.out, "Resuming from checkpoint")) << b.out;
  EXPECT_EQ(smallest_factors(dir.read("b-factors.txt")), smallest_factors(scratch.read("factors.txt")));

  // A newer copy of the file, with a factored term removed, resumes.
  a = stopped_at_a_checkpoint(dir, with(RANGE, {"-i", "a.txt"}));
  ASSERT_EQ(a.signal, SIGTERM) << a.out;
  run_result a2 = run_tervin(dir, with(RANGE, {"-i", "a2.txt"}));
  EXPECT_EQ(a2.status, 0) << a2.out;
  EXPECT_TRUE(has(a2.out, "Resuming from checkpoint pmin=")) << a2.out;
  EXPECT_FALSE(has(a2.out, "WARNING")) << a2.out;

  // So does one that lost its smallest or its largest n.
  for (int which_end : {0, 1}) {
    SCOPED_TRACE(which_end == 0 ? "smallest n removed" : "largest n removed");
    dir.write("a3.txt", without_end_term(which_end));
    ASSERT_NE(dir.read("a3.txt"), example());
    a = stopped_at_a_checkpoint(dir, with(RANGE, {"-i", "a.txt"}));
    ASSERT_EQ(a.signal, SIGTERM) << a.out;
    run_result a3 = run_tervin(dir, with(RANGE, {"-i", "a3.txt"}));
    EXPECT_EQ(a3.status, 0) << a3.out;
    EXPECT_TRUE(has(a3.out, "Read 1493 terms for 6 sequences")) << a3.out;
    EXPECT_TRUE(has(a3.out, "Resuming from checkpoint pmin=")) << a3.out;
    EXPECT_FALSE(has(a3.out, "WARNING")) << a3.out;
  }
}

// A work-file range and a command-line run share checkpoint.txt.
TEST(Unattended, a_command_line_run_does_not_resume_a_work_file_range)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n");
  dir.write("tvnwork.txt", "1,2\n");
  run_result work = stopped_at_a_checkpoint(dir, {"-S", "0"});
  ASSERT_EQ(work.signal, SIGTERM) << work.out;
  run_setup how;
  how.stop_signal = SIGTERM;  // once it has written a checkpoint of its own
  how.stop_log = "checkpoint.txt";
  how.stop_when = "range_end=1900000000";
  run_result r = run_tervin(dir, {"-p", "1000000000", "-P", "1900000000", "-S", "0"}, how);
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_TRUE(has(r.out, "WARNING: Not resuming from `checkpoint.txt': it belongs to the range 1000000000 to "
                         "2000000000; the range starts at p=1000000000."))
      << r.out;
  EXPECT_FALSE(has(r.out, "Resuming from checkpoint")) << r.out;
}

// The sync before a checkpoint cannot open the factors file (no descriptor
// left): the run ends with the file's write failure, and no checkpoint
// passes the lines it could not sync.
// The factors file already holds the range's lines, so its only opens are
// the look at its last line, the reading of its lines and the sync's two
// attempts.
TEST(Unattended, a_failed_open_of_the_sync_writes_no_checkpoint)
{
  temp_dir dir;
  dir.write("tvndata.txt", example());
  run_result first = run_tervin(dir, {"-P", "300000", "-q"});
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string factors = dir.read("factors.txt");
  run_setup how = traced({"-P", "factors.txt", "-e", "trace=openat", "-e", "inject=openat:error=EMFILE:when=3..4"});
  if (!can_strace())
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  run_result r = run_tervin(dir, {"-P", "300000", "-q", "-S", "0"}, how);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "ERROR: Could not write factor to file `factors.txt': Too many open files.\n" + WRITE_HINT))
      << r.out;
  // A checkpoint written before the first line came up (a slow start) is
  // right; none may pass that line, whose sync failed.
  uint64_t checkpoint = 0, first_line = std::stoull(factors);
  if (sscanf(dir.read("checkpoint.txt").c_str(), "pmin=%" SCNu64, &checkpoint) == 1) {
    EXPECT_LE(checkpoint, first_line);
  }
  EXPECT_EQ(dir.read("factors.txt"), factors);
}

// The checkpoint of a finished range cannot be removed (strace makes each
// unlink of it fail): the run ends with the error and its reason, not as if
// all were well, and the factors are all there.
TEST(Unattended, a_checkpoint_that_cannot_be_removed_fails_the_run)
{
  temp_dir dir;
  dir.write("tvndata.txt", example());
  run_result whole = run_tervin(dir, {"-P", "300000", "-q", "-f", "whole.txt"});
  ASSERT_EQ(whole.status, 0) << whole.out;
  if (!can_strace())
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  const struct {
    const char *error, *reason;
  } cases[] = {
      {"EIO", "Input/output error"},
      {"ENOSPC", "No space left on device"},
      {"EINTR", "Interrupted system call"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    unlink(dir.file("factors.txt").c_str());
    unlink(dir.file("checkpoint.txt").c_str());
    run_setup how = traced({"-P", "checkpoint.txt", "-e", "trace=unlink,unlinkat", "-e",
                            std::string("inject=unlink,unlinkat:error=") + c.error});
    run_result r = run_tervin(dir, {"-P", "300000", "-q", "-S", "0"}, how);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, std::string("ERROR: Could not remove the checkpoint `checkpoint.txt' of the finished "
                                       "range: ") +
                               c.reason + ".\n"))
        << r.out;
    EXPECT_TRUE(dir.exists("checkpoint.txt"));
    EXPECT_EQ(dir.read("factors.txt"), dir.read("whole.txt"));
  }
}

// checkpoint.txt -> store/ck.txt: checkpoints are written through the link,
// and the end of a range removes the file it points to, not the link.
TEST(Unattended, a_symlinked_checkpoint_stays_a_link)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n");
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  ASSERT_EQ(symlink("store/ck.txt", dir.file("checkpoint.txt").c_str()), 0);
  run_result r = stopped_at_a_checkpoint(dir, {"-P", "2e12", "-q", "-S", "0"});
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_EQ(state_of(dir.file("checkpoint.txt")).link, "store/ck.txt");
  EXPECT_EQ(dir.read("store/ck.txt").rfind("pmin=", 0), 0u);

  // A work range taken up near its end, through the link.
  dir.write("tvnwork.txt", "1,2\n");
  dir.write("store/ck.txt", "pmin=1999500000,factor_count=0,cpu_secs=1.000,frac_done=0.999500,elapsed_secs=2.000\n");
  r = run_tervin(dir, {"-S", "0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Resuming from checkpoint pmin=1999500000")) << r.out;
  EXPECT_EQ(dir.read("tvnwork.txt"), "");
  EXPECT_EQ(state_of(dir.file("checkpoint.txt")).link, "store/ck.txt");
  EXPECT_FALSE(dir.exists("store/ck.txt"));
}

// A stop signal that comes as soon as the range is announced, before its
// first prime (strace delivers it at the first rename, the status file's
// first write, which follows the " started: " line), is handled as at any
// later prime: the stop lines, a checkpoint at the first prime, and the end
// by the signal. A script that waits for the line and then stops the run,
// or closes the pipe the output goes to, gets what it asked for.
TEST(Unattended, a_stop_as_the_range_is_announced_writes_the_stop_lines_and_a_checkpoint)
{
  temp_dir dir;
  dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n");
  if (!can_strace())
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  const struct {
    int sig;
    const char *name, *reason;
  } cases[] = {
      {SIGTERM, "TERM", "SIGTERM was received"},
      {SIGPIPE, "PIPE", "the standard output was closed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *name : {"checkpoint.txt", "tervin.log", "tervin.status"})
      unlink(dir.file(name).c_str());
    run_setup how = traced({"-e", "trace=rename,renameat,renameat2", "-e",
                            std::string("inject=rename,renameat,renameat2:signal=") + c.name + ":when=1"});
    run_result r = run_tervin(dir, {"-P", "2e12", "-q"}, how);
    EXPECT_EQ(r.signal, c.sig) << r.out;
    std::string log = dir.read("tervin.log");
    size_t started = log.find(std::string(PROGRAM_NAME_VERSION) + " started: ");
    size_t stopped = log.find(std::string(PROGRAM_NAME_VERSION) + " stopped: at p=1000000000039 because " +
                              c.reason + ".\n");
    EXPECT_NE(started, std::string::npos) << log;
    EXPECT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(started, stopped) << log;
    EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=1000000000039,factor_count=0,", 0), 0u)
        << dir.read("checkpoint.txt");
  }
}

// `tervin ... | tee log` whose reader dies: the stop lines go to the log,
// the checkpoint is written, and the run ends by SIGPIPE; the next run
// resumes and completes the range without writing a line twice.
TEST(Unattended, a_closed_standard_output_stops_the_run_with_a_checkpoint)
{
  temp_dir dir, scratch;
  dir.write("tvndata.txt", example());
  scratch.write("tvndata.txt", example());
  const std::vector<std::string> args = {"-P", "1e6", "-D", "dups.txt"};
  run_result whole = run_tervin(scratch, with(args, {"-q"}));
  ASSERT_EQ(whole.status, 0) << whole.out;

  running_tervin run = start_tervin(dir, args);
  // Closed while the run is held inside its range, so that its next line
  // meets the closed pipe however late a loaded machine lets it go on.
  ASSERT_TRUE(hold_when_logged(run, dir.file("tervin.log"), " started: ", 60));
  close(run.out);
  run.out = -1;
  release(run);
  run_result r = finish_tervin(run);
  ASSERT_EQ(r.signal, SIGPIPE) << "the range ended before the output was closed";
  std::string log = dir.read("tervin.log");
  std::string stop = std::string(PROGRAM_NAME_VERSION) + " stopped: at p=";
  size_t at = log.rfind(stop);
  ASSERT_NE(at, std::string::npos) << log;
  uint64_t p = 0;
  sscanf(log.c_str() + at + stop.size(), "%" SCNu64, &p);
  EXPECT_TRUE(has(log, std::to_string(p) + " because the standard output was closed.\n")) << log;
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=" + std::to_string(p) + ",", 0), 0u);

  run_result rest = run_tervin(dir, with(args, {"-q"}));
  EXPECT_EQ(rest.status, 0) << rest.out;
  EXPECT_TRUE(has(rest.out, "Resuming from checkpoint pmin=" + std::to_string(p))) << rest.out;
  for (const char *name : {"factors.txt", "dups.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(repeated_lines(dir.read(name)), "");
    EXPECT_EQ(bad_factor_lines(dir.read(name)), "");
  }
  EXPECT_EQ(smallest_factors(dir.read("factors.txt")), smallest_factors(scratch.read("factors.txt")));
}

}  // namespace
