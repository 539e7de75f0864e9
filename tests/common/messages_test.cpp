/*
 * Pins down the exact bytes of status lines, full lines, warnings and errors, on the console and
 * in the log file, then the aligned allocator and gcd. The console tests share the global
 * `console`, so each sets the fields it depends on and puts back what would disturb a later test.
 * Calls that end the process run in a child through EXPECT_EXIT.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/globals.h"
#include "common/messages.h"
#include "test_util.h"

TEST(Report, ShorterStatusLineBlanksTheRestOfTheLonger)
{
  console.status_len = 0;
  std::string out = capture_stdout([] {
    report(0, "%s", std::string(70, 'a').c_str());
    report(0, "%s", std::string(40, 'b').c_str());
  });
  // The 30 blanks are 70 - 40, covering the tail of the old line, since a carriage return erases
  // nothing.
  EXPECT_EQ(out, std::string(70, 'a') + "\r" + std::string(40, 'b') + std::string(30, ' ') + "\r");
  // The length kept is that of the text without its padding, so the next line blanks only what is
  // still visible.
  EXPECT_EQ(console.status_len, 40u);
  console.status_len = 0;
}

TEST(Report, StatusLineIsCutTo80Characters)
{
  console.status_len = 0;
  std::string out = capture_stdout([] { report(0, "%s", std::string(100, 'x').c_str()); });
  EXPECT_EQ(out, std::string(80, 'x') + "\r");
  console.status_len = 0;
}

TEST(Report, FullLineAfterLongerStatusLineIsPadded)
{
  console.status_len = 0;
  std::string out = capture_stdout([] {
    report(0, "status line here");
    report(1, "done");
  });
  // 16 characters of status less the 4 of "done" leave 12 to blank.
  EXPECT_EQ(out, "status line here\rdone" + std::string(12, ' ') + "\n");
  EXPECT_EQ(console.status_len, 0u);
}

TEST(Report, WarningMovesPastTheStatusLine)
{
  console.status_len = 0;
  console.log_file_name = nullptr;
  std::string out = capture_stdout([] {
    report(0, "working");
    warning("disk %d", 3);
  });
  EXPECT_EQ(out, "working\r\nWARNING: disk 3\n");
}

TEST(Log, MessagesAreTimestampedInTheLogFile)
{
  char path[] = "/tmp/tervin-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from mkstemp; the logger opens the file by its path.
  close(fd);
  console.log_file_name = path;
  std::string out = capture_stdout([] {
    logger("hello %s", "log");
    warning("careful");
  });
  // `path` is a local array, so the global must let go of it before the test returns.
  console.log_file_name = nullptr;
  EXPECT_EQ(out, "hello log\nWARNING: careful\n");
  FILE *f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  // The leading space in the pattern requires something before the message, which is where the
  // timestamp stands.
  EXPECT_NE(std::string(line).find(" hello log\n"), std::string::npos);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_NE(std::string(line).find(" WARNING: careful\n"), std::string::npos);
  fclose(f);
  remove(path);
}

// Once until the log can be written again: a read-only folder would
// otherwise put the warning before every message.
TEST(Log, UnopenableLogWarnsOnTheConsoleOnlyAndOnce)
{
  char path[] = "/tmp/tervin-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string warn = "WARNING: could not open log file `/nonexistent-dir/tervin.log': No such file or directory\n";
  std::string out = capture_stdout([&path] {
    console.log_file_name = "/nonexistent-dir/tervin.log";
    logger("x");
    warning("y");
    logger("z");
    console.log_file_name = path;
    logger("logged");
    console.log_file_name = "/nonexistent-dir/tervin.log";
    logger("w");
  });
  console.log_file_name = nullptr;
  remove(path);
  // The first failure warns and the next two stay silent; the successful write of "logged" rearms
  // the warning, so "w" gets it again.
  EXPECT_EQ(out, warn + "x\nWARNING: y\nz\nlogged\n" + warn + "w\n");
}

TEST(Report, OffATerminalEveryLineEndsWithALineEndAndNoneIsPadded)
{
  console.status_len = 0;
  console.status_in_place = false;
  console.log_file_name = nullptr;
  std::string out = capture_stdout([] {
    report(0, "%s", std::string(70, 'a').c_str());
    report(0, "%s", std::string(40, 'b').c_str());
    report(1, "done");
    report(0, "working");
    warning("disk %d", 3);
  });
  // Put back because the tests of padded status lines expect carriage returns.
  console.status_in_place = true;
  EXPECT_EQ(out, std::string(70, 'a') + "\n" + std::string(40, 'b') + "\ndone\nworking\nWARNING: disk 3\n");
  EXPECT_EQ(console.status_len, 0u);
}

TEST(Error, AHintFollowsTheMessage)
{
  console.log_file_name = nullptr;
  // EXPECT_EXIT matches only the child's stderr, so stdout is sent there too and the order of
  // message and hint can be checked.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        error_hint("Do this instead.");
        error("bad %u", 7u);
      },
      testing::ExitedWithCode(1), "ERROR: bad 7\nDo this instead\\.\n");
}

TEST(Error, PrintsAndExitsWithStatus1)
{
  console.log_file_name = nullptr;
  // The empty pattern matches any stderr text, so only the exit status is tested here.
  EXPECT_EXIT(error("bad %u", 7u), testing::ExitedWithCode(1), "");
}

TEST(Memalign, AlignsAndRejectsNonPowersOfTwo)
{
  void *a = checked_memalign(64, 100);
  EXPECT_EQ((uintptr_t)a % 64, 0u);
  free_aligned(a);
  // Alignments below 8, zero included, still have to give a block aligned to 8.
  for (size_t al : {0, 4}) {
    void *b = checked_memalign(al, 10);
    EXPECT_EQ((uintptr_t)b % 8, 0u);
    free_aligned(b);
  }
  free_aligned(nullptr);
  // 24 is a multiple of 8 but no power of two.
  EXPECT_EXIT(checked_memalign(24, 10), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(checked_memalign(64, 0), testing::ExitedWithCode(1), "");
  // Rounded up to a multiple of 64, this size would wrap round to 0.
  EXPECT_EXIT(checked_memalign(64, SIZE_MAX - 10), testing::ExitedWithCode(1), "");
}

TEST(Gcd, Cases)
{
  EXPECT_EQ(gcd(0, 720), 720u);
  EXPECT_EQ(gcd(30, 720), 30u);
  EXPECT_EQ(gcd(720, 0), 720u);
  EXPECT_EQ(gcd(0, 0), 0u);
  EXPECT_EQ(gcd(17, 5), 1u);
}
