// The system's clock stepped under a running sieve, as NTP steps it after a
// boot or a virtual machine's clock jumps when it is resumed. libfaketime
// (Debian package faketime), preloaded into the program, moves its wall
// clock by the offset in a file that the test rewrites, and leaves the
// monotonic clock alone, as the kernel does: checkpoints must keep coming
// every -S seconds, and the elapsed time they store must not take the jump.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

using namespace std::chrono_literals;

std::string libfaketime()
{
  for (const char *path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"})
    if (access(path, R_OK) == 0)
      return path;
  return "";
}

// The elapsed_secs of a checkpoint line, -1 when it has none.
double elapsed_of(const std::string &checkpoint)
{
  size_t at = checkpoint.find(",elapsed_secs=");
  return at == std::string::npos ? -1 : atof(checkpoint.c_str() + at + 14);
}

// Waits up to `seconds` for the checkpoint to differ from `before`; returns
// the new one, or "" when none came.
std::string next_checkpoint(const temp_dir &dir, const std::string &before, double seconds)
{
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    std::string now = dir.read("checkpoint.txt");
    if (!now.empty() && now != before)
      return now;
    std::this_thread::sleep_for(20ms);
  }
  return "";
}

TEST(ClockStep, checkpoints_keep_their_interval_and_elapsed_time_skips_the_step)
{
  const std::string library = libfaketime();
  if (under_emulator() || library.empty())
    GTEST_SKIP() << "needs libfaketime (Debian package faketime) for this processor";
  struct {
    const char *name, *offset;  // the wall clock's step, in libfaketime's spelling
  } cases[] = {
      {"stepped back an hour", "-3600"},
      {"stepped forward 3650 days", "+3650d"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("tvndata.txt", "ABCD 8094*5^$a+1 [1290]\n62\n64\n");
    // Replaced whole, so that the library never reads half of it.
    auto set_offset = [&dir](const char *offset) {
      dir.write("clock.new", std::string(offset) + "\n");
      ASSERT_EQ(rename(dir.file("clock.new").c_str(), dir.file("clock").c_str()), 0);
    };
    set_offset("+0");
    run_setup setup;
    const char *asan = getenv("ASAN_OPTIONS");
    setup.environment = {"LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + dir.file("clock"),
                         "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                         // An AddressSanitizer build wants its runtime first.
                         std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
    // A range far too long to end: the run is stopped by SIGTERM.
    running_tervin run = start_tervin(dir, {"-p", "1e11", "-P", "2e11", "-S", "1", "-q"}, setup);
    ASSERT_TRUE(wait_for_log(run, dir.file("tervin.log"), " started: ", 60)) << finish_tervin(run).out;
    std::string first = next_checkpoint(dir, "", 30);
    set_offset(c.offset);
    // Every second of the monotonic clock: the next two come after the step.
    std::string second = first.empty() ? "" : next_checkpoint(dir, first, 30);
    std::string third = second.empty() ? "" : next_checkpoint(dir, second, 30);
    kill(run.pid, SIGTERM);
    run_result r = finish_tervin(run);
    ASSERT_NE(first, "") << r.out;
    EXPECT_NE(second, "") << "no checkpoint after the step\n" << r.out;
    EXPECT_NE(third, "") << "one checkpoint after the step\n" << r.out;
    EXPECT_EQ(r.signal, SIGTERM) << r.out;
    // The whole run takes seconds; so does what each checkpoint stores.
    for (const std::string &checkpoint : {second, third, dir.read("checkpoint.txt")}) {
      if (checkpoint.empty())
        continue;
      double elapsed = elapsed_of(checkpoint);
      EXPECT_GE(elapsed, 0) << checkpoint;
      EXPECT_LT(elapsed, 300) << checkpoint;
    }
    std::string log = dir.read("tervin.log");
    size_t at = log.find("Found factors for 0 terms in ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(atof(log.c_str() + at + 29), 300) << log;
  }
}

}  // namespace
