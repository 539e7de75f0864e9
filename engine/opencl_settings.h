// What the command line asks of the device search, carried in the sieve job:
// whether to search on an OpenCL device, which one, and the sizes forced
// instead of timed. Free of OpenCL's headers, so the run control can hold it.
#pragma once
#include <cstdint>

// The library name of the OpenCL ICD loader.
constexpr const char *OPENCL_LIBRARY = "libOpenCL.so.1";

// --opencl=P:D names platform P, device D (both from 0); plain --opencl
// takes the first GPU of any platform, else the first device.
struct opencl_choice {
  bool numbered = false;
  uint32_t platform = 0, device = 0;
  // The GPU a grid client gives the task: the index-th GPU of the platforms
  // of its maker (a client's name, "NVIDIA", "ATI", "intel_gpu"; "" for any
  // maker). -1: none given.
  int32_t client_index = -1;
  char client_maker[64] = "";
};

// Parses "P:D" into c; false when the text is not two numbers so joined.
bool parse_opencl_choice(const char *text, opencl_choice &c);

struct opencl_settings {
  bool enabled = false;
  opencl_choice choice;
  uint32_t batch = 0, group = 0;  // --opencl-batch, --opencl-group; 0: timed at start-up
  int32_t client_device = -1;     // --device N, which a grid client adds for a GPU task
  const char *library = OPENCL_LIBRARY;
};
