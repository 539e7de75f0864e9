// The safe rewrite: what it refuses, what it keeps (link, owner, group,
// mode), temporary names that fit, and which temporaries a later run
// removes. Cases that change the user id or end the process run in a child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/globals.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "test_util.h"

namespace {

constexpr uid_t NOBODY = 65534;

bool rewrite(const std::string &path, const std::string &content)
{
  replacement r;
  if (!open_replacement(r, path.c_str()))
    return false;
  fputs(content.c_str(), r.file);
  return commit_replacement(r, path.c_str());
}

TEST(ReplaceFile, follows_a_symbolic_link_and_keeps_it)
{
  temp_dir dir;
  mkdir(dir.file("shared").c_str(), 0755);
  dir.write("shared/ranges.txt", "25,26\n27,28\n");
  ASSERT_EQ(symlink("shared/ranges.txt", dir.file("tvnwork.txt").c_str()), 0);
  ASSERT_TRUE(rewrite(dir.file("tvnwork.txt"), "27,28\n"));
  file_state link = state_of(dir.file("tvnwork.txt"));
  EXPECT_EQ(link.link, "shared/ranges.txt");
  EXPECT_EQ(link.bytes, "27,28\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"shared", "tvnwork.txt"}));
  EXPECT_EQ(list_folder(dir.file("shared")), std::vector<std::string>{"ranges.txt"});
}

TEST(ReplaceFile, a_device_is_written_in_place)
{
  temp_dir dir;
  ASSERT_EQ(symlink("/dev/null", dir.file("checkpoint.txt").c_str()), 0);
  ASSERT_TRUE(rewrite(dir.file("checkpoint.txt"), "pmin=1000\n"));
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(state_of(dir.file("checkpoint.txt")).link, "/dev/null");
}

TEST(ReplaceFile, temporary_name_fits_whenever_the_name_does)
{
  temp_dir dir;
  for (size_t len : {1, 230, 240, 255}) {
    SCOPED_TRACE(len);
    std::string name(len, 'c');
    std::string path = dir.file(name);
    replacement r;
    ASSERT_TRUE(open_replacement(r, path.c_str()));
    std::string temp = r.temp_name;
    std::string base = temp.substr(temp.rfind('/') + 1);
    EXPECT_LE(base.size(), 255u);
    EXPECT_NE(base.find(".tvntmp." + std::to_string(getpid()) + "."), std::string::npos) << base;
    fputs("x\n", r.file);
    ASSERT_TRUE(commit_replacement(r, path.c_str()));
    EXPECT_EQ(dir.read(name), "x\n");
    unlink(path.c_str());
  }
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST(ReplaceFile, keeps_the_owner_group_and_mode_of_the_old_file)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to own a file of another user";
  temp_dir dir;
  dir.write("tvnwork.txt", "25,26\n");
  ASSERT_EQ(chown(dir.file("tvnwork.txt").c_str(), NOBODY, NOBODY), 0);
  ASSERT_EQ(chmod(dir.file("tvnwork.txt").c_str(), 0640), 0);
  ASSERT_TRUE(rewrite(dir.file("tvnwork.txt"), ""));
  file_state f = state_of(dir.file("tvnwork.txt"));
  EXPECT_EQ(f.uid, NOBODY);
  EXPECT_EQ(f.gid, NOBODY);
  EXPECT_EQ(f.mode, 0640u);
}

// As an ordinary user: a file that user may not write, and one that is
// writable but belongs to someone else (the new file would become the
// user's), are refused and left as they were; the user's own file is not.
TEST(ReplaceFile, refuses_a_rewrite_the_old_file_does_not_allow)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a part as another user";
  temp_dir dir;
  chmod(dir.path.c_str(), 0777);
  const struct {
    const char *name;
    uid_t owner;
    mode_t mode;
    bool allowed;
  } cases[] = {
    {"read-only.txt", NOBODY, 0444, false},
    {"root-read-only.txt", 0, 0444, false},
    {"root-writable.txt", 0, 0666, false},
    {"own.txt", NOBODY, 0600, true},
  };
  for (const auto &c : cases) {
    dir.write(c.name, "old\n");
    chown(dir.file(c.name).c_str(), c.owner, c.owner);
    chmod(dir.file(c.name).c_str(), c.mode);
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    file_state before = state_of(dir.file(c.name));
    std::string path = dir.file(c.name);
    EXPECT_EXIT(
      {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
          _exit(3);
        _exit(rewrite(path, "new\n") ? 0 : 1);
      },
      testing::ExitedWithCode(c.allowed ? 0 : 1), "");
    file_state after = state_of(dir.file(c.name));
    if (c.allowed) {
      before.bytes = "new\n";
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_EQ(dir.list().size(), std::size(cases)) << "no temporary left";
}

// A stop signal before the run has its own handlers, and an error, end the
// process; neither leaves the temporary file.
TEST(ReplaceFile, ending_during_a_rewrite_removes_the_temporary)
{
  temp_dir dir;
  std::string path = dir.file("tvncache.bin");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
      {
        signal(sig, SIG_DFL);  // as at the start of a run
        replacement r;
        if (!open_replacement(r, path.c_str()))
          _exit(3);
        fputs("half of a cache", r.file);
        raise(sig);
        _exit(4);
      },
      testing::KilledBySignal(sig), "");
    EXPECT_EQ(dir.list(), std::vector<std::string>{});
  }
  EXPECT_EXIT(
    {
      replacement r;
      if (!open_replacement(r, path.c_str()))
        _exit(3);
      console.log_file_name = nullptr;
      error("Failed write to cache file `%s'.", path.c_str());
    },
    testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

// A child that holds a lock on `locked` until it is killed.
pid_t hold_lock(const std::string &locked)
{
  int ready[2];
  if (pipe(ready) != 0)
    abort();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(locked.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    if (write(ready[1], "x", 1) != 1)
      _exit(1);
    pause();
    _exit(0);
  }
  char x;
  if (read(ready[0], &x, 1) != 1)
    abort();
  close(ready[0]);
  close(ready[1]);
  return pid;
}

pid_t ended_pid()
{
  pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ReplaceFile, later_run_removes_only_temporaries_whose_writer_is_gone)
{
  temp_dir dir;
  std::string dead = std::to_string(ended_pid()), self = std::to_string(getpid());
  std::string long_name(250, 'u');  // its temporaries are cut to 255 characters
  std::string cut = long_name.substr(0, 255 - (8 + dead.size() + 7)) + ".tvntmp." + dead + ".AbCd12";
  dir.write("checkpoint.txt.tvntmp." + dead + ".Locked", "");
  pid_t holder = hold_lock(dir.file("checkpoint.txt.tvntmp." + dead + ".Locked"));
  std::string live = std::to_string(holder);
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
    {"checkpoint.txt.tvntmp." + dead + ".aB3xY9", true},
    {"checkpoint.txt.tvntmp." + self + ".aB3xY9", true},  // an earlier run with this pid
    {"checkpoint.txt.tvntmp." + live + ".aB3xY9", false},
    {"checkpoint.txt.tvntmp." + dead + ".Locked", false},  // locked by a live writer
    {"tvnwork.txt.tvntmp." + dead + ".aB3xY9", false},     // another file's
    {"checkpoint.txt.tvntmp." + dead + ".short", false},
    {"checkpoint.txt.tvntmp.x" + dead + ".aB3xY9", false},
    {"checkpoint.txt", false},
    {cut, true},
    {long_name.substr(0, 100) + ".tvntmp." + dead + ".AbCd12", false},  // cut, but not to the limit
  };
  for (const auto &c : cases)
    dir.write(c.name, "");
  remove_stale_replacements(dir.file("checkpoint.txt").c_str());
  remove_stale_replacements(dir.file(long_name).c_str());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  for (const auto &c : cases)
    EXPECT_EQ(dir.exists(c.name), !c.removed) << c.name;
}

}  // namespace
