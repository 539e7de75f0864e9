// The program under faults, end to end on real files: full disks, a
// file-size limit, read-only files of an ordinary user, symbolic links, long
// names, endless input, a kill at the worst moment of a range's end, two
// copies at once and kills at random moments. Each case checks the message,
// the exit status and every file in the folder afterwards (bytes, mode,
// owner, link): what a fault may not leave behind is a half line, a false
// line, a temporary file, a file replaced against its permissions, or a
// checkpoint or work file that claims work not done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/globals.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned ROOT = 0, NOBODY = 65534;
constexpr long DISK_BYTES = 256 * 1024;  // room for the sieve file and a few pages more
constexpr long PAGE = 4096;              // the tmpfs allocates whole pages

// The bundled example: 1494 terms sieved to 100000; -P 300000 finds 128
// factors at once. The deep one has no factor to speak of near 10^12.
const std::string DEEP_SIEVE = "ABCD 8094*5^$a+1 [1290] // Sieved to 1000000000000 with kolmar\n62\n64\n";
// The work range 1,2 resumed near its end: it completes in a fraction of a
// second (and finds no factor there).
const std::string TAIL_CHECKPOINT =
    "pmin=1999500000,factor_count=0,cpu_secs=1.000,frac_done=0.999500,elapsed_secs=2.000\n";
const std::string LONG_UID(240, 'u');  // checkpoint-UID.txt is 255 characters
// What the participant is told to do when a factors file cannot be written.
const std::string WRITE_HINT =
    "Nothing found is lost: once the file can be written (room on its disk, the right to write it), run tervin "
    "again; it resumes from the last checkpoint and finds the rest again.";


const std::vector<std::string> AS_NOBODY = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
// Kills the run as it is about to remove the checkpoint: after the work
// file has been rewritten without the finished range.
const std::vector<std::string> KILL_AT_CHECKPOINT_REMOVAL = {
    "strace", "-f", "-qq", "-o", "/dev/null", "-P", "checkpoint.txt", "-e", "trace=unlink,unlinkat",
    "-e", "inject=unlink,unlinkat:signal=KILL"};

// Kills the run as it cuts the last line of the factors file short, or as
// it writes its first byte to it (the line end of a mended last line).
const std::vector<std::string> KILL_AT_FACTORS_CUT = {
    "strace", "-f", "-qq", "-o", "/dev/null", "-P", "factors.txt", "-e", "trace=ftruncate",
    "-e", "inject=ftruncate:signal=KILL"};
const std::vector<std::string> KILL_AT_FACTORS_WRITE = {
    "strace", "-f", "-qq", "-o", "/dev/null", "-P", "factors.txt", "-e", "trace=write,writev",
    "-e", "inject=write,writev:signal=KILL"};

enum setting {
  PLAIN,
  FULL_DISK,
  SIZE_LIMIT,
  ORDINARY_USER,
  READ_ONLY_FOLDER,
  KILL_BEFORE_CHECKPOINT_REMOVAL,
  KILL_AT_THE_CUT,
  KILL_AT_THE_LINE_END
};

// A file placed before the run. With `link`, `name` is a symbolic link to
// that path (relative to the folder of `name`), which holds the bytes.
struct placed {
  std::string name, bytes;
  unsigned mode = 0644, owner = ROOT;
  std::string link = "";
  bool pipe = false;  // a named pipe, fed with the bytes while the run reads it
};

enum kept {
  SAME,     // bytes, mode, owner and link as placed
  TEXT,     // these bytes
  STARTS,   // bytes that start with these
  FACTORS,  // these bytes, then only whole and true factor lines (at least one)
  HOLDS,    // bytes that hold these (a file may be listed more than once)
  ANY,      // present (the log, the lock file)
  ABSENT,
};
struct after {
  std::string name;
  kept kind;
  std::string text = "";
};

struct fault_case {
  const char *name;
  setting how;
  std::vector<placed> files;
  std::vector<std::string> args;
  int status, signal;              // expected
  std::vector<std::string> lines;  // printed
  std::vector<std::string> never;  // never printed
  std::vector<after> files_after;  // every file there must be listed
  // Sent once the file stop_log holds stop_when: a checkpoint written, or
  // one that failed and was logged, shows that the run has its handlers.
  int stop_signal = 0;
  std::string stop_log = "", stop_when = "";
  long size_limit = 0;  // SIZE_LIMIT: bytes per file
  // A second run, started as the user would start the next one.
  std::vector<std::string> then_args = {};
  int then_status = 0;
  std::vector<std::string> then_lines = {}, then_never = {};
};

