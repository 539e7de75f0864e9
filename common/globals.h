// Constants of the program.
#pragma once
#include <cstdint>

constexpr int CODE_PATH_INTEL = 1;  // generic build
constexpr int CODE_PATH_SSE2 = 2;
constexpr int CODE_PATH_AMD = 3;    // generic build using conditional moves
constexpr int CODE_PATH_AVX2 = 4;   // double-precision FMA build, p < 2^52
constexpr int CODE_PATH_AVX512 = 5;   // AVX-512 IFMA build, p < 2^52
constexpr int CODE_PATH_AVX512W = 6;  // its wide form, p < 2^62 (chosen per range)
constexpr int CODE_PATH_AVX2W = 7;    // exact four-lane AVX2 build, p < 2^62 (chosen per range)
constexpr int CODE_PATH_PORTABLE = 8;  // exact integer build of every processor

constexpr uint32_t BASE = 5;        // the base b of every k*b^n+c
constexpr const char *PROGRAM_NAME = "tervin";
constexpr const char *PROGRAM_VERSION = "1.8.3";
constexpr const char *PROGRAM_NAME_VERSION = "tervin 1.8.3";

