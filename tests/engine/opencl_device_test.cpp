// The device side of the OpenCL build, on the device this machine has (PoCL
// on a processor where there is no GPU): the kernels' products against
// unsigned __int128 at the worst operands of their proof, the plan's
// bounds, and the failures a run can meet before it searches (no library,
// no such device, kernels that do not build, with the compiler's log).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/opencl_device.h"
#include "engine/opencl_plan.h"
#include "engine/opencl_sources.h"

namespace {

// Checks the OpenCL layer from the device up to the plan that feeds it. Tests on the fixture open
// the default device before each body, hand an ordered list of source strings to
// build_opencl_kernel and release the program and kernel they get. The failure tests make opening
// go wrong on purpose and look at the message left in err. The choice and plan tests are plain
// host arithmetic on small tables and open no device, so they hold on any machine.
typedef unsigned __int128 u128;

// Work item i reads the four words in[4i] to in[4i + 3] and writes the three words out[3i] to
// out[3i + 2]; the host loops below rely on this layout. The mulmod helpers come from the source
// strings put ahead of this one, so it must stay last in the list.
const char *const PRODUCTS_KERNEL = R"(
__kernel void products(__global const u64 *in, __global u64 *out)
{
  size_t i = get_global_id(0);
  u64 a = in[4 * i], w = in[4 * i + 1], ws = in[4 * i + 2], p = in[4 * i + 3];
  out[3 * i] = mul_hi64(a, w);
  out[3 * i + 1] = mul_lo64(a, w);
  out[3 * i + 2] = shoup_mul(a, w, ws, p);
}
)";

// A fatal failure in SetUp skips the test body, but TearDown still runs, so close_opencl_device is
// also called on a device that did not open.
struct OpenclDevice : testing::Test {
  opencl_device dev;
  run_error err;
  void SetUp() override
  {
    ASSERT_TRUE(open_opencl_device(dev, OPENCL_LIBRARY, opencl_choice{}, err))
        << err.text << " (the OpenCL tests need a device: install pocl-opencl-icd)";
  }
  void TearDown() override { close_opencl_device(dev); }
};

