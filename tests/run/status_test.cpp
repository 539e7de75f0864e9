// The status file as written in each state (its keys, in order, and the
// values that depend on the state), the bound on rewrites while a range
// runs, a reader that never sees part of a file while it is replaced again
// and again, and the estimate line.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/globals.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "build_list.h"
#include "run/run_state.h"
#include "run/status.h"
#include "test_util.h"

namespace {

const std::vector<std::string> KEYS = {"state",        "sieve_file", "range",   "range_source", "pmin",
                                       "pmax",         "p",          "fraction_done", "rate",   "eta",
                                       "seconds_left", "factors",    "factors_expected", "threads", "code_path",
                                       "written",      "resume_from", "checkpoint_error"};

struct status_file {
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
  bool whole = true;  // every line ended, and nothing but key=value lines
};

status_file parse(const std::string &text)
{
  status_file f;
  f.whole = !text.empty() && text.back() == '\n';
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      f.whole = false;
      continue;
    }
    f.keys.push_back(line.substr(0, eq));
    f.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return f;
}

struct StatusTest : testing::Test {
  temp_dir dir;
  std::string path = dir.file("tervin.status");
  run_state rs;
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
    status_init(rs, path.c_str(), "tvndata.txt");
    rs.sieve_start = rs.pmin = 25000000000;
    rs.pmax = 26000000000;
    rs.out.factor_count = 3;
    rs.term_count = 1000;
    rs.threads = 4;
    rs.code_path = test_code_paths()[0].path;
    console.log_file_name = nullptr;
    console.status_len = 0;
  }
};

TEST_F(StatusTest, every_state_writes_every_key_in_order)
{
  struct row {
    const char *state;
    uint64_t p;
    uint32_t rate;
    checkpoint_health checkpoint;
    std::map<std::string, std::string> values;  // besides those every state has
  } rows[] = {
      {STATE_RUNNING, 25250000000, 1000000, {},
       {{"p", "25250000000"}, {"fraction_done", "0.250000"}, {"rate", "1000000"}, {"seconds_left", "750"},
        {"resume_from", "25000000000"}, {"checkpoint_error", ""}}},
      {STATE_STOPPED, 25500000000, 2000000, {25500000000},
       {{"p", "25500000000"}, {"fraction_done", "0.500000"}, {"rate", "2000000"}, {"eta", ""}, {"seconds_left", ""},
        {"resume_from", "25500000000"}, {"checkpoint_error", ""}}},
      // The stop's checkpoint could not be written: a new run starts at the
      // one on disk.
      {STATE_STOPPED, 25500000000, 2000000, {25400000000, ENOSPC, 3},
       {{"p", "25500000000"}, {"resume_from", "25400000000"}, {"checkpoint_error", "No space left on device"}}},
      {STATE_STOPPED, 25500000000, 2000000, {0, EACCES, 1},
       {{"p", "25500000000"}, {"resume_from", "25000000000"}, {"checkpoint_error", "Permission denied"}}},
      {STATE_DONE, 26000000000, 2000000, {},
       {{"p", "26000000000"}, {"fraction_done", "1.000000"}, {"seconds_left", "0"}, {"resume_from", ""}}},
      {STATE_NO_MORE_WORK, 26000000000, 2000000, {},
       {{"range", "25,26"}, {"seconds_left", "0"}, {"resume_from", ""}, {"checkpoint_error", ""}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.state);
    rs.checkpoint = r.checkpoint;
    status_range(rs, "25,26", "tvnwork.txt");
    status_rate(rs, r.rate);
    status_write(rs, r.state, r.p);
    status_file f = parse(dir.read("tervin.status"));
    EXPECT_TRUE(f.whole);
    EXPECT_EQ(f.keys, KEYS);
    EXPECT_EQ(f.values["state"], r.state);
    EXPECT_EQ(f.values["sieve_file"], "tvndata.txt");
    EXPECT_EQ(f.values["range"], "25,26");
    EXPECT_EQ(f.values["range_source"], "tvnwork.txt");
    EXPECT_EQ(f.values["pmin"], "25000000000");
    EXPECT_EQ(f.values["pmax"], "26000000000");
    EXPECT_EQ(f.values["factors"], "3");
    EXPECT_EQ(f.values["factors_expected"], "1.64");
    EXPECT_EQ(f.values["threads"], "4");
    EXPECT_EQ(f.values["code_path"], test_code_paths()[0].name);
    EXPECT_TRUE(std::regex_match(f.values["written"], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-9:]{8} \\+0000")))
        << f.values["written"];
    for (const auto &[key, value] : r.values)
      EXPECT_EQ(f.values[key], value) << key;
    if (r.state == STATE_RUNNING) {
      EXPECT_TRUE(std::regex_match(f.values["eta"], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-9:]{8} \\+0000")))
          << f.values["eta"];
    }
  }
  // A command-line range names no work file.
  status_range(rs, "25000000000,26000000000", nullptr);
  status_write(rs, STATE_DONE, rs.pmax);
  EXPECT_EQ(parse(dir.read("tervin.status")).values["range_source"], "command line");
}

TEST_F(StatusTest, a_running_range_is_written_every_ten_seconds_its_first_rate_and_a_stop_at_once)
{
  status_range(rs, "25,26", "tvnwork.txt");
  status_write(rs, STATE_RUNNING, 25100000000);  // the first of a range at once
  EXPECT_EQ(parse(dir.read("tervin.status")).values["p"], "25100000000");
  status_write(rs, STATE_RUNNING, 25200000000);
  EXPECT_EQ(parse(dir.read("tervin.status")).values["p"], "25100000000") << "written again within 10 s";
  EXPECT_FALSE(status_due(rs));
  // The range's first rate (the estimate's) is written at once, with its ETA.
  status_rate(rs, 1000000);
  status_write(rs, STATE_RUNNING, 25150000000);
  status_file first = parse(dir.read("tervin.status"));
  EXPECT_EQ(first.values["p"], "25150000000");
  EXPECT_EQ(first.values["rate"], "1000000");
  EXPECT_EQ(first.values["seconds_left"], "850");
  EXPECT_NE(first.values["eta"], "");
  status_rate(rs, 2000000);
  status_write(rs, STATE_RUNNING, 25160000000);
  EXPECT_EQ(parse(dir.read("tervin.status")).values["p"], "25150000000") << "only the first rate is written at once";
  // The timers ask for it again once it is STATUS_MIN_SECONDS old, not before.
  rs.status.last_running_ms -= (STATUS_MIN_SECONDS - 1) * 1000ull;
  EXPECT_FALSE(status_due(rs));
  rs.status.last_running_ms -= 1000;
  EXPECT_TRUE(status_due(rs));
  status_write(rs, STATE_RUNNING, 25200000000);
  EXPECT_EQ(parse(dir.read("tervin.status")).values["p"], "25200000000");
  EXPECT_FALSE(status_due(rs));
  status_write(rs, STATE_STOPPED, 25300000000);
  status_file f = parse(dir.read("tervin.status"));
  EXPECT_EQ(f.values["state"], "stopped");
  EXPECT_EQ(f.values["p"], "25300000000");
  EXPECT_FALSE(status_due(rs)) << "a stopped range is not written again";
  // The next range's start is written at once too.
  status_range(rs, "26,27", "tvnwork.txt");
  status_write(rs, STATE_RUNNING, 25400000000);
  EXPECT_EQ(parse(dir.read("tervin.status")).values["range"], "26,27");
}

TEST_F(StatusTest, a_reader_never_sees_part_of_a_file)
{
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0}, partial{0};
  std::string example;
  std::thread reader([&] {
    while (writing) {
      std::ifstream in(path, std::ios::binary);
      if (!in)
        continue;
      std::stringstream ss;
      ss << in.rdbuf();
      status_file f = parse(ss.str());
      reads++;
      if (!f.whole || f.keys != KEYS) {
        if (partial++ == 0)
          example = ss.str();
      }
    }
  });
  // The writes go on until the reader has read the file a hundred times
  // between them, however the two threads are scheduled.
  for (int i = 0; i < 200 || reads < 100; i++) {
    status_range(rs, i % 2 ? "25,26" : "1000000,1000001", i % 2 ? "tvnwork.txt" : nullptr);
    status_write(rs, i % 3 ? STATE_DONE : STATE_STOPPED, 25000000000 + (uint64_t)i * 1234567);
  }
  writing = false;
  reader.join();
  EXPECT_GE(reads.load(), 100);
  EXPECT_EQ(partial.load(), 0) << example;
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"tervin.status"}) << "no temporary is left";
}

