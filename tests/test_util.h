// Helpers for end-to-end tests: run the tervin binary in a fresh temporary
// folder with given files and arguments, and collect what it printed, its
// exit status and the files it left.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

struct run_result {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;    // the signal that ended it, if any
};

// A temporary folder removed again by the destructor.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  std::string file(const std::string &name) const { return path + "/" + name; }
  void write(const std::string &name, const std::string &content) const;
  std::string read(const std::string &name) const;  // "" when missing
  bool exists(const std::string &name) const;
  std::vector<std::string> list() const;  // names in the folder, sorted
};

// A temporary folder that is a tmpfs of `bytes` of its own, so that a test
// can fill the disk. Unmounted again by the destructor. Mounting needs root;
// where it is refused, mounted is false and why says so.
struct small_disk : temp_dir {
  bool mounted = false;
  std::string why;
  explicit small_disk(long bytes);
  ~small_disk();
  // Writes a filler file until the disk is full; every later write that
  // needs a new block fails with ENOSPC. The filler is "~filler".
  void fill() const;
};

// What a file in a test folder is: its bytes (of a regular file), mode,
// owner and, for a symbolic link, where it points (then bytes, mode and
// owner are those of the file it points to).
struct file_state {
  bool exists = false;
  std::string bytes;
  unsigned mode = 0;  // permission bits
  unsigned uid = 0, gid = 0;
  std::string link;  // "" unless a symbolic link
  bool operator==(const file_state &) const = default;
};
file_state state_of(const std::string &path);
std::ostream &operator<<(std::ostream &os, const file_state &f);

// Names in a folder, sorted.
std::vector<std::string> list_folder(const std::string &path);

// Runs fn with writes limited to `bytes` per file (SIGXFSZ ignored, so a
// write past the limit fails with EFBIG); the limit binds root too.
void with_file_size_limit(long bytes, void (*fn)(void *), void *arg);

// The words that start the program: in a cross build the emulator's
// (TERVIN_EMULATOR, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu") come
// first, since the kernel here runs only the build machine's programs.
std::vector<std::string> program_command(const std::string &program);
// True in a cross build whose programs run under an emulator.
bool under_emulator();

// How run_tervin runs the program.
struct run_setup {
  // Caps every file the run writes at that many bytes, as a full disk
  // would (SIGXFSZ ignored; the limit binds root too). 0: no cap.
  long file_size_limit = 0;
  // Command words in front of the program (setpriv, strace ...).
  std::vector<std::string> prefix;
  // The program run: TERVIN_BINARY when empty.
  std::string program;
  // NAME=VALUE settings added to the environment of the run.
  std::vector<std::string> environment;
  // Sent once the log file `stop_log` in the folder holds `stop_when`
  // (with stop_log "-": once the standard output does, for a folder where
  // nothing can be written), while the run is held there (hold_when_logged).
  int stop_signal = 0;
  std::string stop_when = " started: ", stop_log = "tervin.log";
  // A run still going after this long is killed and reported as such.
  double timeout_seconds = 120;
};

// A run in progress: its output is collected while it runs, so it never
// blocks on a full pipe.
struct running_tervin {
  pid_t pid = -1;
  int out = -1, err = -1;
  run_result result;
  bool ended = false;
};
running_tervin start_tervin(const temp_dir &dir, const std::vector<std::string> &args, const run_setup &opts = {});
// Collects output until the log file holds text, the run ends or the
// timeout passes; true when the text appeared.
bool wait_for_log(running_tervin &run, const std::string &log_path, const std::string &text, double timeout);
// The same for the standard output collected so far.
bool wait_for_output(running_tervin &run, const std::string &text, double timeout);
// Lets the run go on in short slices, held (SIGSTOP) between them, until
// the log file holds text (log_path "-": the standard output collected so
// far). True with the run held there, so that what the test saw of it still
// holds when it signals the run: a signal sent to a running process may
// come after its range was complete. False when the run ended first or the
// timeout passed; the run then goes on. The process started must be the
// program, or a command that becomes it (setpriv), not one that starts it
// (strace).
bool hold_when_logged(running_tervin &run, const std::string &log_path, const std::string &text, double timeout);
// Lets a held run go on.
void release(running_tervin &run);
// A run under strace (its own output discarded) with the further strace
// arguments `args' (filters, injected faults), and without LeakSanitizer,
// which cannot run under ptrace.
run_setup traced(const std::vector<std::string> &args);
// Whether strace may trace the program here (installed, and ptrace allowed).
bool can_strace();
// Collects the rest of the output and the exit status. A run that does not
// end within the timeout is killed; its result then has signal SIGKILL and
// status -2.
run_result finish_tervin(running_tervin &run, double timeout = 120);

// Runs TERVIN_BINARY with args in dir (no shell involved) and waits for it.
run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, const run_setup &opts);
run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, long file_size_limit = 0);

// Lines of a factors file that are not a whole, true "p | k*5^n+c" line
// (p divides the term), one per line of the result; "" when every line is.
std::string bad_factor_lines(const std::string &text);

// Lines that occur more than once in text, each once; "" when none does.
std::string repeated_lines(const std::string &text);

// term -> smallest prime found for it, from every line "p | term" of a
// factors file (lines of any other shape are passed over).
std::map<std::string, uint64_t> smallest_factors(const std::string &text);

// Path of a file in the source tree, e.g. source_path("examples/tvndata.txt").
std::string source_path(const std::string &relative);

// Standard output printed while fn runs.
template <class F>
std::string capture_stdout(F fn)
{
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Expects stmt to end the run through error() with a message matching
// regex; the messages go to standard output, so the child sends that to
// the stream the death test reads.
#define EXPECT_RUN_ERROR(stmt, regex) \
  EXPECT_EXIT({ dup2(2, 1); stmt; }, testing::ExitedWithCode(1), regex)
