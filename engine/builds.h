// The table of builds: one row for every code path of this program, which
// says what the arithmetic policy does not: the name of the path, the build
// a range that reaches the policy's bound runs on instead, how the options
// and the processor come to it, and its engine (state and sieve entry).
// The engine's dispatch, the code-path rule of the run, the processor test,
// the status file and the -v lines all read it. A new code path is a policy
// (arith/arith.h), an instance file (engine/engine_NAME.cpp) and a row
// (builds.cpp); engine/README.md says how.
#pragma once
#include <cstdint>

#include "arith/arith.h"
#include "common/messages.h"
#include "engine/engine.h"

struct power_form;
struct opencl_engine;

// What a build needs of the processor; run/cpu_x86.cpp tests these bits.
enum cpu_feature : uint32_t {
  CPU_SSE2 = 1u << 0,
  CPU_CMOV = 1u << 1,
  CPU_AMD_VENDOR = 1u << 2,   // "AuthenticAMD"
  CPU_AVX2_FMA = 1u << 3,     // AVX2 and FMA, the OS saving the AVX state
  CPU_AVX512_IFMA = 1u << 4,  // AVX512F, DQ, VL and IFMA, the OS saving the ZMM state
};

// The options that choose among the code paths: each is given as --X (+1)
// or its opposite (-1), or not at all (0); the last one given counts.
enum path_option : int {
  PATH_OPTION_NONE = -1,
  PATH_OPTION_SSE2 = 0,  // --sse2, --no-sse2
  PATH_OPTION_CMOV,      // --amd, --intel
  PATH_OPTION_AVX2,      // --avx2, --no-avx2
  PATH_OPTION_AVX512,    // --avx512, --no-avx512
  PATH_OPTION_PORTABLE,  // --portable
  PATH_OPTION_COUNT
};
struct path_choices {
  int given[PATH_OPTION_COUNT] = {};
};
// The word of --X (the option that asks for a path).
const char *path_option_word(int option);

constexpr uint32_t path_bit(int code_path) { return 1u << code_path; }
constexpr uint32_t option_bit(int option) { return 1u << option; }

// The engine of one build over policy A, instantiated in the build's own
// source file (TERVIN_ENGINE_INSTANCE of engine_impl.h): its state, made on
// the build's first range and released with the run's engines, and its
// sieve entry.
struct build_engine {
  void *(*make)(run_error &err);  // nullptr when memory runs out, the error in err
  void (*release)(void *state);
  sieve_result (*sieve)(void *state, const sieve_job &job, const sieve_hooks &hooks, bool &sieve_reported);
  void (*add_work)(sieve_work &w, const void *state);
  bool (*ready)(const void *state);  // set up for the tables of its last range
#ifdef TERVIN_OPENCL
  // The range searched on the OpenCL device, this build preparing the
  // primes (engine/opencl_search.h).
  sieve_result (*device_sieve)(void *state, opencl_engine &device, const sieve_job &job, const sieve_hooks &hooks,
                               bool &sieve_reported);
#endif
};
template <class A>
void *make_build_state(run_error &err);
template <class A>
void release_build_state(void *state);
template <class A>
sieve_result sieve_on_build(void *state, const sieve_job &job, const sieve_hooks &hooks, bool &sieve_reported);
template <class A>
void add_build_work(sieve_work &w, const void *state);
template <class A>
bool build_ready(const void *state);
#ifdef TERVIN_OPENCL
template <class A>
sieve_result device_sieve_on_build(void *state, opencl_engine &device, const sieve_job &job, const sieve_hooks &hooks,
                                   bool &sieve_reported);
#endif

template <class A>
constexpr build_engine engine_of()
{
  return build_engine{make_build_state<A>, release_build_state<A>, sieve_on_build<A>, add_build_work<A>,
                      build_ready<A>
#ifdef TERVIN_OPENCL
                      ,
                      device_sieve_on_build<A>
#endif
  };
}

// What a row says beyond its policy; the rows of builds.cpp name these.
struct build_traits {
  // The code path's name: the status file's code_path, and "-v" says
  // "NAME code path".
  const char *path_name = nullptr;
  // The code path a range runs on when its last p reaches the policy's
  // modulus_limit (0: none; the run's range bound is below its limit).
  int wide_path = 0;
  // How a run comes to it: the rows are tried in table order, each taking
  // the place of the path chosen so far when that is one of `replaces`.
  // Its option's -1 refuses it; its +1 takes it at once when `forced`, and
  // otherwise asks the processor for `needs` as the default does. The
  // default is off after any option of `quiet_after` was given either way,
  // and for a row `named_only`, which its option alone takes. The option
  // counts only when `option_after_off`'s -1 was given too.
  uint32_t replaces = 0;
  int option = PATH_OPTION_NONE;
  int option_after_off = PATH_OPTION_NONE;
  bool forced = false;
  bool named_only = false;
  uint32_t quiet_after = 0;
  uint32_t needs = 0;
  // The features of `needs` as a warning names them when the option asked
  // for this build on a processor without them.
  const char *needs_text = nullptr;
};

struct build_row : build_traits {
  // From the policy.
  int code_path = 0;
  const char *name = nullptr;  // the prefix of its own methods, the name of its power routines
  uint64_t modulus_limit = 0;  // it takes every odd p below this
  const mulmod_method *(*methods)() = nullptr;  // its method table, in tie-breaking order
  uint32_t (*method_count)() = nullptr;
  uint32_t (*powers)(power_form *out) = nullptr;  // its power routines, own first (MAX_POWER_FORMS)
  build_engine engine{};
};

// The rows of this build, in the order the code-path rule tries them; the
// first is the build that every processor runs.
struct build_table {
  const build_row *rows;
  uint32_t count;
};
build_table builds();
constexpr uint32_t MAX_BUILDS = 16;  // room for every row, checked in builds.cpp

// The row of code_path; a code path this build does not have (0 among
// them) runs on the first row.
const build_row &build_for(int code_path);
uint32_t build_index(int code_path);  // its place in builds()

// The code path a range up to `last` runs on: `path`, or the wide path of
// its row while last reaches the row's modulus limit.
int range_code_path(int path, uint64_t last);

// The code-path rule: the path the options and the processor choose, and
// the rows whose option asked for them on a processor that lacks what they
// need (bits 1 << index in builds()), unless the path chosen replaces them.
struct code_path_choice {
  int path = 0;
  uint32_t refused = 0;
};
// has(needs, ctx): whether the processor has every feature of `needs`;
// asked only where an option does not decide.
code_path_choice choose_build(const path_choices &given, bool (*has)(uint32_t needs, void *ctx), void *ctx);
