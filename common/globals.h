// Run state shared by every subsystem: the range, the counters, the settings
// filled in by the command line and the names of the per-process files.
// Each is a single global set before the sieve starts unless noted.
#pragma once
#include <cstdint>

constexpr int CODE_PATH_INTEL = 1;  // generic build
constexpr int CODE_PATH_SSE2 = 2;
constexpr int CODE_PATH_AMD = 3;    // generic build using conditional moves
constexpr int CODE_PATH_AVX2 = 4;   // double-precision FMA build, p < 2^50
constexpr int CODE_PATH_AVX512 = 5;   // AVX-512 IFMA build, p < 2^52
constexpr int CODE_PATH_AVX512W = 6;  // its wide form, p < 2^62 (chosen per range)

constexpr uint32_t BASE = 5;        // the base b of every k*b^n+c
constexpr const char *PROGRAM_NAME = "tervin";
constexpr const char *PROGRAM_VERSION = "1.8.3";
constexpr const char *PROGRAM_NAME_VERSION = "tervin 1.8.3";

extern uint64_t pmin, pmax;         // current range; pmin moves on a resume
extern uint64_t sieve_start;        // start of the range before any resume
extern uint32_t term_count;         // terms read from the sieve file
extern uint32_t factor_count;       // new factors found in this range

extern uint32_t save_interval;      // checkpoint interval, seconds (300)
extern uint32_t hashtable_size;     // forced hashtable bytes, 0 = automatic
extern uint32_t l1_cache_kb, l2_cache_kb;  // 16, 256 until detected
extern uint32_t subseq_Q;           // forced Q (0 = automatic), then the chosen Q

extern const char *baby_method_name, *giant_method_name, *ladder_method_name;
extern const char *factors_file_name, *duplicates_file_name;
extern int factors_file_given;
extern const char *checkpoint_file_name, *log_file_name, *work_file_name;

extern int quiet, verbose;
extern int code_path;               // 0 until chosen
extern int sse2_choice, cmov_choice, avx2_choice, avx512_choice;  // +1 / -1 from the options, 0 if not given
extern uint32_t thread_count;       // worker threads of the search (1: the main thread alone)
extern long affinity_cpu;           // -A: first CPU to pin to, -1 when not given
