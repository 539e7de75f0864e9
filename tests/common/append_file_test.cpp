// Whole-line appends: a file cut short by an earlier crash gets its line end
// before the next line, and a write that does not fit leaves the file as it
// was, the repaired line end included.
#include <gtest/gtest.h>

#include <string>

#include "common/append_file.h"
#include "test_util.h"

namespace {

// Appends one fixed line under a table of starting contents and size limits, then compares both
// the reported result and the bytes left on disk. Each case works in its own temporary folder, so
// nothing carries over. The other tests cover paths that cannot be opened or written, and syncing
// a present file, an absent one and a device.
struct append_case {
  const char *name;
  std::string before;
  long size_limit;  // bytes per file, 0 = none
  append_result result;
  std::string after;
};

struct limited_append {
  const char *path;
  append_result result;
};

TEST(AppendLine, is_whole_or_absent)
{
  const std::string old = "751 | 6*5^3+1\n";
  const std::string line = "4611686018427387847 | 1234*5^100-1\n";
  // In the last case 14 + 6 bytes exist and the limit is 21: the repaired line end fits, the
  // 35-byte line does not, so the line end must be taken back too.
  const append_case cases[] = {
    {"new file", "", 0, APPEND_OK, line},
    {"after a whole line", old, 0, APPEND_OK, old + line},
    {"after half a line", old + "116255", 0, APPEND_OK, old + "116255\n" + line},
    {"limit inside the line", old, (long)old.size() + 5, APPEND_WRITE_FAILED, old},
    {"limit at the old end", old, (long)old.size(), APPEND_WRITE_FAILED, old},
    {"only the repaired line end fits", old + "116255", (long)old.size() + 7, APPEND_WRITE_FAILED,
     old + "116255"},
  };
  for (const append_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    std::string path = dir.file("factors.txt");
    if (!c.before.empty())
      dir.write("factors.txt", c.before);
    limited_append a = {path.c_str(), APPEND_OK};
    // Captures nothing and gets its data through the pointer, so the line is spelled out again.
    auto append = [](void *arg) {
      auto *la = (limited_append *)arg;
      la->result = append_line(la->path, "4611686018427387847 | 1234*5^100-1\n", 35);
    };
    if (c.size_limit > 0)
      with_file_size_limit(c.size_limit, append, &a);
    else
      append(&a);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(dir.read("factors.txt"), c.after);
  }
}

TEST(AppendLine, a_file_that_cannot_be_opened_is_reported_as_such)
{
  temp_dir dir;
  EXPECT_EQ(append_line(dir.file("missing/factors.txt").c_str(), "x\n", 2), APPEND_OPEN_FAILED);
  // This device opens normally but refuses writes for lack of space.
  EXPECT_EQ(append_line("/dev/full", "x\n", 2), APPEND_WRITE_FAILED);
}

TEST(SyncAppended, counts_only_a_file_that_is_gone_and_a_device_as_done)
{
  temp_dir dir;
  dir.write("factors.txt", "751 | 6*5^3+1\n");
  EXPECT_TRUE(sync_appended(dir.file("factors.txt").c_str()));
  EXPECT_TRUE(sync_appended(dir.file("moved-away.txt").c_str()));
  EXPECT_TRUE(sync_appended("/dev/null"));
  // Any other failed open leaves the lines unsynced (ENOTDIR here; no
  // descriptor left, EMFILE, in the end-to-end fault cases).
  EXPECT_FALSE(sync_appended(dir.file("factors.txt/x").c_str()));
}

}  // namespace
