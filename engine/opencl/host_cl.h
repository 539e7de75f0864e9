// The host's names for the types and the high product of mulmod.cl, so that
// the device arithmetic is compiled and tested as plain C++ as well.
#pragma once
#include <cstdint>

typedef uint32_t u32;
typedef uint64_t u64;
static inline u32 mulhi32(u32 a, u32 b) { return (u32)(((u64)a * b) >> 32); }

#include "engine/opencl/mulmod.cl"
