// The processors -t 0 counts: the CPU quota of the control groups, read
// from fixture folders laid out as /sys/fs/cgroup is (cgroup v2 and v1), and
// the affinity mask of the process itself.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>

#include "run/cpu_count.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Writes one control file of a fixture tree at a path relative to its root, such as a/b/cpu.max,
// making the folders above it first because a file cannot be created in a missing folder. For a
// name straight under the root, the parent already exists and nothing is made.
void put(const temp_dir &root, const std::string &rel, const std::string &text)
{
  fs::create_directories(fs::path(root.file(rel)).parent_path());
  root.write(rel, text);
}

TEST(CgroupCpuLimit, QuotasOfTheGroupAndItsParentsCapTheCount)
{
  struct row {
    const char *name;
    // Pairs of path below the fixture root and file content; an empty list leaves the tree bare.
    std::vector<std::pair<std::string, std::string>> files;
    std::string proc_cgroup;
    // Expected processors, 0 when no quota applies. Quota over period rounds up: 250000 / 100000 =
    // 2.5 gives 3, and 50000 / 100000 gives 1.
    uint32_t limit;
  } rows[] = {
      {"no control files", {}, "0::/user.slice/run.scope\n", 0},
      {"v2 without a quota", {{"user.slice/cpu.max", "max 100000\n"}}, "0::/user.slice\n", 0},
      {"v2 whole processors", {{"a/b/cpu.max", "200000 100000\n"}}, "0::/a/b\n", 2},
      {"v2 part of a processor rounds up", {{"a/cpu.max", "150000 100000\n"}}, "0::/a\n", 2},
      {"v2 a parent's lower quota", {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
       "0::/a/b\n", 1},
      {"v2 the root of a container's namespace", {{"cpu.max", "300000 100000\n"}}, "0::/\n", 3},
      {"v2 beside v1, under unified", {{"unified/a/cpu.max", "200000 50000\n"}}, "0::/a\n", 4},
      {"v1 without a quota", {{"cpu,cpuacct/a/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/a\n0::/\n", 0},
      {"v1 quota", {{"cpu,cpuacct/a/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/a\n", 3},
      {"v1 cpu alone", {{"cpu/cpu.cfs_quota_us", "50000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, "1:cpu:/\n", 1},
      {"v1 cpuacct is not cpu", {{"cpuacct/cpu.cfs_quota_us", "50000\n"}, {"cpuacct/cpu.cfs_period_us", "100000\n"}},
       "2:cpuacct:/\n", 0},
      {"unreadable quota", {{"a/cpu.max", "lots 100000\n"}}, "0::/a\n", 0},
      {"the lowest of both hierarchies", {{"a/cpu.max", "500000 100000\n"}, {"cpu/a/cpu.cfs_quota_us", "200000\n"},
                                          {"cpu/a/cpu.cfs_period_us", "100000\n"}},
       "1:cpu:/a\n0::/a\n", 2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // A new root for each row, so that no quota file of an earlier row can lower a later result.
    temp_dir root;
    for (const auto &[rel, text] : r.files)
      put(root, rel, text);
    EXPECT_EQ(cgroup_cpu_limit(root.path, r.proc_cgroup), r.limit);
  }
}

TEST(UsableCpuCount, FollowsTheAffinityMask)
{
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  EXPECT_EQ(affinity_cpu_count(), (uint32_t)CPU_COUNT(&old));
  int first = 0;
  // Processor 0 may be outside the mask, so the search takes the lowest one that is allowed. It
  // ends because a running thread has at least one.
  while (!CPU_ISSET(first, &old))
    first++;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // EXPECT rather than ASSERT from here on: a failure must still reach the call that restores the
  // mask.
  EXPECT_EQ(affinity_cpu_count(), 1u);
  EXPECT_EQ(usable_cpu_count(), 1u);
  // The mask outlives the test, so later tests in this process would otherwise stay on one
  // processor.
  sched_setaffinity(0, sizeof old, &old);
}

}  // namespace
