// Processor detection with played CPUID and XGETBV answers (Intel leaf-2
// descriptors, AMD extended leaves, implausible sizes, options, AVX2 and
// FMA, AVX-512 IFMA, each with the OS's saved state) and the code-path rules.
// x86-64 build only.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/globals.h"
#include "run/cpu.h"

namespace {

// A played processor: the registers of each leaf; missing leaves read 0.
struct fake_cpu {
  std::map<uint32_t, std::array<uint32_t, 4>> leaves;
  int calls = 0;
};
fake_cpu *playing = nullptr;

uint32_t fake_cpuid(uint32_t leaf, uint32_t regs[4])
{
  playing->calls++;
  auto it = playing->leaves.find(leaf);
  for (int i = 0; i < 4; i++)
    regs[i] = it == playing->leaves.end() ? 0 : it->second[i];
  return regs[0];
}

constexpr uint32_t SSE2 = 1u << 26, CMOV = 1u << 15;
constexpr uint32_t FMA = 1u << 12, OSXSAVE = 1u << 27;  // leaf 1 ECX
constexpr uint32_t AVX2 = 1u << 5;                      // leaf 7 EBX
constexpr uint32_t AVX512F = 1u << 16, AVX512DQ = 1u << 17, AVX512IFMA = 1u << 21, AVX512VL = 1u << 31;
constexpr uint32_t AVX512_ALL = AVX512F | AVX512DQ | AVX512IFMA | AVX512VL;
constexpr uint64_t ZMM_XCR0 = 0xE7;  // x87, SSE, AVX, opmask, both ZMM parts

// The played XCR0; XGETBV must not be asked unless OSXSAVE is reported.
uint64_t played_xcr0 = 0;
int xgetbv_calls = 0;

uint64_t fake_xgetbv(uint32_t xcr)
{
  xgetbv_calls++;
  return xcr == 0 ? played_xcr0 : 0;
}

// Leaf 0: highest leaf and the vendor words in EBX, ECX, EDX order of regs.
fake_cpu intel(std::array<uint32_t, 4> leaf2, uint32_t edx1 = SSE2 | CMOV)
{
  fake_cpu c;
  c.leaves[0] = {2, 0x756e6547, 0x6c65746e, 0x49656e69};
  c.leaves[1] = {0, 0, 0, edx1};
  c.leaves[2] = leaf2;
  return c;
}

fake_cpu amd(uint32_t l1_kb, uint32_t l2_kb, uint32_t edx1 = SSE2 | CMOV)
{
  fake_cpu c;
  c.leaves[0] = {1, 0x68747541, 0x444d4163, 0x69746e65};
  c.leaves[1] = {0, 0, 0, edx1};
  c.leaves[0x80000000] = {0x80000008, 0, 0, 0};
  c.leaves[0x80000005] = {0, 0, l1_kb << 24, 0};
  c.leaves[0x80000006] = {0, 0, l2_kb << 16, 0};
  return c;
}

// The code path of the options --sse2/--no-sse2 (+1/-1), --amd/--intel,
// --avx2/--no-avx2 and --avx512/--no-avx512 (0: not given).
int path_for(int sse2, int cmov, int avx2, int avx512, const cpu_probe &probe)
{
  path_choices given;
  given.given[PATH_OPTION_SSE2] = sse2;
  given.given[PATH_OPTION_CMOV] = cmov;
  given.given[PATH_OPTION_AVX2] = avx2;
  given.given[PATH_OPTION_AVX512] = avx512;
  return choose_code_path(given, probe).path;
}

struct CpuTest : testing::Test {
  // The real processor until a test plays one.
  cpu_probe probe = real_cpu_probe;
  void play(fake_cpu &c)
  {
    playing = &c;
    probe.cpuid = fake_cpuid;
  }
  void TearDown() override { playing = nullptr; }
  // An AMD processor with FMA, with or without AVX2 and AVX-512 IFMA, whose
  // system saves every vector state.
  fake_cpu vector_cpu;
  void play_vector_cpu(bool has_avx2, bool has_avx512)
  {
    vector_cpu = amd(64, 512);
    vector_cpu.leaves[0][0] = 7;
    vector_cpu.leaves[1][2] = FMA | OSXSAVE;
    vector_cpu.leaves[7] = {0, (has_avx2 ? AVX2 : 0) | (has_avx512 ? AVX512_ALL : 0), 0, 0};
    play(vector_cpu);
    played_xcr0 = ZMM_XCR0;
    probe.xgetbv = fake_xgetbv;
  }
  // A detection played with the leaf-1 ECX, leaf-7 EBX and XCR0 of each
  // case: its answer, and whether it asked XGETBV at all.
  struct feature_case {
    const char *name;
    uint32_t max_leaf, ecx1, ebx7;
    uint64_t xcr0;
    bool expected, asks_xgetbv;
  };
  template <size_t N>
  void check_detection(const feature_case (&cases)[N], bool (*detect)(const cpu_probe &))
  {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      fake_cpu cpu = intel({});
      cpu.leaves[0][0] = c.max_leaf;
      cpu.leaves[1][2] = c.ecx1;
      cpu.leaves[7] = {0, c.ebx7, 0, 0};
      play(cpu);
      played_xcr0 = c.xcr0;
      xgetbv_calls = 0;
      probe.xgetbv = fake_xgetbv;
      EXPECT_EQ(detect(probe), c.expected);
      EXPECT_EQ(xgetbv_calls > 0, c.asks_xgetbv);
    }
  }
  engine_settings sizes;  // what the last cache_line set
  std::string cache_line(uint32_t l1_option, uint32_t l2_option)
  {
    sizes = engine_settings{};
    sizes.verbose = 1;
    testing::internal::CaptureStdout();
    set_cache_sizes(sizes, l1_option, l2_option, probe);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(CpuTest, cache_sizes_from_played_processors)
{
  struct {
    const char *name;
    fake_cpu cpu;
    uint32_t l1_option, l2_option;
    const char *line;
  } cases[] = {
    // 0x2C in EAX byte 1 and 0x7D in EDX byte 0; EBX has bit 31 set, so its
    // 0x49 (4096 Kb L2) is not a descriptor.
    {"Intel descriptors", intel({0x00002C01, 0x80000049, 0, 0x0000007D}), 0, 0,
     "L1 data cache 32Kb (detected), L2 cache 2048Kb (detected).\n"},
    {"Intel later descriptor wins", intel({0x000C0A01, 0, 0x00007D43, 0}), 0, 0,
     "L1 data cache 16Kb (detected), L2 cache 2048Kb (detected).\n"},
    {"AMD extended leaves", amd(64, 512), 0, 0, "L1 data cache 64Kb (detected), L2 cache 512Kb (detected).\n"},
    {"implausible L2", amd(64, 16384), 0, 0, "L1 data cache 64Kb (detected), L2 cache 256Kb (default).\n"},
    {"implausible L1", amd(4, 512), 0, 0, "L1 data cache 16Kb (default), L2 cache 512Kb (detected).\n"},
    {"nothing reported", fake_cpu{}, 0, 0, "L1 data cache 16Kb (default), L2 cache 256Kb (default).\n"},
    {"-l 2000 rounds up, then is limited", amd(64, 512), 2000, 0,
     "L1 data cache 1024Kb (supplied), L2 cache 512Kb (detected).\n"},
    {"-l 24 and -L 1000 round up", amd(64, 512), 24, 1000,
     "L1 data cache 32Kb (supplied), L2 cache 1024Kb (supplied).\n"},
    {"options beyond 2^31", fake_cpu{}, 4000000000u, 4000000000u,
     "L1 data cache 1024Kb (supplied), L2 cache 8192Kb (supplied).\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    play(c.cpu);
    EXPECT_EQ(cache_line(c.l1_option, c.l2_option), c.line);
  }
}

TEST_F(CpuTest, intel_without_an_l2_descriptor_reads_the_extended_leaf)
{
  fake_cpu c = intel({0x00002C01, 0, 0, 0});
  c.leaves[0x80000000] = {0x80000008, 0, 0, 0};
  c.leaves[0x80000006] = {0, 0, 1024u << 16, 0};
  play(c);
  EXPECT_EQ(cache_line(0, 0), "L1 data cache 32Kb (detected), L2 cache 1024Kb (detected).\n");
  EXPECT_EQ(sizes.l1_cache_kb, 32u);
  EXPECT_EQ(sizes.l2_cache_kb, 1024u);
}

TEST_F(CpuTest, leaf_two_is_called_as_often_as_it_asks)
{
  // AL = 2: the second call's descriptors count as well.
  struct two_rounds {
    static uint32_t fn(uint32_t leaf, uint32_t regs[4])
    {
      static int round = 0;
      if (leaf != 2)
        return fake_cpuid(leaf, regs);
      regs[0] = 0x00000002;
      regs[1] = 0;
      regs[2] = 0;
      regs[3] = round++ == 0 ? 0x0000002C : 0x00000049;
      return regs[0];
    }
  };
  fake_cpu c = intel({});
  playing = &c;
  probe.cpuid = two_rounds::fn;
  EXPECT_EQ(cache_line(0, 0), "L1 data cache 32Kb (detected), L2 cache 4096Kb (detected).\n");
}

TEST_F(CpuTest, feature_and_vendor_flags)
{
  fake_cpu none;  // highest leaf 0: no features asked for
  none.leaves[1] = {0, 0, 0, SSE2 | CMOV};
  play(none);
  EXPECT_FALSE(has_sse2(probe));
  EXPECT_FALSE(has_cmov(probe));
  fake_cpu a = amd(64, 512, CMOV);
  play(a);
  EXPECT_FALSE(has_sse2(probe));
  EXPECT_TRUE(has_cmov(probe));
  EXPECT_TRUE(is_amd(probe));
  fake_cpu i = intel({}, SSE2);
  play(i);
  EXPECT_TRUE(has_sse2(probe));
  EXPECT_FALSE(has_cmov(probe));
  EXPECT_FALSE(is_amd(probe));
}

TEST_F(CpuTest, avx2_and_fma_need_the_instructions_and_the_saved_state)
{
  const feature_case cases[] = {
    {"all present", 7, FMA | OSXSAVE, AVX2, 0x7, true, true},
    {"among other feature bits", 0x16, FMA | OSXSAVE | 0x1000201, AVX2 | 0x109, 0xE7, true, true},
    {"highest leaf 6: leaf 7 is not asked", 6, FMA | OSXSAVE, AVX2, 0x7, false, false},
    {"no FMA", 7, OSXSAVE, AVX2, 0x7, false, false},
    {"no OSXSAVE: XGETBV would fault", 7, FMA, AVX2, 0x7, false, false},
    {"the OS saves no AVX state", 7, FMA | OSXSAVE, AVX2, 0x3, false, true},
    {"the OS saves no SSE state", 7, FMA | OSXSAVE, AVX2, 0x5, false, true},
    {"no AVX2", 7, FMA | OSXSAVE, 0, 0x7, false, true},
  };
  check_detection(cases, has_avx2_fma);
}

TEST_F(CpuTest, avx512_ifma_needs_every_instruction_set_and_the_zmm_state)
{
  const feature_case cases[] = {
    {"all present", 7, OSXSAVE, AVX512_ALL, ZMM_XCR0, true, true},
    {"among other feature bits", 0x1B, OSXSAVE | FMA | 0x201, AVX512_ALL | AVX2 | 0x40000109, 0x2E7, true, true},
    {"highest leaf 6: leaf 7 is not asked", 6, OSXSAVE, AVX512_ALL, ZMM_XCR0, false, false},
    {"no OSXSAVE: XGETBV would fault", 7, FMA, AVX512_ALL, ZMM_XCR0, false, false},
    {"no AVX512F", 7, OSXSAVE, AVX512_ALL & ~AVX512F, ZMM_XCR0, false, true},
    {"no AVX512DQ", 7, OSXSAVE, AVX512_ALL & ~AVX512DQ, ZMM_XCR0, false, true},
    {"no AVX512IFMA", 7, OSXSAVE, AVX512_ALL & ~AVX512IFMA, ZMM_XCR0, false, true},
    {"no AVX512VL", 7, OSXSAVE, AVX512_ALL & ~AVX512VL, ZMM_XCR0, false, true},
    {"the OS saves no opmask state", 7, OSXSAVE, AVX512_ALL, ZMM_XCR0 & ~0x20u, false, true},
    {"the OS saves no upper ZMM halves", 7, OSXSAVE, AVX512_ALL, ZMM_XCR0 & ~0x40u, false, true},
    {"the OS saves no ZMM16-31", 7, OSXSAVE, AVX512_ALL, ZMM_XCR0 & ~0x80u, false, true},
    {"the OS saves AVX state only", 7, OSXSAVE, AVX512_ALL, 0x7, false, true},
  };
  check_detection(cases, has_avx512_ifma);
}

// The SIMDe build's probe reports AVX-512 IFMA on every processor, since
// that build computes its AVX-512 path in portable code.
TEST_F(CpuTest, avx512_detection_agrees_with_the_compiler_runtime)
{
  __builtin_cpu_init();
#ifdef TERVIN_SIMDE
  EXPECT_TRUE(has_avx512_ifma(probe));
#else
  EXPECT_EQ(has_avx512_ifma(probe), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512ifma"));
#endif
}

TEST_F(CpuTest, avx2_detection_agrees_with_the_compiler_runtime)
{
  __builtin_cpu_init();
  EXPECT_EQ(has_avx2_fma(probe), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
}

TEST_F(CpuTest, this_machine_has_sse2)
{
  EXPECT_TRUE(has_sse2(probe));  // every x86-64 processor
  uint32_t regs[4];
  EXPECT_GE(real_cpu_probe.cpuid(0, regs), 1u);
}

TEST_F(CpuTest, code_path_rule)
{
  struct {
    int sse2, cmov;
    uint32_t edx1;
    bool amd_vendor;
    int path;
  } cases[] = {
    {0, 0, SSE2 | CMOV, false, CODE_PATH_SSE2},
    {0, 1, SSE2 | CMOV, true, CODE_PATH_SSE2},  // --amd on an SSE2 processor
    {0, -1, SSE2 | CMOV, false, CODE_PATH_SSE2},
    {1, -1, 0, false, CODE_PATH_SSE2},          // --sse2 wins without asking
    {-1, 1, SSE2 | CMOV, false, CODE_PATH_AMD}, // --no-sse2 --amd
    {-1, -1, SSE2 | CMOV, true, CODE_PATH_INTEL},
    {-1, 0, SSE2 | CMOV, true, CODE_PATH_AMD},  // --no-sse2 alone: detection
    {-1, 0, SSE2 | CMOV, false, CODE_PATH_INTEL},
    {0, 0, CMOV, true, CODE_PATH_AMD},
    {0, 0, 0, true, CODE_PATH_INTEL},
    {0, 0, CMOV, false, CODE_PATH_INTEL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "sse2_choice " << c.sse2 << " cmov_choice " << c.cmov << " edx " << c.edx1
                                    << (c.amd_vendor ? " AMD" : " Intel"));
    fake_cpu cpu = c.amd_vendor ? amd(64, 512, c.edx1) : intel({}, c.edx1);
    play(cpu);
    EXPECT_EQ(path_for(c.sse2, c.cmov, 0, 0, probe), c.path);
  }
}

// The AVX2 path replaces the SSE2 one by default and on --avx2, never after
// --no-avx2, an explicit --sse2 alone or --no-sse2, and only on a processor
// with AVX2 and FMA.
TEST_F(CpuTest, avx2_code_path_rule)
{
  struct {
    int sse2, cmov, avx2;
    bool has_avx2;
    int path;
  } cases[] = {
    {0, 0, 0, true, CODE_PATH_AVX2},
    {0, 1, 0, true, CODE_PATH_AVX2},   // --amd alone changes nothing
    {0, 0, 1, true, CODE_PATH_AVX2},
    {0, 0, -1, true, CODE_PATH_SSE2},  // --no-avx2
    {1, 0, 0, true, CODE_PATH_SSE2},   // --sse2 alone
    {1, 0, 1, true, CODE_PATH_AVX2},   // --sse2 --avx2
    {-1, 0, 1, true, CODE_PATH_AMD},   // --no-sse2 wins
    {-1, -1, 0, true, CODE_PATH_INTEL},
    {0, 0, 0, false, CODE_PATH_SSE2},
    {0, 0, 1, false, CODE_PATH_SSE2},  // --avx2 without the instructions
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "sse2 " << c.sse2 << " cmov " << c.cmov << " avx2 " << c.avx2
                                    << (c.has_avx2 ? " with" : " without") << " AVX2");
    fake_cpu cpu = amd(64, 512);
    cpu.leaves[0][0] = 7;
    cpu.leaves[1][2] = FMA | OSXSAVE;
    cpu.leaves[7] = {0, c.has_avx2 ? AVX2 : 0, 0, 0};
    play(cpu);
    played_xcr0 = 0x7;
    probe.xgetbv = fake_xgetbv;
    EXPECT_EQ(path_for(c.sse2, c.cmov, c.avx2, 0, probe), c.path);
  }
}

// The AVX-512 path replaces the SSE2 or AVX2 one by default and on
// --avx512, never after --no-avx512 or an explicit --sse2, --avx2 or
// --no-avx2 alone, nor after --no-sse2, and only with AVX-512 IFMA (without
// it the AVX2 rule stands).
TEST_F(CpuTest, avx512_code_path_rule)
{
  struct {
    int sse2, avx2, avx512;
    bool has_avx2, has_avx512;
    int path;
  } cases[] = {
    {0, 0, 0, true, true, CODE_PATH_AVX512},
    {0, 0, 1, true, true, CODE_PATH_AVX512},
    {0, 0, 0, false, true, CODE_PATH_AVX512},   // AVX-512 without AVX2 is still taken
    {0, 0, -1, true, true, CODE_PATH_AVX2},     // --no-avx512
    {0, 0, -1, false, true, CODE_PATH_SSE2},
    {0, 1, 0, true, true, CODE_PATH_AVX2},      // --avx2 alone
    {0, -1, 0, true, true, CODE_PATH_SSE2},     // --no-avx2 alone
    {1, 0, 0, true, true, CODE_PATH_SSE2},      // --sse2 alone
    {1, 0, 1, true, true, CODE_PATH_AVX512},    // --sse2 --avx512
    {0, 1, 1, true, true, CODE_PATH_AVX512},    // --avx2 --avx512
    {0, -1, 1, true, true, CODE_PATH_AVX512},   // --no-avx2 --avx512
    {-1, 0, 1, true, true, CODE_PATH_AMD},      // --no-sse2 wins
    {0, 0, 1, true, false, CODE_PATH_AVX2},     // --avx512 without the instructions
    {0, 0, 1, false, false, CODE_PATH_SSE2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "sse2 " << c.sse2 << " avx2 " << c.avx2 << " avx512 " << c.avx512
                                    << (c.has_avx2 ? " with" : " without") << " AVX2"
                                    << (c.has_avx512 ? " with" : " without") << " AVX-512 IFMA");
    play_vector_cpu(c.has_avx2, c.has_avx512);
    EXPECT_EQ(path_for(c.sse2, 0, c.avx2, c.avx512, probe), c.path);
  }
}

// An option that asks for a path the processor lacks is refused (main
// warns of it), unless the path taken replaces the one refused; an option
// that cannot apply (after --no-sse2) is not.
TEST_F(CpuTest, options_asking_for_a_missing_path_are_refused)
{
  struct {
    int sse2, avx2, avx512;
    bool has_avx2, has_avx512;
    std::vector<std::string> refused;
  } cases[] = {
    {0, 1, 0, false, false, {"avx2"}},
    {0, 0, 1, true, false, {"avx512"}},
    {0, 1, 1, false, false, {"avx2", "avx512"}},
    {0, 1, 1, false, true, {}},   // AVX-512 taken: it replaces AVX2
    {-1, 1, 1, false, false, {}}, // --no-sse2: neither could be taken
    {0, 1, 0, true, true, {}},
    {0, 0, 0, false, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "sse2 " << c.sse2 << " avx2 " << c.avx2 << " avx512 " << c.avx512
                                    << (c.has_avx2 ? " with" : " without") << " AVX2"
                                    << (c.has_avx512 ? " with" : " without") << " AVX-512 IFMA");
    play_vector_cpu(c.has_avx2, c.has_avx512);
    path_choices given;
    given.given[PATH_OPTION_SSE2] = c.sse2;
    given.given[PATH_OPTION_AVX2] = c.avx2;
    given.given[PATH_OPTION_AVX512] = c.avx512;
    uint32_t refused = choose_code_path(given, probe).refused;
    std::vector<std::string> words;
    for (uint32_t i = 0; i < builds().count; i++)
      if (refused & (1u << i))
        words.push_back(path_option_word(builds().rows[i].option));
    EXPECT_EQ(words, c.refused);
  }
}

TEST_F(CpuTest, forced_code_paths_do_not_ask_the_processor)
{
  fake_cpu cpu = amd(64, 512);
  play(cpu);
  for (auto [sse2, cmov] : {std::pair{-1, 1}, {-1, -1}, {1, 0}, {1, 1}}) {
    path_for(sse2, cmov, 0, 0, probe);
  }
  EXPECT_EQ(cpu.calls, 0);
}

}  // namespace
