// Checkpoint reader rules (open interval, missing fields, unreadable file),
// the exact line written, and that a failed write leaves the old file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "run/checkpoint.h"
#include "run/clocks.h"
#include "run/run_state.h"
#include "sequences/seqs.h"
#include "test_util.h"

namespace {

struct CheckpointTest : testing::Test {
  temp_dir dir;
  std::string name = dir.file("checkpoint.txt");
  sieve_tables tables;  // of no sieve file, unless a test fills it
  run_state rs;
  void SetUp() override
  {
    rs.tables = &tables;
    rs.checkpoint_file_name = name.c_str();
    console.log_file_name = nullptr;
    rs.out.factor_count = 7;
    set_cpu_seconds(rs, 0.0);
    set_elapsed_seconds(rs, 0.0);
    console.status_len = 0;
  }
  void TearDown() override { free_run_state(rs); }
};

struct read_case {
  const char *name;
  const char *content;  // nullptr: no file
  uint64_t start;       // returned prime
  uint32_t count;       // factor count afterwards
  double cpu, elapsed;  // clocks afterwards
  bool message;
};

TEST_F(CheckpointTest, resumes_only_inside_the_open_range)
{
  const read_case cases[] = {
    {"inside", "pmin=1500,factor_count=3,cpu_secs=12.500,frac_done=0.500000,elapsed_secs=20.250\n", 1500, 3,
     12.5, 20.25, true},
    {"only pmin", "pmin=1500\n", 1500, 0, 0, 0, true},
    {"pmin and count", "pmin=1999,factor_count=1\n", 1999, 1, 0, 0, true},
    {"completed range", "pmin=2000,factor_count=3,cpu_secs=1.0,frac_done=1.0,elapsed_secs=2.0\n", 1000, 7, 0, 0,
     false},
    {"at the start", "pmin=1000,factor_count=3\n", 1000, 7, 0, 0, false},
    {"before the range", "pmin=17,factor_count=3\n", 1000, 7, 0, 0, false},
    {"no file", nullptr, 1000, 7, 0, 0, false},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.name);
    unlink(name.c_str());
    if (c.content != nullptr)
      dir.write("checkpoint.txt", c.content);
    rs.out.factor_count = 7;
    set_cpu_seconds(rs, 0.0);
    set_elapsed_seconds(rs, 0.0);
    testing::internal::CaptureStdout();
    uint64_t start = read_checkpoint(rs, 1000, 2000);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(rs.out.factor_count, c.count);
    EXPECT_NEAR(cpu_seconds(rs), c.cpu, 0.5);
    EXPECT_NEAR(elapsed_seconds(rs), c.elapsed, 0.5);
    if (c.message)
      EXPECT_EQ(out, "Resuming from checkpoint pmin=" + std::to_string(c.start) + " in `" + name + "'.\n");
    else
      EXPECT_EQ(out, "");
  }
}

TEST_F(CheckpointTest, unreadable_file_ends_the_run)
{
  for (const char *content : {"", "\n", "factor_count=3,pmin=1500\n", "pmin=x\n"}) {
    SCOPED_TRACE(content);
    dir.write("checkpoint.txt", content);
    EXPECT_EXIT(
      {
        dup2(2, 1);
        read_checkpoint(rs, 1000, 2000);
      },
      testing::ExitedWithCode(1), "ERROR: Cannot read checkpoint from `" + name + "'");
    EXPECT_TRUE(dir.exists("checkpoint.txt"));
  }
}

TEST_F(CheckpointTest, written_line_has_the_fixed_keys_and_reads_back)
{
  rs.sieve_start = 1000;
  rs.pmin = 1500;  // resumed: the fraction still counts from sieve_start
  rs.pmax = 2000;
  rs.out.factor_count = 2;
  set_cpu_seconds(rs, 3.25);
  set_elapsed_seconds(rs, 10.5);
  write_checkpoint(rs, 1750);
  std::string line = dir.read("checkpoint.txt");
  EXPECT_TRUE(testing::internal::RE::FullMatch(
    line, testing::internal::RE("pmin=1750,factor_count=2,cpu_secs=3\\.2[5-9][0-9],frac_done=0\\.750000,"
                                "elapsed_secs=10\\.[5-9][0-9][0-9],range_start=1000,range_end=2000,"
                                "sequences=0,sequence_hash=cbf29ce484222325,nmin=0,nmax=0\n")))
    << line;
  EXPECT_EQ(dir.list(), std::vector<std::string>{"checkpoint.txt"});  // no temporary left

  rs.out.factor_count = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_checkpoint(rs, 1000, 2000), 1750u);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rs.out.factor_count, 2u);
  EXPECT_NEAR(cpu_seconds(rs), 3.25, 0.5);
  EXPECT_NEAR(elapsed_seconds(rs), 10.5, 0.5);
}

