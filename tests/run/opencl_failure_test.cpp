// The failures of a run on the OpenCL device: options and devices refused
// with an ERROR and status 1 (no platform, no such device, a work-group the
// device cannot take), and a device lost part way through a range, which
// fails it with every factor below the first prime not committed on disk,
// writes the checkpoint there and ends the run with the error.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/event_flags.h"
#include "engine/brute_force.h"
#include "engine/engine.h"
#include "engine/legendre.h"
#include "engine/opencl_engine.h"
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

std::string sieve_file()
{
  std::mt19937_64 rng(33);
  std::vector<brute::seq> seqs;
  for (uint32_t k : {2356u, 4702u, 123456u})
    seqs.push_back({k, k % 4 == 0 ? -1 : +1, brute::random_n(rng, 1000, 60000, 0.05, 2)});
  return brute::abcd_file(seqs);
}

const uint64_t FIRST = 100000000, LAST = 101000000;

TEST(OpenclFailures, RefusedDevicesAndSizesEndTheRunWithAnError)
{
  temp_dir empty;  // a folder of OpenCL drivers with none in it
  const struct {
    std::vector<std::string> args;
    std::string environment, error;
  } cases[] = {
      {{"--opencl=0:9"}, "", "ERROR: No OpenCL device 0:9: platform 0 has "},
      {{"--opencl=9:0"}, "", "ERROR: No OpenCL platform 9: this machine has "},
      {{"--opencl"}, "OCL_ICD_VENDORS=" + empty.path, "ERROR: No OpenCL platform: no OpenCL driver is installed"},
      {{"--list-devices"}, "OCL_ICD_VENDORS=" + empty.path, "ERROR: No OpenCL platform: "},
      {{"--opencl", "--opencl-group", "2048"}, "", "ERROR: --opencl-group 2048: the search takes work-groups of a "},
      {{"--opencl", "--opencl-group", "48"}, "", "ERROR: --opencl-group 48: argument is not a power of two."},
      {{"--opencl", "--opencl-batch", "0"}, "", "ERROR: --opencl-batch 0: argument is out of range."},
      {{"--opencl=1"}, "", "ERROR: --opencl 1: argument is not PLATFORM:DEVICE"},
      // A grid client's device number names a GPU, and this machine may have none.
      {{"--opencl", "--device", "7"}, "", "ERROR: The client's GPU (any maker, device 7) is not among this machine's "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.environment);
    temp_dir dir;
    dir.write("tvndata.txt", sieve_file());
    std::vector<std::string> args = {"-p", std::to_string(FIRST), "-P", std::to_string(FIRST + 1000)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_setup setup;
    if (!c.environment.empty())
      setup.environment = {c.environment};
    run_result r = run_tervin(dir, args, setup);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << r.out << r.err;
    EXPECT_EQ(dir.exists("factors.txt") ? dir.read("factors.txt") : "", "");
  }
}

TEST(OpenclFailures, ListedDevicesNameTheirNumbers)
{
  temp_dir dir;
  run_result r = run_tervin(dir, {"--list-devices"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Platform 0: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  --opencl=0:0  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" compute units, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Kb local memory, "), std::string::npos) << r.out;
}

// The kernel launch fails once the device has taken `launches_left` of them.
int launches_left = 0;
cl_int (*real_launch)(cl_command_queue, cl_kernel, cl_uint, const size_t *, const size_t *, const size_t *, cl_uint,
                      const cl_event *, cl_event *) = nullptr;
cl_int failing_launch(cl_command_queue q, cl_kernel k, cl_uint d, const size_t *o, const size_t *g, const size_t *l,
                      cl_uint n, const cl_event *w, cl_event *e)
{
  if (launches_left-- <= 0)
    return CL_OUT_OF_RESOURCES;
  return real_launch(q, k, d, o, g, l, n, w, e);
}

TEST(OpenclFailures, ADeviceLostPartWayKeepsEverythingBeforeItAndWritesTheCheckpoint)
{
  // The processor's factors of the whole range.
  temp_dir whole;
  whole.write("tvndata.txt", sieve_file());
  run_result full = run_tervin(whole, {"-q", "-p", std::to_string(FIRST), "-P", std::to_string(LAST)});
  ASSERT_EQ(full.status, 0) << full.out;
  const std::string reference = whole.read("factors.txt");

  temp_dir dir;
  dir.write("tvndata.txt", sieve_file());
  std::string input = dir.file("tvndata.txt"), factors = dir.file("factors.txt"),
              checkpoint = dir.file("checkpoint.txt");
  sieve_tables t;
  uint64_t pmin = FIRST;
  run_state rs;
  rs.tables = &t;
  rs.pmin = rs.sieve_start = FIRST;
  rs.pmax = LAST;
  rs.out.factors_file = factors.c_str();
  rs.out.quiet = 1;
  rs.checkpoint_file_name = checkpoint.c_str();
  rs.sieve_file = input.c_str();
  rs.opencl.enabled = true;
  rs.opencl.group = 32;
  rs.opencl.batch = 64;
  rs.engines = make_engines();
  opencl_engine &device = opencl_engine_of(*rs.engines);
  run_error err;
  ASSERT_TRUE(start_opencl(device, rs.opencl, 0, err)) << err.text;
  opencl_api &api = device.dev.api;
  real_launch = api.EnqueueNDRangeKernel;
  api.EnqueueNDRangeKernel = failing_launch;
  launches_left = 300;
  sieve_result r;
  capture_stdout([&] {
    run_error read;
    EXPECT_TRUE(read_abcd_file(input.c_str(), pmin, t.seqs, read) != 0 && finish_seqs(t.seqs, read) &&
                make_subseqs(t.seqs, t.split, 0, read) &&
                build_legendre_tables(t.seqs, t.split, t.legendre, nullptr, read))
        << read.text;
    start_clocks(rs);
    rs.code_path = choose_code_path(path_choices{}).path;
    notify_event(EVENT_RESET);
    r = sieve_current_range(rs);
  });
  EXPECT_EQ(r.outcome, SIEVE_FAILED);
  EXPECT_TRUE(r.write_checkpoint);
  EXPECT_STREQ(rs.out.error.text, "OpenCL kernel launch failed on the device: CL_OUT_OF_RESOURCES.");
  ASSERT_GT(r.at, FIRST);
  ASSERT_LT(r.at, LAST);
  // Every factor below r.at, in the processor's order, and none above.
  std::string below;
  size_t lines = 0;
  for (size_t at = 0; at < reference.size();) {
    size_t end = reference.find('\n', at) + 1;
    if (std::stoull(reference.substr(at)) < r.at)
      below += reference.substr(at, end - at), lines++;
    at = end;
  }
  EXPECT_GT(lines, 0u) << "the launches before the failure found factors";
  EXPECT_EQ(dir.read("factors.txt"), below);
  // The run control writes the checkpoint at r.at and ends with the error
  // (on the standard output, which the death test does not read).
  EXPECT_EXIT(end_interrupted_run(rs, r), testing::ExitedWithCode(1), "");
  uint64_t resume = 0;
  ASSERT_EQ(sscanf(dir.read("checkpoint.txt").c_str(), "pmin=%" SCNu64 ",", &resume), 1);
  EXPECT_EQ(resume, r.at);
  free_run_state(rs);
  free_tables(t);
}

}  // namespace
