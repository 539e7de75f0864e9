// Ranges sieved in-process through the run control, as main sieves them:
// two sieves of different files and ranges one after the other in one
// process write what two separate runs of the program write, and a SIGTERM
// during a sieve with eight threads comes back as a stopped range with
// every worker joined (the pool's memory is checked by the sanitizer
// builds).
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/event_flags.h"
#include "engine/brute_force.h"
#include "engine/engine.h"
#include "engine/legendre.h"
#include "engine/subseq.h"
#include "run/clocks.h"
#include "run/cpu.h"
#include "run/events.h"
#include "run/run_state.h"
#include "run/sieve_range.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"
#include "test_util.h"

namespace {

struct range_case {
  std::string abcd;
  uint64_t first, last;
};

// A file of the bundled example's kind from its depth, where nearly every
// block of primes holds factors, and a denser file in a middle range.
range_case small_primes_case()
{
  std::mt19937_64 rng(2024);
  std::vector<brute::seq> seqs;
  for (uint32_t k : {8094u, 1018u, 40000u})
    seqs.push_back({k, k % 4 == 0 ? -1 : +1, brute::random_n(rng, 1000, 20000, 0.2, 2)});
  return {brute::abcd_file(seqs), 100000, 400000};
}

range_case middle_range_case()
{
  std::mt19937_64 rng(1213);
  std::vector<brute::seq> seqs;
  for (uint32_t k : {2356u, 4702u, 123456u})
    seqs.push_back({k, k % 4 == 0 ? -1 : +1, brute::random_n(rng, 1000, 60000, 0.05, 2)});
  return {brute::abcd_file(seqs), 100000000, 101000000};
}

// Whether an allocation of terabytes fails here: not under the sanitizers,
// whose allocators end the process instead, nor where the system hands out
// any amount of memory (vm.overcommit_memory 1).
bool huge_allocations_fail()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  FILE *f = fopen("/proc/sys/vm/overcommit_memory", "r");
  int mode = 1;
  if (f != nullptr) {
    if (fscanf(f, "%d", &mode) != 1)
      mode = 1;
    fclose(f);
  }
  return mode != 1;
#endif
}

// Writes c's sieve file into dir and reads it into t, building the tables
// as main does.
void build_tables(const temp_dir &dir, const range_case &c, sieve_tables &t)
{
  dir.write("tvndata.txt", c.abcd);
  std::string input = dir.file("tvndata.txt");
  uint64_t pmin = c.first;
  run_error err;
  capture_stdout([&] {
    EXPECT_TRUE(read_abcd_file(input.c_str(), pmin, t.seqs, err) != 0 && finish_seqs(t.seqs, err) &&
                make_subseqs(t.seqs, t.split, 0, err) &&
                build_legendre_tables(t.seqs, t.split, t.legendre, nullptr, err))
        << err.text;
  });
}

// Sieves c's range of the tables t (read from dir's sieve file) with
// `threads` threads into dir's factors.txt through the run control, on the
// engine states *engines (made here when null, and kept for the caller).
// `during` runs on a thread of its own while the range is sieved; the
// range's error, if any, goes to *error.
template <class F>
sieve_result sieve_tables_in_process(const temp_dir &dir, const range_case &c, sieve_tables &t, uint32_t threads,
                                     sieve_engines *&engines, F during,
                                     const engine_settings &settings = engine_settings{}, run_error *error = nullptr)
{
  std::string input = dir.file("tvndata.txt"), factors = dir.file("factors.txt"),
              checkpoint = dir.file("checkpoint.txt");
  run_state rs;
  rs.tables = &t;
  rs.engines = engines;
  rs.pmin = rs.sieve_start = c.first;
  rs.pmax = c.last;
  rs.threads = threads;
  rs.out.factors_file = factors.c_str();
  rs.out.quiet = 1;
  rs.checkpoint_file_name = checkpoint.c_str();
  rs.sieve_file = input.c_str();
  rs.settings = settings;
  sieve_result r;
  capture_stdout([&] {
    start_clocks(rs);
    rs.code_path = choose_code_path(path_choices{}).path;
    notify_event(EVENT_RESET);
    std::thread helper(during);
    r = sieve_current_range(rs);
    helper.join();
  });
  if (error != nullptr)
    *error = rs.out.error;
  engines = rs.engines;
  rs.engines = nullptr;
  free_run_state(rs);
  return r;
}

