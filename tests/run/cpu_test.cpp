// The processor services of every build: cache sizes read from a sysfs
// tree, and the Linux forms of priority and affinity, tried in child
// processes.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/globals.h"
#include "run/cpu.h"
#include "test_util.h"

namespace {

// A cache folder as Linux lists it: index0, index1, ... each with level,
// type and size.
struct cache_tree {
  temp_dir dir;
  int count = 0;
  void add(const char *level, const char *type, const char *size)
  {
    std::string index = "index" + std::to_string(count++);
    mkdir(dir.file(index).c_str(), 0755);
    dir.write(index + "/level", std::string(level) + "\n");
    dir.write(index + "/type", std::string(type) + "\n");
    dir.write(index + "/size", std::string(size) + "\n");
  }
  std::pair<uint32_t, uint32_t> sizes()
  {
    uint32_t l1 = 0, l2 = 0;
    sysfs_cache_sizes(dir.path.c_str(), &l1, &l2);
    return {l1, l2};
  }
};

TEST(CacheSizes, sysfs_data_and_unified_caches_of_levels_one_and_two)
{
  cache_tree arm;  // a Cortex-A72: L1 data and instruction, unified L2 and L3
  arm.add("1", "Data", "32K");
  arm.add("1", "Instruction", "48K");
  arm.add("2", "Unified", "1024K");
  arm.add("3", "Unified", "8M");
  EXPECT_EQ(arm.sizes(), std::make_pair(32u, 1024u));

  cache_tree first_wins;  // instruction first; megabytes and bytes
  first_wins.add("1", "Instruction", "64K");
  first_wins.add("1", "Unified", "16384");
  first_wins.add("2", "Unified", "2M");
  first_wins.add("2", "Unified", "4M");
  EXPECT_EQ(first_wins.sizes(), std::make_pair(16u, 2048u));

  cache_tree garbled;  // unreadable sizes count as not reported
  garbled.add("1", "Data", "lots");
  garbled.add("2", "Unified", "");
  EXPECT_EQ(garbled.sizes(), std::make_pair(0u, 0u));

  cache_tree none;
  EXPECT_EQ(none.sizes(), std::make_pair(0u, 0u));
}

// Each level is tried in a child process, because an unprivileged process may be unable to undo a
// lowered priority and later tests would inherit it. Levels beyond the ends act like the last one:
// -3 like -2, and 5 like 2.
TEST(Priority, levels_map_to_nice_values)
{
  // Lowering the priority is always allowed; a refused raise is ignored.
  struct {
    int level, nice;
    // From level -2 down the scheduling policy changes too, not just the nice value.
    int policy;
  } cases[] = {{-1, 10, SCHED_OTHER}, {-3, 19, SCHED_IDLE}, {-2, 19, SCHED_IDLE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EXIT(
      {
        set_priority(c.level);
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, 0);
        _exit(nice == c.nice && sched_getscheduler(0) == c.policy ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  }
  // Whether a raise is permitted depends on the user's rights, so either the target value or an
  // unchanged one passes.
  for (auto [level, nice] : {std::pair{1, -5}, {2, -10}, {5, -10}}) {
    SCOPED_TRACE(level);
    EXPECT_EXIT(
      {
        int before = getpriority(PRIO_PROCESS, 0);
        set_priority(level);
        int after = getpriority(PRIO_PROCESS, 0);
        _exit(after == nice || after == before ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  }
}

TEST(Affinity, pins_to_one_processor_from_0_to_31_only)
{
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // Finds the lowest processor this process may use; a container or taskset can exclude processor
  // 0, and pinning to an excluded one would fail.
  int first = 0;
  while (first < 32 && !CPU_ISSET(first, &allowed))
    first++;
  if (first == 32)
    GTEST_SKIP() << "no processor below 32 is available";
  EXPECT_EXIT(
    {
      set_affinity(first);
      cpu_set_t now;
      sched_getaffinity(0, sizeof now, &now);
      _exit(CPU_COUNT(&now) == 1 && CPU_ISSET(first, &now) ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
  // Numbers outside 0 to 31 must leave the mask exactly as it was, and this includes 32 on a
  // machine that has such a processor.
  for (long n : {32L, 100L, -1L}) {
    SCOPED_TRACE(n);
    EXPECT_EXIT(
      {
        set_affinity(n);
        cpu_set_t now;
        sched_getaffinity(0, sizeof now, &now);
        _exit(CPU_EQUAL(&now, &allowed) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  }
}

}  // namespace