// A write that fails keeps the previous checkpoint and records the system's
// reason; the warning after a timed checkpoint gives it at once, keeps
// quiet while the same reason lasts, speaks again for a new reason and
// after CHECKPOINT_WARNING_SECONDS, and a write that works again says so.
TEST_F(CheckpointTest, failed_write_keeps_the_previous_checkpoint_and_is_warned_of_with_its_reason)
{
  rs.sieve_start = rs.pmin = 1000;
  rs.pmax = 2000;
  dir.write("checkpoint.txt", "pmin=1500,factor_count=1\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_checkpoint(rs, 1000, 2000), 1500u);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rs.checkpoint.on_disk, 1500u);
  std::string missing = dir.file("missing/checkpoint.txt"), sub = dir.file("subdir");
  mkdir(sub.c_str(), 0755);
  const std::string tail = ". The run goes on; a new run would start this range at p=1500.\n";
  enum how { SIZE_LIMIT, PLAIN };
  struct {
    const char *what;
    how write;
    std::string file;
    uint64_t back_ms;  // the last warning made this much older first
    int failure;       // recorded afterwards
    std::string out;   // printed by the write and the warning
  } cases[] = {
      // The line cannot be written: the disk is "full" after 10 bytes.
      {"first failure", SIZE_LIMIT, name, 0, EFBIG, "WARNING: Could not write checkpoint `" + name + "': File too large" + tail},
      {"the same reason again", SIZE_LIMIT, name, 0, EFBIG, ""},
      {"still, a little later", SIZE_LIMIT, name, (CHECKPOINT_WARNING_SECONDS - 5) * 1000ull, EFBIG, ""},
      {"still, after the interval", SIZE_LIMIT, name, CHECKPOINT_WARNING_SECONDS * 1000ull, EFBIG,
       "WARNING: Still no checkpoint in `" + name + "' (File too large): 4 writes failed since "},
      // The temporary file cannot be created: the folder does not exist.
      {"another reason at once", PLAIN, missing, 0, ENOENT,
       "WARNING: Could not write checkpoint `" + missing + "': No such file or directory" + tail},
      // A directory is refused as opening it to write would be.
      {"a directory", PLAIN, sub, 0, EISDIR, "WARNING: Could not write checkpoint `" + sub + "': Is a directory" + tail},
      {"written again", PLAIN, name, 0, 0,
       "Checkpoint `" + name + "' written again, at p=1600, after 6 failed writes.\n"},
      {"and then nothing more", PLAIN, name, 0, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    rs.checkpoint_file_name = c.file.c_str();
    rs.checkpoint.warned_ms -= std::min(rs.checkpoint.warned_ms - 1, c.back_ms);
    testing::internal::CaptureStdout();
    if (c.write == SIZE_LIMIT)
      with_file_size_limit(10, [](void *ctx) { write_checkpoint(*(run_state *)ctx, 1600); }, &rs);
    else
      write_checkpoint(rs, 1600);
    warn_of_failed_checkpoint(rs);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(rs.checkpoint.failure, c.failure);
    EXPECT_EQ(resume_point(rs), c.failure != 0 ? 1500u : 1600u);
    if (c.failure != 0) {
      EXPECT_EQ(dir.read("checkpoint.txt"), "pmin=1500,factor_count=1\n");
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"checkpoint.txt", "subdir"})) << "no temporary left";
  }
  EXPECT_EQ(dir.read("checkpoint.txt").rfind("pmin=1600,", 0), 0u);
}

// Without a checkpoint of the range on disk a new run starts at its start.
TEST_F(CheckpointTest, resume_point_without_a_checkpoint_is_the_range_start)
{
  rs.sieve_start = rs.pmin = 1000;
  rs.pmax = 2000;
  dir.write("checkpoint.txt", "pmin=5000,factor_count=1\n");  // of no use to this range
  EXPECT_EQ(read_checkpoint(rs, 1000, 2000), 1000u);
  EXPECT_EQ(resume_point(rs), 1000u);
}