// Reads the sieve file in dir, builds its tables and sieves the range with
// `threads` threads into dir's factors.txt, as main does; then releases the
// engine and the tables. `during` runs on a thread of its own while the
// range is sieved.
template <class F>
sieve_result sieve_in_process(const temp_dir &dir, const range_case &c, uint32_t threads, F during,
                              const engine_settings &settings = engine_settings{}, run_error *error = nullptr)
{
  sieve_tables tables;
  build_tables(dir, c, tables);
  sieve_engines *engines = nullptr;
  sieve_result r = sieve_tables_in_process(dir, c, tables, threads, engines, during, settings, error);
  free_engines(engines);  // before their tables go
  free_tables(tables);
  return r;
}

sieve_result sieve_in_process(const temp_dir &dir, const range_case &c, uint32_t threads)
{
  return sieve_in_process(dir, c, threads, [] {});
}

// The factors file of the program run on its own.
std::string separate_run(const range_case &c)
{
  temp_dir dir;
  dir.write("tvndata.txt", c.abcd);
  run_result r = run_tervin(dir, {"-q", "-p", std::to_string(c.first), "-P", std::to_string(c.last)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return dir.read("factors.txt");
}

TEST(SieveInProcess, TwoSievesOfDifferentFilesInOneProcessMatchSeparateRuns)
{
  range_case cases[] = {small_primes_case(), middle_range_case()};
  std::string separate[] = {separate_run(cases[0]), separate_run(cases[1])};
  ASSERT_GE(brute::sorted_lines(separate[0]).size(), 50u) << "the fixture should find factors";
  ASSERT_GE(brute::sorted_lines(separate[1]).size(), 3u) << "the fixture should find factors";
  for (uint32_t threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    for (int i = 0; i < 2; i++) {
      temp_dir dir;
      sieve_result r = sieve_in_process(dir, cases[i], threads);
      EXPECT_EQ(r.outcome, SIEVE_COMPLETE) << i;
      // The hits of one prime may come in another order with other methods.
      EXPECT_EQ(brute::sorted_lines(dir.read("factors.txt")), brute::sorted_lines(separate[i])) << i;
    }
  }
}

// A range whose set-up fails (a forced hashtable above 64 Kb, or no memory
// for the workers' states) comes back failed with the error main reports,
// before any prime is searched and without ending the process.
TEST(SieveInProcess, SetUpThatFailsReturnsTheError)
{
  engine_settings too_large;
  too_large.hashtable_bytes = 131072;  // -H 65
  struct {
    uint32_t threads;
    engine_settings settings;
    const char *error;
  } cases[] = {
      {1, too_large, "Hashtable size 128 Kb is too large: a forced hashtable is at most 64 Kb."},
      {3, too_large, "Hashtable size 128 Kb is too large: a forced hashtable is at most 64 Kb."},
      // 2^32 - 1 workers' states, terabytes: no allocator hands them out
      // unless the system promises memory it does not have.
      {UINT32_MAX, engine_settings{}, "memalign failed."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads));
    if (c.threads == UINT32_MAX && !huge_allocations_fail())
      continue;
    temp_dir dir;
    run_error err;
    sieve_result r = sieve_in_process(dir, small_primes_case(), c.threads, [] {}, c.settings, &err);
    EXPECT_EQ(r.outcome, SIEVE_FAILED);
    EXPECT_TRUE(err.set);
    EXPECT_STREQ(err.text, c.error);
    EXPECT_EQ(dir.read("factors.txt"), "");
  }
}

// The engine states of a run are set up for the tables of their first
// range; a range of other tables, alive at the same time, gets a plan of
// its own and not the first one's.
TEST(SieveInProcess, OneSetOfEnginesSievesTwoTablesAliveAtOnce)
{
  range_case cases[] = {small_primes_case(), middle_range_case()};
  std::string separate[] = {separate_run(cases[0]), separate_run(cases[1])};
  for (uint32_t threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    temp_dir dirs[2];
    sieve_tables tables[2];
    for (int i = 0; i < 2; i++)
      build_tables(dirs[i], cases[i], tables[i]);
    sieve_engines *engines = nullptr;
    for (int i = 0; i < 2; i++) {
      sieve_result r = sieve_tables_in_process(dirs[i], cases[i], tables[i], threads, engines, [] {});
      EXPECT_EQ(r.outcome, SIEVE_COMPLETE) << i;
      EXPECT_EQ(brute::sorted_lines(dirs[i].read("factors.txt")), brute::sorted_lines(separate[i])) << i;
    }
    free_engines(engines);
    for (sieve_tables &t : tables)
      free_tables(t);
  }
}

// A range after another of the same tables in one process writes what a
// run of that range alone writes: a term the first range factored is found
// again by the second, as in a run started between them or resumed in it.
TEST(SieveInProcess, ARangeAfterAnotherOfTheSameFileMatchesARunOfItAlone)
{
  const range_case whole = small_primes_case();
  const range_case halves[] = {{whole.abcd, whole.first, 250000}, {whole.abcd, 250001, whole.last}};
  const std::string alone = separate_run(halves[1]);
  temp_dir dirs[2];
  sieve_tables tables;
  build_tables(dirs[0], halves[0], tables);
  dirs[1].write("tvndata.txt", whole.abcd);
  sieve_engines *engines = nullptr;
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(sieve_tables_in_process(dirs[i], halves[i], tables, 1, engines, [] {}).outcome, SIEVE_COMPLETE) << i;
  free_engines(engines);
  free_tables(tables);
  // The fixture holds terms with a factor in each half.
  std::vector<std::string> first = brute::sorted_lines(dirs[0].read("factors.txt")), again;
  for (const std::string &line : brute::sorted_lines(alone))
    for (const std::string &earlier : first)
      if (earlier.substr(earlier.find('|')) == line.substr(line.find('|')))
        again.push_back(line);
  ASSERT_GE(again.size(), 3u) << "the fixture should factor some terms in both halves";
  EXPECT_EQ(brute::sorted_lines(dirs[1].read("factors.txt")), brute::sorted_lines(alone));
}

uint32_t thread_count_of_process()
{
  uint32_t n = 0;
  DIR *d = opendir("/proc/self/task");
  if (d == nullptr)
    return 0;
  while (dirent *e = readdir(d))
    n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The lines of a factors file whose prime is below p.
std::string lines_below(const std::string &text, uint64_t p)
{
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at + 1);
    if (std::stoull(line) < p)
      out += line;
    at = end + 1;
  }
  return out;
}