TEST_F(StatusTest, no_file_is_written_without_a_name)
{
  status_init(rs, nullptr, "tvndata.txt");
  status_write(rs, STATE_DONE, rs.pmax);
  EXPECT_FALSE(dir.exists("tervin.status"));
}

// The estimate counts primes in its count and its rate alike, and gives
// the time left in the unit that fits it and the progress lines' ETA.
TEST(EstimateReport, names_the_range_its_primes_the_time_and_the_rate)
{
  setenv("TZ", "UTC", 1);
  tzset();
  temp_dir dir;
  std::string log = dir.file("tervin.log");
  console.log_file_name = log.c_str();
  console.status_len = 0;
  run_state rs;
  rs.pmin = 1000000000;
  rs.pmax = 2000000000;
  status_range(rs, "1,2", "tvnwork.txt");
  const time_t now = 1798761600;  // 1 Jan 2027 00:00 UTC
  struct {
    uint64_t p;
    uint32_t rate;  // advance of p per second
    std::string line;
  } cases[] = {
      // 47137... primes lie between 1.005*10^9 and 2*10^9, and one second
      // passes over some 48000 of them at this rate; 995 seconds are left.
      {1005000000, 1000000, "Range 1,2: about 4713[0-9]{4} primes to search at 48[0-9]{3} primes/sec: about 16 min 35 sec, "
                            "ETA 01 Jan 00:16\\.\n"},
      {1967000000, 1000000, "Range 1,2: about 15[0-9]{5} primes to search at 46[0-9]{3} primes/sec: about 33 sec, ETA 01 "
                            "Jan 00:00\\.\n"},
      {1000000000, 100000, "Range 1,2: about 473[0-9]{5} primes to search at 48[0-9]{2} primes/sec: about 2 h 46 min, "
                           "ETA 01 Jan 02:46\\.\n"},
      {1000000000, 10000, "Range 1,2: about 473[0-9]{5} primes to search at 48[0-9] primes/sec: about 1 day 3 h, ETA 02 "
                          "Jan 03:46\\.\n"},
      {1000000000, 67, "Range 1,2: about 473[0-9]{5} primes to search at 3 primes/sec: about 172 days 17 h, ETA 22 Jun "
                       "17:56\\.\n"},
  };
  for (const auto &c : cases) {
    std::string out = capture_stdout([&] { estimate_report_at(rs, c.p, c.rate, now); });
    EXPECT_TRUE(std::regex_match(out, std::regex(c.line))) << out;
    EXPECT_NE(dir.read("tervin.log").find(out), std::string::npos) << "the log has it too";
  }
  // Without a rate there is no estimate.
  EXPECT_EQ(capture_stdout([&] { estimate_report(rs, 1000000000, 0); }), "");
  console.log_file_name = nullptr;
}

}  // namespace
