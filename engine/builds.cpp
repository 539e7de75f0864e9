// The rows of the table of builds, and the rules that read them: the code
// path of a range, and the code path the options and the processor choose.
#include "engine/builds.h"

#include "engine/method_timing.h"

namespace {

template <class A>
constexpr build_row row_of(const build_traits &traits)
{
  build_row r;
  static_cast<build_traits &>(r) = traits;
  r.code_path = A::code_path;
  r.name = A::name;
  r.modulus_limit = A::modulus_limit;
  r.methods = A::methods;
  r.method_count = A::method_count;
  r.powers = power_candidates<A>;
  r.engine = engine_of<A>();
  return r;
}

// In the order the code-path rule tries them. On x86-64 the x87 builds are
// the base: every x86-64 processor runs the generic one; --no-sse2 leaves
// the choice between it and the AMD one (CMOV) to --amd and --intel, or else
// to the processor. SSE2 (every x86-64 processor) is the default, and
// --sse2 takes it without asking. AVX2 replaces it by default, unless
// --sse2 or --no-sse2 was given, and on --avx2; AVX-512 replaces either by
// default, unless --sse2 or --avx2 was given either way, and on --avx512;
// both only on a processor that has them. A range that reaches 2^52 runs on
// the wide AVX2 build instead of the AVX2 one, or on the wide AVX-512 build
// instead of the narrow one. The exact integer arithmetic is
// taken on --portable only, in place of any of them; without the x86
// arithmetic it is the one build, whatever the options say.
constexpr build_row ROWS[] = {
#ifdef TERVIN_X86
    row_of<gen_arith>({.path_name = "Intel"}),
    row_of<sse2_arith>({.path_name = "SSE2",
                        .replaces = path_bit(CODE_PATH_INTEL),
                        .option = PATH_OPTION_SSE2,
                        .forced = true,
                        .needs = CPU_SSE2}),
    row_of<amd_arith>({.path_name = "AMD",
                       .replaces = path_bit(CODE_PATH_INTEL),
                       .option = PATH_OPTION_CMOV,
                       .option_after_off = PATH_OPTION_SSE2,
                       .forced = true,
                       .needs = CPU_CMOV | CPU_AMD_VENDOR}),
    row_of<avx2_arith>({.path_name = "AVX2",
                        .wide_path = CODE_PATH_AVX2W,
                        .replaces = path_bit(CODE_PATH_SSE2),
                        .option = PATH_OPTION_AVX2,
                        .quiet_after = option_bit(PATH_OPTION_SSE2),
                        .needs = CPU_AVX2_FMA,
                        .needs_text = "AVX2 and FMA"}),
    row_of<avx512_arith>({.path_name = "AVX-512",
                          .wide_path = CODE_PATH_AVX512W,
                          .replaces = path_bit(CODE_PATH_SSE2) | path_bit(CODE_PATH_AVX2),
                          .option = PATH_OPTION_AVX512,
                          .quiet_after = option_bit(PATH_OPTION_SSE2) | option_bit(PATH_OPTION_AVX2),
                          .needs = CPU_AVX512_IFMA,
                          .needs_text = "AVX-512 IFMA"}),
    // Taken by the ranges of the one above only.
    row_of<avx512w_arith>({.path_name = "AVX-512", .needs = CPU_AVX512_IFMA}),
    // Taken by the ranges of the AVX2 row only.
    row_of<avx2w_arith>({.path_name = "AVX2", .needs = CPU_AVX2_FMA}),
    row_of<port_arith>({.path_name = "Portable",
                        .replaces = ~0u,
                        .option = PATH_OPTION_PORTABLE,
                        .forced = true,
                        .named_only = true}),
#else
    row_of<port_arith>({.path_name = "Portable"}),
#endif
};
constexpr uint32_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];
static_assert(ROW_COUNT <= MAX_BUILDS);

// Every wide path is a row of its own that serves more than the row it
// stands in for, so the range rule ends.
constexpr bool wide_paths_widen()
{
  for (const build_row &r : ROWS) {
    if (r.wide_path == 0)
      continue;
    bool found = false;
    for (const build_row &w : ROWS)
      if (w.code_path == r.wide_path)
        found = w.modulus_limit > r.modulus_limit;
    if (!found)
      return false;
  }
  return true;
}
static_assert(wide_paths_widen());

constexpr const char *OPTION_WORDS[PATH_OPTION_COUNT] = {"sse2", "amd", "avx2", "avx512", "portable"};

}  // namespace

const char *path_option_word(int option) { return option >= 0 && option < PATH_OPTION_COUNT ? OPTION_WORDS[option] : ""; }

build_table builds() { return build_table{ROWS, ROW_COUNT}; }

uint32_t build_index(int code_path)
{
  for (uint32_t i = 0; i < ROW_COUNT; i++)
    if (ROWS[i].code_path == code_path)
      return i;
  return 0;
}

const build_row &build_for(int code_path) { return ROWS[build_index(code_path)]; }

int range_code_path(int path, uint64_t last)
{
  const build_row *r = &build_for(path);
  while (r->wide_path != 0 && last >= r->modulus_limit)
    r = &build_for(r->wide_path);
  return r->code_path;
}

code_path_choice choose_build(const path_choices &given, bool (*has)(uint32_t needs, void *ctx), void *ctx)
{
  code_path_choice c;
  c.path = ROWS[0].code_path;
  uint32_t asked = 0;  // rows whose option asked for them in vain
  for (uint32_t i = 1; i < ROW_COUNT; i++) {
    const build_row &r = ROWS[i];
    if ((r.replaces & path_bit(c.path)) == 0)
      continue;
    int choice = r.option == PATH_OPTION_NONE ? 0 : given.given[r.option];
    if (r.option_after_off != PATH_OPTION_NONE && given.given[r.option_after_off] != -1)
      choice = 0;
    if (choice < 0)
      continue;
    if (choice > 0 && r.forced) {
      c.path = r.code_path;
      continue;
    }
    bool quiet = false;
    for (int o = 0; o < PATH_OPTION_COUNT; o++)
      quiet |= (r.quiet_after & option_bit(o)) != 0 && given.given[o] != 0;
    if (choice == 0 && (quiet || r.named_only))
      continue;
    if (has(r.needs, ctx))
      c.path = r.code_path;
    else if (choice > 0)
      asked |= 1u << i;
  }
  // A path that replaces a refused one (taken on its own option) leaves
  // nothing to warn of.
  const build_row &chosen = build_for(c.path);
  for (uint32_t i = 0; i < ROW_COUNT; i++)
    if ((asked & (1u << i)) != 0 && (chosen.replaces & path_bit(ROWS[i].code_path)) == 0)
      c.refused |= 1u << i;
  return c;
}
