// The OpenCL device of a run: finding the platforms and devices, the one
// chosen by --opencl[=P:D] (the first GPU by default, else the first
// device), its context and queue, and building the search program for it.
// Every failure is returned as a run_error naming the device and the code.
#pragma once
#include <cstdint>

#include "engine/opencl_api.h"
#include "engine/opencl_settings.h"

struct opencl_device {
  opencl_api api;
  uint32_t platform_number = 0, device_number = 0;
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  char name[128] = "";
  uint32_t compute_units = 0;
  uint64_t local_memory = 0, global_memory = 0, max_allocation = 0;
  size_t max_group = 0;  // of the device
};

// Prints every platform and device with its numbers, name, compute units,
// local and global memory. False, with the error, when the library or the
// platforms cannot be had.
bool list_opencl_devices(const char *library, run_error &err);

// One device as a grid client's choice sees it: its platform's vendor and
// whether it is a GPU.
struct device_entry {
  const char *platform_vendor;
  bool gpu;
};
// The place in devs of the index-th GPU whose platform is of the client's
// maker ("NVIDIA"; "ATI" or "AMD"; "intel_gpu"; any other or "" takes any
// platform's), -1 when there is none.
int client_device_among(const device_entry *devs, uint32_t count, const char *maker, int32_t index);

// Loads the library, finds the device of the choice and makes its context
// and queue. False with the error in err (everything made is released).
bool open_opencl_device(opencl_device &d, const char *library, const opencl_choice &choice, run_error &err);
void close_opencl_device(opencl_device &d);

// Builds the program of `count` sources for the device and makes its kernel
// `kernel_name`. On a failed build *log receives the compiler's log
// (malloc'd; the caller frees it), else nullptr.
bool build_opencl_kernel(opencl_device &d, const char *const *sources, uint32_t count, const char *kernel_name,
                         cl_program &program, cl_kernel &kernel, char **log, run_error &err);

// Sets err to "OpenCL <what> failed on the device: <code name>." when
// code is not CL_SUCCESS; returns whether it was.
bool opencl_ok(cl_int code, const char *what, run_error &err);