TEST(SieveInProcess, SigtermWithEightThreadsReturnsStoppedWithEveryWorkerJoined)
{
  range_case c = small_primes_case();
  c.last = 4000000000;  // far more than the test waits for
  // A thread started and joined first, so that a helper thread of the
  // runtime (ThreadSanitizer starts one) is counted before as after.
  std::thread([] {}).join();
  uint32_t before = thread_count_of_process();
  // Under an emulator the host thread of a joined thread may still be ending
  // for a while (the emulator wakes the join first), so the counts there are
  // the least seen over a moment; natively they must be right at once.
  for (int i = 0; i < 50 && under_emulator(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    before = std::min(before, thread_count_of_process());
  }
  struct sigaction sa = {}, old;
  sa.sa_handler = signal_handler;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &sa, &old), 0);
  temp_dir dir;
  std::string factors = dir.file("factors.txt");
  // Once the sieve has committed factors, SIGTERM from a thread that never
  // takes it: the handler runs on the sieve's thread.
  sieve_result r = sieve_in_process(dir, c, 8, [&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (int i = 0; i < 6000 && !dir.exists("factors.txt"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGTERM);
  });
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(r.outcome, SIEVE_STOPPED);
  EXPECT_EQ(r.reason, STOP_SIGTERM);
  EXPECT_GT(r.at, c.first);
  EXPECT_LT(r.at, c.last);
  uint32_t after = thread_count_of_process();
  for (int i = 0; i < 100 && after > before && under_emulator(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = std::min(after, thread_count_of_process());
  }
  EXPECT_EQ(after, before) << "a worker was left behind";

  // Everything below the stop is committed, nothing at or above it.
  range_case below = c;
  below.last = r.at - 1;
  temp_dir whole;
  ASSERT_EQ(sieve_in_process(whole, below, 1).outcome, SIEVE_COMPLETE);
  std::string stopped = dir.read("factors.txt");
  EXPECT_EQ(brute::sorted_lines(stopped), brute::sorted_lines(whole.read("factors.txt")));
  EXPECT_EQ(lines_below(stopped, r.at), stopped);
  EXPECT_GT(stopped.size(), 0u);
}

}  // namespace
