// Helpers for end-to-end tests: run the tervin binary in a fresh temporary
// folder with given files and arguments, and collect what it printed, its
// exit status and the files it left.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

// Runs fn with writes limited to `bytes` per file (SIGXFSZ ignored, so a
// write past the limit fails with EFBIG); the limit binds root too.
void with_file_size_limit(long bytes, void (*fn)(void *), void *arg);

// Runs TERVIN_BINARY with args in dir (no shell involved). A non-zero
// file_size_limit caps every file the run writes at that many bytes, as a
// full disk would (SIGXFSZ ignored; the limit binds root too).
run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, long file_size_limit = 0);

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