// The checkpoint records its range and sieve file; one written for another
// range, other sequences or another n range is not resumed, with a warning
// that says what differs. One at the range's end + 1 is of a complete range.
TEST_F(CheckpointTest, resumes_only_a_checkpoint_of_this_range_and_sieve_file)
{
  sequence table[2] = {};
  seq_table &t = tables.seqs;
  t.seqs = table;  // not owned: taken back at the end
  struct owner_case {
    const char *name;
    uint64_t written_at, start, end;  // the checkpoint's prime and the range read
    void (*change)(seq_table &);      // the sieve file of the reading run
    uint64_t resumed;                 // returned prime
    const char *differs;              // in the warning, nullptr: resumed
  };
  const owner_case cases[] = {
    {"same run", 1500, 1000, 2000, nullptr, 1500, nullptr},
    {"end of the range", 2001, 1000, 2000, nullptr, 2001, nullptr},
    {"other start", 1500, 900, 2000, nullptr, 900, "the range 1000 to 2000"},
    {"other end", 1500, 1000, 3000, nullptr, 1000, "the range 1000 to 2000"},
    {"other k", 1500, 1000, 2000, [](seq_table &s) { s.seqs[1].k = 2358; }, 1000, "other sequences"},
    {"other sign", 1500, 1000, 2000, [](seq_table &s) { s.seqs[0].c = -1; }, 1000, "other sequences"},
    {"other order", 1500, 1000, 2000, [](seq_table &s) { std::swap(s.seqs[0], s.seqs[1]); }, 1000, "other sequences"},
    // A newer copy of the file whose smallest or largest n was factored.
    {"n range narrower at its start", 1500, 1000, 2000, [](seq_table &s) { s.nmin = 1001; }, 1500, nullptr},
    {"n range narrower at its end", 1500, 1000, 2000, [](seq_table &s) { s.nmax = 5999; }, 1500, nullptr},
    {"n range narrower at both ends", 1500, 1000, 2000, [](seq_table &s) { s.nmin = 3000, s.nmax = 3000; }, 1500,
     nullptr},
    {"n range wider at its end", 1500, 1000, 2000, [](seq_table &s) { s.nmax = 6001; }, 1000, "the n range 1000 to 6000"},
    {"n range wider at its start", 1500, 1000, 2000, [](seq_table &s) { s.nmin = 999, s.nmax = 5000; }, 1000,
     "the n range 1000 to 6000"},
    {"all of them", 1500, 1000, 1800, [](seq_table &s) { s.count = 1; }, 1000,
     "the range 1000 to 2000 and other sequences"},
  };
  for (const owner_case &c : cases) {
    SCOPED_TRACE(c.name);
    rs.sieve_start = 1000;
    rs.pmax = 2000;
    table[0].k = 1018, table[0].c = 1, table[1].k = 2356, table[1].c = -1;
    t.count = 2;
    t.nmin = 1000, t.nmax = 6000;
    rs.out.factor_count = 3;
    write_checkpoint(rs, c.written_at);
    if (c.change != nullptr)
      c.change(t);
    rs.out.factor_count = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_checkpoint(rs, c.start, c.end), c.resumed);
    std::string out = testing::internal::GetCapturedStdout();
    if (c.differs == nullptr) {
      EXPECT_EQ(out, "Resuming from checkpoint pmin=" + std::to_string(c.resumed) + " in `" + name + "'.\n");
      EXPECT_EQ(rs.out.factor_count, 3u);
    } else {
      EXPECT_EQ(out, "WARNING: Not resuming from `" + name + "': it belongs to " + c.differs +
                         "; the range starts at p=" + std::to_string(c.start) + ".\n");
      EXPECT_EQ(rs.out.factor_count, 0u);
    }
  }
  t = seq_table();
}

TEST_F(CheckpointTest, remove_ignores_a_missing_file_and_keeps_a_link)
{
  dir.write("checkpoint.txt", "pmin=1500\n");
  remove_checkpoint(rs);
  EXPECT_FALSE(dir.exists("checkpoint.txt"));
  remove_checkpoint(rs);

  // A link to a checkpoint kept elsewhere: the file it points to goes.
  mkdir(dir.file("store").c_str(), 0755);
  dir.write("store/ck.txt", "pmin=1500\n");
  ASSERT_EQ(symlink("store/ck.txt", name.c_str()), 0);
  remove_checkpoint(rs);
  EXPECT_FALSE(dir.exists("store/ck.txt"));
  EXPECT_EQ(state_of(name).link, "store/ck.txt");
}

}  // namespace