std::string head_lines(const std::string &text, size_t count)
{
  size_t end = 0;
  for (size_t i = 0; i < count && end != std::string::npos; i++)
    end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Whole lines of `lines`, repeated as needed, that fill a page to within
// less than one line: the next factor line then needs a page the full disk
// does not have, while its first bytes would still fit.
std::string page_minus_a_few_bytes(const std::string &lines)
{
  std::vector<std::string> all;
  std::istringstream in(lines);
  for (std::string l; std::getline(in, l);)
    all.push_back(l + "\n");
  // Reachable totals with any of the lines, each as often as needed.
  std::vector<int> via(PAGE, -1);
  via[0] = 0;
  for (long t = 1; t < PAGE; t++)
    for (size_t i = 0; i < all.size() && via[t] < 0; i++)
      if ((long)all[i].size() <= t && via[t - all[i].size()] >= 0)
        via[t] = (int)i;
  for (long t = PAGE - 8; t > 0; t--)
    if (via[t] >= 0) {
      std::string out;
      for (long at = t; at > 0; at -= (long)all[via[at]].size())
        out += all[via[at]];
      return out;
    }
  return "";
}

struct Faults : testing::Test {
  static inline std::string sieve, reference, cache, failure;
  static inline bool can_strace = false, nobody_can_run = false;

  static void SetUpTestSuite()
  {
    umask(022);
    temp_dir dir;
    std::ifstream in(source_path("examples/tvndata.txt"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    sieve = ss.str();
    dir.write("tvndata.txt", sieve);
    run_result r = run_tervin(dir, {"-P", "300000", "-q", "-c"});
    reference = dir.read("factors.txt");
    cache = dir.read("tvncache.bin");
    if (r.status != 0 || reference.empty() || cache.empty())
      failure = "the reference run failed (status " + std::to_string(r.status) + "):\n" + r.out;
    run_setup probe;
    probe.prefix = {"strace", "-f", "-qq", "-o", "/dev/null"};
    probe.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    can_strace = run_tervin(dir, {"-h"}, probe).status == 0;
    probe.prefix = AS_NOBODY;
    probe.environment = {};
    nobody_can_run = geteuid() == 0 && run_tervin(dir, {"-h"}, probe).status == 0;
  }

  void SetUp() override { ASSERT_EQ(failure, ""); }
};

std::vector<fault_case> fault_cases()
{
  const std::string &S = Faults::sieve, &R = Faults::reference;
  const std::string full_page = page_minus_a_few_bytes(R);
  const std::string cut = head_lines(R, 3) + "116255";  // cut by an earlier crash
  const std::string three = head_lines(R, 3), unended = three.substr(0, three.size() - 1);
  const std::string third = unended.substr(head_lines(R, 2).size());  // the third line, without its line end
  const placed work_tail = {"checkpoint.txt", TAIL_CHECKPOINT};
  return {
      // A full disk and a file-size limit: the file written keeps what it had.
      {"factors_file", FULL_DISK,
       {{"tvndata.txt", S}, {"factors.txt", full_page}},
       {"-P", "300000", "-q"}, 1, 0,
       {"ERROR: Could not write factor to file `factors.txt': No space left on device.\n" + WRITE_HINT + "\n"}, {},
       {{"tvndata.txt", SAME}, {"factors.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      // The checkpoints cannot be written: the reason once, and at the stop
      // where a new run really starts (the checkpoint on disk), status 1.
      {"checkpoint_at_a_stop", FULL_DISK,
       {{"tvndata.txt", DEEP_SIEVE}, {"checkpoint.txt", "pmin=1000000000001,factor_count=0\n"},
        {"tervin.log", "earlier run\n"}},
       {"-P", "2e12", "-q", "-S", "0"}, 1, 0,
       {"Resuming from checkpoint pmin=1000000000001 in `checkpoint.txt'.",
        "\nWARNING: Could not write checkpoint `checkpoint.txt': No space left on device. The run goes on; a new run "
        "would start this range at p=1000000000001.\n",
        "\nWARNING: No checkpoint could be written (No space left on device): a new run starts this range at "
        "p=1000000000001.\n"},
       {"Run tervin again", "Still no checkpoint"},
       {{"tvndata.txt", SAME}, {"checkpoint.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}},
       SIGTERM, "tervin.log", "WARNING: Could not write checkpoint"},
      {"cache", FULL_DISK,
       {{"tvndata.txt", S}, {"tvncache.bin", Faults::cache}},
       {"-c", "-P", "100100", "-q"}, 1, 0,
       {"ERROR: Failed write to cache file `tvncache.bin': No space left on device."}, {},
       {{"tvndata.txt", SAME}, {"tvncache.bin", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"work_file", FULL_DISK,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n3,4\n"}, work_tail},
       {}, 1, 0,
       {"ERROR: Failed to open output file `tvnwork.txt': No space left on device."}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", SAME}, {"checkpoint.txt", SAME}, {"tervin.log", ANY},
        {"tervin.lock", ANY}}},
      {"delete", FULL_DISK,
       {{"tvndata.txt", S}},
       {"-d", "8094"}, 1, 0,
       {"WARNING: Problem closing file `tvndata.txt': No space left on device."}, {"Removed all"},
       {{"tvndata.txt", SAME}, {"tervin.log", ANY}}},
      {"factors_file", SIZE_LIMIT,
       {{"tvndata.txt", S}, {"factors.txt", head_lines(R, 3)}},
       {"-P", "300000", "-q"}, 1, 0,
       {"ERROR: Could not write factor to file `factors.txt': File too large.\n" + WRITE_HINT + "\n"}, {},
       {{"tvndata.txt", SAME}, {"factors.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}},
       0, "", "", (long)head_lines(R, 3).size() + 5},

      // Files the user may not write, and one of another user, are refused
      // as opening them to write would be, and stay as they were.
      {"read_only_sieve_file", ORDINARY_USER,
       {{"tvndata.txt", S, 0444}},
       {"-d", "8094"}, 1, 0,
       {"WARNING: Failed to open output file `tvndata.txt': Permission denied."}, {"Removed all"},
       {{"tvndata.txt", SAME}, {"tervin.log", ANY}}},
      {"read_only_work_file", ORDINARY_USER,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n", 0444}, {"checkpoint.txt", TAIL_CHECKPOINT, 0666}},
       {}, 1, 0,
       {"ERROR: Failed to open output file `tvnwork.txt': Permission denied."}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", SAME}, {"checkpoint.txt", SAME}, {"tervin.log", ANY},
        {"tervin.lock", ANY}}},
      {"work_file_of_another_user", ORDINARY_USER,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n", 0666}, {"checkpoint.txt", TAIL_CHECKPOINT, 0666}},
       {}, 1, 0,
       {"ERROR: Failed to open output file `tvnwork.txt': Operation not permitted."}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", SAME}, {"checkpoint.txt", SAME}, {"tervin.log", ANY},
        {"tervin.lock", ANY}}},
      {"read_only_checkpoint", ORDINARY_USER,
       {{"tvndata.txt", DEEP_SIEVE}, {"checkpoint.txt", "pmin=1000000000001,factor_count=0\n", 0444}},
       {"-P", "2e12", "-q", "-S", "0"}, 1, 0,
       {"\nWARNING: Could not write checkpoint `checkpoint.txt': Permission denied. The run goes on; a new run would "
        "start this range at p=1000000000001.\n",
        "\nWARNING: No checkpoint could be written (Permission denied): a new run starts this range at "
        "p=1000000000001.\n"},
       {"Run tervin again"},
       {{"tvndata.txt", SAME}, {"checkpoint.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY},
        {"tervin.status", HOLDS, "\nresume_from=1000000000001\ncheckpoint_error=Permission denied\n"},
        {"tervin.status", HOLDS, "state=stopped\n"}},
       SIGTERM, "tervin.log", "WARNING: Could not write checkpoint"},
      {"read_only_folder", READ_ONLY_FOLDER,
       {{"tvndata.txt", DEEP_SIEVE}},
       {"-P", "2e12", "-q", "-S", "0"}, 1, 0,
       {"WARNING: could not open log file `tervin.log': Permission denied\n",
        "\nWARNING: Could not write checkpoint `checkpoint.txt': Permission denied. The run goes on; a new run would "
        "start this range at p=1000000000000.\n",
        "\nWARNING: No checkpoint could be written (Permission denied): a new run starts this range at "
        "p=1000000000000.\n"},
       {"Run tervin again"},
       {{"tvndata.txt", SAME}},
       SIGTERM, "-", "WARNING: Could not write checkpoint"},
      {"read_only_factors_file_cut_short", ORDINARY_USER,
       {{"tvndata.txt", S}, {"factors.txt", cut, 0444}},
       {"-P", "300000", "-q"}, 1, 0,
       {"ERROR: Failed to open output file `factors.txt': Permission denied."}, {"Cut"},
       {{"tvndata.txt", SAME}, {"factors.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"read_only_cache", ORDINARY_USER,
       {{"tvndata.txt", S}, {"tvncache.bin", Faults::cache, 0444}},
       {"-c", "-P", "300000", "-q"}, 0, 0,
       {"WARNING: Cannot create cache file `tvncache.bin'."}, {},
       {{"tvndata.txt", SAME}, {"tvncache.bin", SAME}, {"factors.txt", TEXT, R}, {"tervin.log", ANY},
        {"tervin.lock", ANY}}},

      // What is rewritten keeps what belongs to the file.
      {"work_file_of_another_user_rewritten_by_root", PLAIN,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n", 0640, NOBODY}, work_tail},
       {}, 0, 0,
       {"No more work in `tvnwork.txt'."}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", TEXT, ""}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"symlinked_work_file", PLAIN,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n", 0644, ROOT, "shared/ranges.txt"}, work_tail},
       {}, 0, 0,
       {"No more work in `tvnwork.txt'."}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", TEXT, ""}, {"shared/ranges.txt", TEXT, ""}, {"tervin.log", ANY},
        {"tervin.lock", ANY}}},
      {"long_uid", PLAIN,
       {{"tvndata.txt", S}, {"tvnwork-" + LONG_UID + ".txt", "1,2\n"},
        {"checkpoint-" + LONG_UID + ".txt", TAIL_CHECKPOINT}},
       {"-u", LONG_UID, "-S", "0"}, 0, 0,
       {"No more work in `tvnwork-" + LONG_UID + ".txt'."}, {"WARNING"},
       {{"tvndata.txt", SAME}, {"tvnwork-" + LONG_UID + ".txt", TEXT, ""}, {"tervin-" + LONG_UID + ".log", ANY},
        {"tervin-" + LONG_UID + ".lock", ANY}}},

      // Input that never ends, or comes through a pipe.
      {"endless_sieve_file", PLAIN,
       {},
       {"-i", "/dev/zero", "-P", "1e6"}, 1, 0,
       {"ERROR: Invalid or unrecognised file `/dev/zero'."}, {},
       {{"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"sieve_file_through_a_pipe", PLAIN,
       {{"sieve.pipe", S, 0644, ROOT, "", true}},
       {"-i", "sieve.pipe", "-P", "300000", "-q"}, 0, 0,
       {"Read 1494 terms for 6 sequences from ABCD format file `sieve.pipe'."}, {},
       {{"sieve.pipe", ANY}, {"factors.txt", TEXT, R}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},

      // A half line left by a crash is cut, a whole one that lost its line
      // end gets one, and the whole lines before it are not written again.
      // A last line the program never writes stays; the next line starts on
      // a line of its own.
      {"factors_file_cut_short", PLAIN,
       {{"tvndata.txt", S}, {"factors.txt", cut}},
       {"-P", "300000", "-q"}, 0, 0,
       {"WARNING: Cut the incomplete last line \"116255\" from `factors.txt'."}, {},
       {{"tvndata.txt", SAME}, {"factors.txt", TEXT, R}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"factors_file_without_its_last_line_end", PLAIN,
       {{"tvndata.txt", S}, {"factors.txt", unended}},
       {"-P", "300000", "-q"}, 0, 0,
       {"Added the line end that the last line of `factors.txt' had lost: \"" + third + "\"."}, {"WARNING"},
       {{"tvndata.txt", SAME}, {"factors.txt", TEXT, R}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"factors_file_with_a_note_of_its_own", PLAIN,
       {{"tvndata.txt", S}, {"factors.txt", three + "# sent 2 May"}},
       {"-P", "300000", "-q"}, 0, 0,
       {}, {"Cut", "Added"},
       {{"tvndata.txt", SAME}, {"factors.txt", TEXT, three + "# sent 2 May\n" + R.substr(three.size())},
        {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      // A kill as the half line is cut leaves the file as it was, and one
      // before the line end of a whole line cut free of a power cut's zero
      // bytes leaves that line: the next run mends either.
      {"killed_as_the_half_line_is_cut", KILL_AT_THE_CUT,
       {{"tvndata.txt", S}, {"factors.txt", cut}},
       {"-P", "300000", "-q"}, -1, SIGKILL,
       {}, {},
       {{"tvndata.txt", SAME}, {"factors.txt", TEXT, R}, {"tervin.log", ANY}, {"tervin.lock", ANY}},
       0, "", "", 0,
       {"-P", "300000", "-q"}, 0, {"WARNING: Cut the incomplete last line \"116255\" from `factors.txt'."}},
      {"killed_before_the_line_end", KILL_AT_THE_LINE_END,
       {{"tvndata.txt", S}, {"factors.txt", unended + std::string(5, '\0')}},
       {"-P", "300000", "-q"}, -1, SIGKILL,
       {}, {},
       {{"tvndata.txt", SAME}, {"factors.txt", TEXT, R}, {"tervin.log", ANY}, {"tervin.lock", ANY}},
       0, "", "", 0,
       {"-P", "300000", "-q"}, 0,
       {"Added the line end that the last line of `factors.txt' had lost: \"" + third + "\"."},
       {"Cut"}},

      // Sent the wrong range.
      {"range_below_the_depth", PLAIN,
       {{"tvndata.txt", S}},
       {"-p", "50000", "-P", "60000", "-q"}, 0, 0,
       {"WARNING: Sieving from p=50000, below the depth 100000 of `tvndata.txt': check that this is the range "
        "you were sent."},
       {},
       {{"tvndata.txt", SAME}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},
      {"work_range_below_the_depth", PLAIN,
       {{"tvndata.txt", DEEP_SIEVE}, {"tvnwork.txt", "1,2\n"}, work_tail},
       {}, 0, 0,
       {"WARNING: Sieving from p=1000000000, below the depth 1000000000000 of `tvndata.txt': check that this is "
        "the range you were sent."},
       {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", TEXT, ""}, {"tervin.log", ANY}, {"tervin.lock", ANY}}},

      // The terminal closes: stop lines and a checkpoint, as for SIGTERM.
      {"terminal_closed", PLAIN,
       {{"tvndata.txt", DEEP_SIEVE}},
       {"-P", "2e12", "-q", "-S", "0"}, -1, SIGHUP,
       {std::string(PROGRAM_NAME_VERSION) + " stopped: at p=", " because SIGHUP was received."}, {},
       {{"tvndata.txt", SAME}, {"checkpoint.txt", STARTS, "pmin="}, {"tervin.log", ANY}, {"tervin.lock", ANY}},
       SIGHUP, "checkpoint.txt", "pmin="},

      // Killed with the range recorded as done but its checkpoint still
      // there: the next run does not sieve the range again.
      {"killed_before_the_checkpoint_removal", KILL_BEFORE_CHECKPOINT_REMOVAL,
       {{"tvndata.txt", S}, {"tvnwork.txt", "1,2\n"}, work_tail},
       {"-S", "0"}, -1, SIGKILL,
       {}, {},
       {{"tvndata.txt", SAME}, {"tvnwork.txt", TEXT, ""}, {"checkpoint.txt", ANY}, {"tervin.log", ANY},
        {"tervin.lock", ANY}},
       0, "", "", 0,
       {}, 0, {"No more work in `tvnwork.txt'."}, {"Resuming", "Expecting"}},
  };
}

// Every file and link under path, as paths relative to it; folders are
// walked, not listed. The test's own filler is left out.
std::vector<std::string> files_under(const std::string &path)
{
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(path)) {
    std::string rel = e.path().lexically_relative(path).string();
    if ((e.is_symlink() || !e.is_directory()) && rel != "~filler")
      names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void place(const temp_dir &dir, const placed &p)
{
  std::string path = dir.file(p.link.empty() ? p.name : (fs::path(p.name).parent_path() / p.link).string());
  fs::create_directories(fs::path(path).parent_path());
  if (p.pipe) {
    mkfifo(path.c_str(), p.mode);
    return;
  }
  dir.write(fs::relative(path, dir.path).string(), p.bytes);
  chmod(path.c_str(), p.mode);
  if (chown(path.c_str(), p.owner, p.owner) != 0)
    ADD_FAILURE() << "cannot give " << path << " to " << p.owner;
  if (!p.link.empty())
    symlink(p.link.c_str(), dir.file(p.name).c_str());
}

// Writes the bytes into the named pipe once the run opens it.
pid_t feed(const std::string &pipe_path, const std::string &bytes)
{
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(pipe_path.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        break;
      done += (size_t)n;
    }
    _exit(0);
  }
  return pid;
}

void expect_screen(const run_result &r, int status, int sig, const std::vector<std::string> &lines,
                   const std::vector<std::string> &never)
{
  if (sig != 0)
    EXPECT_EQ(r.signal, sig) << r.out << r.err;
  else
    EXPECT_EQ(r.status, status) << r.out << r.err;
  for (const std::string &line : lines)
    EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
  for (const std::string &text : never)
    EXPECT_EQ(r.out.find(text), std::string::npos) << "printed: " << text << "\nin:\n" << r.out;
}

void expect_files(const temp_dir &dir, const fault_case &c, const std::map<std::string, file_state> &before,
                  unsigned runner)
{
  std::vector<std::string> listed;
  for (const after &a : c.files_after) {
    SCOPED_TRACE(a.name);
    file_state now = state_of(dir.file(a.name));
    if (a.kind == ABSENT) {
      EXPECT_FALSE(now.exists) << now;
      continue;
    }
    listed.push_back(a.name);
    ASSERT_TRUE(now.exists);
    if (a.kind == ANY)
      continue;
    if (a.kind == SAME) {
      EXPECT_EQ(now, before.at(a.name));
      continue;
    }
    // Rewritten or appended to: what belongs to the file stays its own.
    file_state want = before.count(a.name) ? before.at(a.name) : file_state{true, "", 0644, runner, runner, ""};
    want.bytes = now.bytes;
    EXPECT_EQ(now, want);
    if (a.kind == TEXT) {
      EXPECT_EQ(now.bytes, a.text);
    }
    if (a.kind == STARTS) {
      EXPECT_EQ(now.bytes.substr(0, a.text.size()), a.text) << now.bytes;
    }
    if (a.kind == HOLDS) {
      EXPECT_NE(now.bytes.find(a.text), std::string::npos) << now.bytes;
    }
    if (a.kind == FACTORS) {
      EXPECT_EQ(now.bytes.substr(0, a.text.size()), a.text);
      EXPECT_GT(now.bytes.size(), a.text.size()) << "no factor found";
      EXPECT_EQ(bad_factor_lines(now.bytes.substr(a.text.size())), "");
    }
  }
  // A status file may be there or not (its writes fail quietly), but never
  // in part: it is replaced whole.
  for (const std::string &name : files_under(dir.path))
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".status") == 0 &&
        std::find(listed.begin(), listed.end(), name) == listed.end()) {
      std::string text = dir.read(name);
      EXPECT_EQ(text.rfind("state=", 0), 0u) << name << ":\n" << text;
      EXPECT_NE(text.find("\nwritten="), std::string::npos) << name << ":\n" << text;
      listed.push_back(name);
    }
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  EXPECT_EQ(files_under(dir.path), listed) << "a temporary or a stray file was left";
}

void run_case(const fault_case &c)
{
  SCOPED_TRACE(c.name);
  std::unique_ptr<small_disk> disk;
  std::unique_ptr<temp_dir> folder;
  if (c.how == FULL_DISK)
    disk = std::make_unique<small_disk>(DISK_BYTES);
  else
    folder = std::make_unique<temp_dir>();
  temp_dir *dir = disk ? disk.get() : folder.get();
  bool as_nobody = c.how == ORDINARY_USER || c.how == READ_ONLY_FOLDER;
  unsigned runner = as_nobody ? NOBODY : ROOT;
  if (c.how == ORDINARY_USER)
    chmod(dir->path.c_str(), 0777);
  std::map<std::string, file_state> before;
  std::vector<pid_t> feeders;
  for (const placed &p : c.files)
    place(*dir, p);
  for (const placed &p : c.files) {
    before[p.name] = state_of(dir->file(p.name));
    if (!p.link.empty())
      before[(fs::path(p.name).parent_path() / p.link).string()] = state_of(dir->file(p.link));
    if (p.pipe)
      feeders.push_back(feed(dir->file(p.name), p.bytes));
  }
  if (disk != nullptr)
    disk->fill();
  if (c.how == READ_ONLY_FOLDER)
    chmod(dir->path.c_str(), 0555);

  run_setup how;
  how.timeout_seconds = 60;
  how.stop_signal = c.stop_signal;
  how.stop_log = c.stop_log;
  how.stop_when = c.stop_when;
  how.file_size_limit = c.how == SIZE_LIMIT ? c.size_limit : 0;
  if (as_nobody)
    how.prefix = AS_NOBODY;
  if (c.how == KILL_BEFORE_CHECKPOINT_REMOVAL || c.how == KILL_AT_THE_CUT || c.how == KILL_AT_THE_LINE_END) {
    how.prefix = c.how == KILL_AT_THE_CUT        ? KILL_AT_FACTORS_CUT
                 : c.how == KILL_AT_THE_LINE_END ? KILL_AT_FACTORS_WRITE
                                                 : KILL_AT_CHECKPOINT_REMOVAL;
    how.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot run under ptrace
  }
  run_result r = run_tervin(*dir, c.args, how);
  expect_screen(r, c.status, c.signal, c.lines, c.never);
  // Every message goes to the standard output (strace has words of its own).
  if (how.prefix.empty() || how.prefix == AS_NOBODY) {
    EXPECT_EQ(r.err, "");
  }
  for (pid_t pid : feeders) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (!c.then_lines.empty()) {
    run_setup plain;
    plain.timeout_seconds = 60;
    r = run_tervin(*dir, c.then_args, plain);
    expect_screen(r, c.then_status, 0, c.then_lines, c.then_never);
  }
  expect_files(*dir, c, before, runner);
}

void run_cases(setting how)
{
  for (const fault_case &c : fault_cases())
    if (c.how == how)
      run_case(c);
}

TEST_F(Faults, on_a_full_disk)
{
  small_disk probe(DISK_BYTES);
  if (!probe.mounted)
    GTEST_SKIP() << probe.why;
  run_cases(FULL_DISK);
}

TEST_F(Faults, past_the_file_size_limit) { run_cases(SIZE_LIMIT); }

TEST_F(Faults, with_files_an_ordinary_user_may_not_replace)
{
  if (!nobody_can_run)
    GTEST_SKIP() << "needs root, setpriv and a build that user nobody (65534) can run";
  run_cases(ORDINARY_USER);
}

TEST_F(Faults, in_a_folder_an_ordinary_user_may_not_write)
{
  if (!nobody_can_run)
    GTEST_SKIP() << "needs root, setpriv and a build that user nobody (65534) can run";
  run_cases(READ_ONLY_FOLDER);
}

TEST_F(Faults, in_ordinary_runs) { run_cases(PLAIN); }

TEST_F(Faults, killed_between_the_work_file_rewrite_and_the_checkpoint_removal)
{
  if (!can_strace)
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  run_cases(KILL_BEFORE_CHECKPOINT_REMOVAL);
}

TEST_F(Faults, killed_while_the_last_line_of_the_factors_file_is_mended)
{
  if (!can_strace)
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  run_cases(KILL_AT_THE_CUT);
  run_cases(KILL_AT_THE_LINE_END);
}

// Two copies without -u in one folder: the second ends at once and changes
// nothing; the first runs on undisturbed.
TEST_F(Faults, a_second_copy_in_one_folder_changes_nothing)
{
  temp_dir dir;
  dir.write("tvndata.txt", DEEP_SIEVE);
  // The first copy rewrites its checkpoint all the time (-S 0); every other
  // file stays as it is while it runs.
  running_tervin first = start_tervin(dir, {"-P", "2e12", "-q", "-S", "0"});
  ASSERT_TRUE(wait_for_log(first, dir.file("checkpoint.txt"), "pmin=", 60));
  auto snapshot = [&dir] {
    std::map<std::string, file_state> files;
    for (const std::string &name : files_under(dir.path))
      if (name.rfind("checkpoint.txt", 0) != 0 && name.rfind("tervin.status", 0) != 0)  // rewritten as it runs
        files[name] = state_of(dir.file(name));
    return files;
  };
  std::map<std::string, file_state> before = snapshot();
  run_result second = run_tervin(dir, {"-P", "2e12", "-q"});
  std::map<std::string, file_state> after_second = snapshot();
  kill(first.pid, SIGTERM);
  run_result r = finish_tervin(first);

  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("ERROR: Another copy of tervin is using the files of this folder (`tervin.lock' is "
                            "locked): give each copy its own `-u STRING'."),
            std::string::npos)
      << second.out;
  EXPECT_EQ(after_second, before);
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=", 0), 0u);
}

// Two copies with their own -u share the sieve file and the cache, which
// both write at the same moment: both find every factor, and the cache
// left is whole.
TEST_F(Faults, copies_with_their_own_uid_share_the_sieve_file_and_cache)
{
  temp_dir dir;
  dir.write("tvndata.txt", sieve);
  std::vector<running_tervin> runs;
  for (const char *uid : {"a", "b"})
    runs.push_back(start_tervin(dir, {"-u", uid, "-C", "shared.bin", "-P", "300000", "-q"}));
  for (running_tervin &run : runs) {
    run_result r = finish_tervin(run);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_EQ(dir.read("factors-a.txt"), reference);
  EXPECT_EQ(dir.read("factors-b.txt"), reference);
  EXPECT_EQ(dir.read("shared.bin"), cache);
  EXPECT_EQ(files_under(dir.path),
            (std::vector<std::string>{"factors-a.txt", "factors-b.txt", "shared.bin", "tervin-a.lock", "tervin-a.log",
                                      "tervin-a.status", "tervin-b.lock", "tervin-b.log", "tervin-b.status",
                                      "tvndata.txt"}));
}

// Runs killed by SIGKILL at random moments (start-up with its cache write,
// checkpoints rewritten all the time, the end of a range with its work-file
// rewrite), then a run to the end: no temporary is left, every factor line
// is whole and true, and every factor of an uninterrupted run is there.
TEST_F(Faults, kills_at_random_moments_then_a_complete_run_leave_no_temporary)
{
  uint32_t seed = 20251222;
  if (const char *s = getenv("TERVIN_TEST_SEED"))
    seed = (uint32_t)strtoul(s, nullptr, 10);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (TERVIN_TEST_SEED replays it)");
  std::mt19937 rng(seed);
  const struct {
    const char *name;
    std::vector<placed> files;
    std::vector<std::string> args;
  } chains[] = {
      {"command-line range", {{"tvndata.txt", sieve}}, {"-c", "-S", "0", "-P", "5e5", "-q"}},
      {"command-line range with duplicates", {{"tvndata.txt", sieve}}, {"-S", "0", "-P", "5e5", "-D", "dups.txt", "-q"}},
      {"work file", {{"tvndata.txt", sieve}, {"tvnwork.txt", "1,2\n"}, {"checkpoint.txt", TAIL_CHECKPOINT}},
       {"-S", "0"}},
  };
  for (const auto &chain : chains) {
    SCOPED_TRACE(chain.name);
    temp_dir dir, scratch;
    for (const placed &p : chain.files) {
      place(dir, p);
      place(scratch, p);
    }
    auto start = std::chrono::steady_clock::now();
    run_result whole = run_tervin(scratch, chain.args);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(whole.status, 0) << whole.out;

    int kills = 0, temporaries_seen = 0;
    for (int attempt = 0; attempt < 5; attempt++) {
      running_tervin run = start_tervin(dir, chain.args);
      // The first kill comes once the range is being sieved, while the run
      // is held there, so there is one whatever the load on the machine; the
      // others at any moment.
      if (attempt == 0) {
        EXPECT_TRUE(hold_when_logged(run, dir.file("tervin.log"), " started: ", 60)) << "the range ended first";
      } else {
        std::uniform_real_distribution<double> moment(0, 0.9 * seconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng)));
      }
      kill(run.pid, SIGKILL);
      if (finish_tervin(run).signal != SIGKILL)
        continue;  // it was done before the kill came
      kills++;
      for (const std::string &name : files_under(dir.path))
        temporaries_seen += name.find(".tvntmp.") != std::string::npos;
      EXPECT_EQ(bad_factor_lines(dir.read("factors.txt")), "");
    }
    EXPECT_GE(kills, 1);
    // Whether or not a kill came during a rewrite, the run to the end must
    // also remove what writers killed earlier left of every file it may
    // rewrite.
    pid_t gone = fork();
    if (gone == 0)
      _exit(0);
    waitpid(gone, nullptr, 0);
    for (const char *file : {"checkpoint.txt", "tvnwork.txt", "tvncache.bin", "tvndata.txt", "tervin.status"})
      dir.write(std::string(file) + ".tvntmp." + std::to_string(gone) + ".Stale1", "left by a kill");
    run_result r = run_tervin(dir, chain.args);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> temporaries;
    for (const std::string &name : files_under(dir.path))
      if (name.find(".tvntmp.") != std::string::npos)
        temporaries.push_back(name);
    EXPECT_EQ(temporaries, std::vector<std::string>{});
    EXPECT_EQ(bad_factor_lines(dir.read("factors.txt")), "");
    EXPECT_EQ(smallest_factors(dir.read("factors.txt")), smallest_factors(scratch.read("factors.txt")));
    // No line is sent twice, whatever the kills cut short.
    EXPECT_EQ(repeated_lines(dir.read("factors.txt")), "");
    EXPECT_EQ(repeated_lines(dir.read("dups.txt")), "");
    if (chain.files.size() > 1)
      EXPECT_EQ(dir.read("tvnwork.txt"), "");
    else
      EXPECT_FALSE(dir.exists("checkpoint.txt")) << "a complete range keeps no checkpoint";
    std::cout << chain.name << ": " << kills << " kills, which left " << temporaries_seen << " temporaries\n";
  }
}

}  // namespace