TEST_F(OpenclDevice, KernelProductsMatchWideProductsAtTheWorstOperands)
{
  // From the smallest odd modulus through one just under 2^32 to one just under 2^62. All stay
  // below 2^62, so 2 * p and the bound checked at the end fit in 64 bits with room to spare.
  const std::vector<uint64_t> moduli = {3, 4294967291ULL, (1ULL << 50) - 27, (1ULL << 52) + 21, (1ULL << 62) - 57};
  const uint64_t seed = 2062;
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> in;
  for (uint64_t p : moduli) {
    // w stays below p, since its companion, the quotient of w * 2^64 by p, fits in 64 bits only
    // then. The other factor a has no such limit and goes up to 2^64 - 1.
    std::vector<uint64_t> ws = {0, 1, p / 2, p - 1}, as = {0, 1, p - 1, p, 2 * p - 1, ~0ULL};
    for (int i = 0; i < 200; i++) {
      ws.push_back(rng() % p);
      // Odd rounds draw a below 2p, the range a lazily reduced product falls in; even rounds draw
      // from all 64 bits.
      as.push_back(i % 2 ? rng() % (2 * p) : rng());
    }
    // Every w meets every a: 204 * 206 = 42024 pairs for each modulus, 210120 work items over the
    // five.
    for (uint64_t w : ws)
      for (uint64_t a : as)
        in.insert(in.end(), {a, w, shoup_companion(w, p), p});
  }
  const char *sources[] = {opencl_prelude_source, opencl_layout_source, opencl_mulmod_source, PRODUCTS_KERNEL};
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  char *log = nullptr;
  ASSERT_TRUE(build_opencl_kernel(dev, sources, 4, "products", program, kernel, &log, err)) << err.text << log;
  const opencl_api &api = dev.api;
  size_t n = in.size() / 4;
  std::vector<uint64_t> out(3 * n);
  cl_int rc = CL_SUCCESS;
  // The input is copied when the buffer is created; sizes here are in bytes, 8 for each word.
  cl_mem in_mem = api.CreateBuffer(dev.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, in.size() * 8, in.data(), &rc);
  ASSERT_EQ(rc, CL_SUCCESS);
  cl_mem out_mem = api.CreateBuffer(dev.context, CL_MEM_WRITE_ONLY, out.size() * 8, nullptr, &rc);
  ASSERT_EQ(rc, CL_SUCCESS);
  ASSERT_EQ(api.SetKernelArg(kernel, 0, sizeof(cl_mem), &in_mem), CL_SUCCESS);
  ASSERT_EQ(api.SetKernelArg(kernel, 1, sizeof(cl_mem), &out_mem), CL_SUCCESS);
  // The null local size leaves the work-group size to the OpenCL implementation, as the items are
  // independent of each other.
  ASSERT_EQ(api.EnqueueNDRangeKernel(dev.queue, kernel, 1, nullptr, &n, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  ASSERT_EQ(api.EnqueueReadBuffer(dev.queue, out_mem, CL_TRUE, 0, out.size() * 8, out.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  // The two halves must match exactly, but the modular product need only be congruent and below
  // 2p. For p = 3, w = 2, a = 5 the product is 10, and both 1 and 4 pass.
  for (size_t i = 0; i < n; i++) {
    uint64_t a = in[4 * i], w = in[4 * i + 1], p = in[4 * i + 3];
    u128 wide = (u128)a * w;
    ASSERT_EQ(out[3 * i], (uint64_t)(wide >> 64)) << a << " * " << w << " (seed " << seed << ")";
    ASSERT_EQ(out[3 * i + 1], (uint64_t)wide) << a << " * " << w << " (seed " << seed << ")";
    ASSERT_LT(out[3 * i + 2], 2 * p) << a << " * " << w << " mod " << p << " (seed " << seed << ")";
    ASSERT_EQ(out[3 * i + 2] % p, (uint64_t)(wide % p)) << a << " * " << w << " mod " << p << " (seed " << seed << ")";
  }
  api.ReleaseMemObject(in_mem);
  api.ReleaseMemObject(out_mem);
  api.ReleaseKernel(kernel);
  api.ReleaseProgram(program);
}

TEST_F(OpenclDevice, TheSearchKernelBuilds)
{
  // Compiling and finding the kernel by name is the whole test: no arguments are set and nothing
  // is launched.
  const char *sources[] = {opencl_prelude_source, opencl_layout_source, opencl_mulmod_source, opencl_search_source};
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  char *log = nullptr;
  ASSERT_TRUE(build_opencl_kernel(dev, sources, 4, "bsgs_search", program, kernel, &log, err)) << err.text << log;
  dev.api.ReleaseKernel(kernel);
  dev.api.ReleaseProgram(program);
}

TEST_F(OpenclDevice, AKernelThatFailsToBuildGivesTheErrorAndTheCompilersLog)
{
  const char *broken = "__kernel void broken(__global u64 *x) { x[0] = undeclared_name; }\n";
  const char *sources[] = {opencl_prelude_source, broken};
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  char *log = nullptr;
  // On failure the log passes to the caller, who frees it with free, while program and kernel stay
  // null and leave nothing to release.
  EXPECT_FALSE(build_opencl_kernel(dev, sources, 2, "broken", program, kernel, &log, err));
  EXPECT_NE(std::string(err.text).find("The OpenCL kernels failed to build for "), std::string::npos) << err.text;
  EXPECT_NE(std::string(err.text).find("CL_BUILD_PROGRAM_FAILURE"), std::string::npos) << err.text;
  ASSERT_NE(log, nullptr);
  EXPECT_NE(std::string(log).find("undeclared_name"), std::string::npos) << log;
  EXPECT_EQ(program, nullptr);
  EXPECT_EQ(kernel, nullptr);
  free(log);
}

TEST(OpenclFailures, DevicesThatDoNotExistAreErrors)
{
  // Only the start of each message is compared, because the rest depends on the machine. 15 and 63
  // are the highest numbers the parser accepts, as the parsing test below refuses 16:0 and 0:64.
  const struct {
    opencl_choice choice;
    const char *error;
  } cases[] = {
      {{true, 0, 63}, "No OpenCL device 0:63: platform 0 has "},
      {{true, 15, 0}, "No OpenCL platform 15: this machine has "},
  };
  for (const auto &c : cases) {
    opencl_device dev;
    run_error err;
    EXPECT_FALSE(open_opencl_device(dev, OPENCL_LIBRARY, c.choice, err));
    EXPECT_EQ(std::string(err.text).rfind(c.error, 0), 0u) << err.text;
    EXPECT_EQ(dev.api.library, nullptr) << "what was opened is released";
  }
}

TEST(OpenclFailures, AMissingLibraryIsAnError)
{
  opencl_device dev;
  run_error err;
  EXPECT_FALSE(open_opencl_device(dev, "libOpenCL-not-installed.so.9", opencl_choice{}, err));
  EXPECT_EQ(std::string(err.text).rfind("No OpenCL library (", 0), 0u) << err.text;
  EXPECT_NE(std::string(err.text).find("libOpenCL-not-installed.so.9"), std::string::npos) << err.text;
}

// A grid client names its GPU by maker and place among that maker's GPUs:
// processors and other makers' platforms do not count.
TEST(OpenclChoice, TheClientsGpuIsFoundByMakerAndPlace)
{
  const device_entry devs[] = {
      {"Portable Computing Language", false},  // 0: a processor
      {"Intel(R) Corporation", true},          // 1
      {"NVIDIA Corporation", true},            // 2
      {"NVIDIA Corporation", true},            // 3
      {"Advanced Micro Devices, Inc.", true},  // 4
      {"Advanced Micro Devices, Inc.", false}, // 5: AMD's processor driver
  };
  // The index counts matching GPUs only, so NVIDIA 1 is entry 3. ATI and AMD both mean Advanced
  // Micro Devices, and ATI must not match the letters "ati" inside "Corporation", which would give
  // entry 1. An empty maker counts every GPU: entries 1 to 4, so index 3 gives 4 and index 4 gives
  // -1.
  const struct {
    const char *maker;
    int32_t index;
    int expected;
  } cases[] = {{"NVIDIA", 0, 2}, {"NVIDIA", 1, 3}, {"NVIDIA", 2, -1}, {"ATI", 0, 4}, {"AMD", 0, 4},
               {"ATI", 1, -1},   {"intel_gpu", 0, 1}, {"", 0, 1},     {"", 3, 4},     {"", 4, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(client_device_among(devs, 6, c.maker, c.index), c.expected) << c.maker << " " << c.index;
}

TEST(OpenclChoice, PlatformAndDeviceNumbersAreParsed)
{
  // Both numbers are required, with nothing after them. The zeros in the refused rows are fillers
  // that are not compared.
  const struct {
    const char *text;
    bool ok;
    uint32_t platform, device;
  } cases[] = {{"0:0", true, 0, 0}, {"1:12", true, 1, 12}, {"", false, 0, 0},   {"1", false, 0, 0},
               {"1:", false, 0, 0}, {":1", false, 0, 0},   {"1:2x", false, 0, 0}, {"-1:0", false, 0, 0},
               {"16:0", false, 0, 0}, {"0:64", false, 0, 0}};
  for (const auto &c : cases) {
    opencl_choice choice;
    EXPECT_EQ(parse_opencl_choice(c.text, choice), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(choice.numbered);
      EXPECT_EQ(choice.platform, c.platform) << c.text;
      EXPECT_EQ(choice.device, c.device) << c.text;
    }
  }
}

// Every entry covers what the processor's plan covers (the same terms past
// mmax), in whole rounds of the group, within the table and the index bits.
TEST(OpenclPlan, EveryEntryCoversTheProcessorsPlanWithinItsTable)
{
  // Entries are indexed by the number of candidates s, from 1 to count, so the arrays hold one
  // more and entry 0 is not checked.
  const uint32_t count = 400;
  std::vector<bsgs_entry> cpu(count + 1);
  std::vector<device_steps> plan(count + 1);
  for (uint32_t M : {1u, 7u, 1000u, 65536u, 2000000u})
    for (uint32_t group : {1u, 32u, 256u, 1024u})
      for (uint32_t bits : {(uint32_t)BUCKET_BITS_MIN, 10u, (uint32_t)BUCKET_BITS_MAX}) {
        if (group > (1u << bits))
          continue;  // the device search takes no such group (group_allowed)
        // The largest multiple of the group within both the table and the baby cap. The rounding
        // matters when the cap is the smaller: a cap of 32766 with a group of 256 would give 127 *
        // 256 = 32512.
        const uint32_t limit = std::min(1u << bits, BSGS_MAX_BABY) / group * group;
        // The order matters: the processor's plan is made, then fitted to a width of 8, and the
        // device plan is derived from the fitted entries, whose product may exceed M.
        make_bsgs_plan(cpu.data(), count, M);
        fit_bsgs_plan(cpu.data(), count, M, 8, BSGS_MAX_BABY);
        make_device_plan(plan.data(), cpu.data(), count, group, bits);
        for (uint32_t s = 1; s <= count; s++) {
          SCOPED_TRACE("M " + std::to_string(M) + ", group " + std::to_string(group) + ", bits " +
                       std::to_string(bits) + ", s " + std::to_string(s));
          const device_steps &d = plan[s];
          ASSERT_GE((uint64_t)d.baby * d.giant, (uint64_t)cpu[s].baby * cpu[s].giant);
          // One giant step fewer must fall short. If the processor covers 112 terms, 32 baby steps
          // need 4 giant steps: 128 reaches 112, 96 does not.
          ASSERT_LT((uint64_t)d.baby * (d.giant - 1), (uint64_t)cpu[s].baby * cpu[s].giant) << "no idle giant step";
          ASSERT_EQ(d.baby % group, 0u);
          ASSERT_LE(d.baby, limit);
          ASSERT_LE(d.bits, bits);
          ASSERT_GE(1u << d.bits, d.baby) << "the table holds the baby steps";
          // Half the buckets would be too few, unless the minimum is already in use: 600 baby
          // steps take 10 bits, as 512 < 600 <= 1024.
          ASSERT_TRUE(d.bits == BUCKET_BITS_MIN || (1u << (d.bits - 1)) < d.baby) << "the fewest buckets";
          ASSERT_LE(d.baby - 1, INDEX_MASK - 1) << "indices fit below the empty entry";
        }
      }
}

TEST(OpenclPlan, TablesFitTheLocalMemory)
{
  // One byte less than the smallest table gives 0, meaning no table fits; at the other end, ample
  // memory is held to BUCKET_BITS_MAX.
  EXPECT_EQ(bucket_bits_for(table_bytes(BUCKET_BITS_MIN) - 1), 0u);
  EXPECT_EQ(bucket_bits_for(table_bytes(BUCKET_BITS_MIN)), (uint32_t)BUCKET_BITS_MIN);
  EXPECT_EQ(bucket_bits_for(32768), 10u);  // 17.9 Kb, where 11 bits take 35.3 Kb
  EXPECT_EQ(bucket_bits_for(65536), 11u);
  EXPECT_EQ(bucket_bits_for(1u << 30), (uint32_t)BUCKET_BITS_MAX);
}

}  // namespace
