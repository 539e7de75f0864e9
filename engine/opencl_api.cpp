// Loading the OpenCL ICD loader with dlopen, and the names of its error
// codes for the messages.
#include "engine/opencl_api.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

// F is deduced from the struct member passed in, so the cast of dlsym's untyped address always
// takes that member's signature. Nothing ties the symbol string to the member: a wrong pairing
// still compiles and would call one function through another's type.
template <class F>
bool resolve(void *library, F &fn, const char *symbol, run_error &err)
{
  fn = (F)dlsym(library, symbol);
  if (fn == nullptr)
    set_error(err, "The OpenCL library has no %s.", symbol);
  return fn != nullptr;
}

}  // namespace

bool load_opencl_api(opencl_api &api, const char *name, run_error &err)
{
  // Every pointer starts null, so a table used before keeps no old entry points when a later step
  // fails.
  api = opencl_api{};
  // RTLD_NOW binds the library's undefined functions here, so an unmet dependency fails this call
  // and not some later OpenCL call in mid-run. RTLD_LOCAL keeps its symbols out of the lookups of
  // libraries loaded afterwards.
  api.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (api.library == nullptr) {
    // dlerror may return null, which %s must not be given; the message then shows the library name
    // instead.
    const char *why = dlerror();
    set_error(err, "No OpenCL library (%s): install an OpenCL driver and the ICD loader (ocl-icd-libopencl1).",
              why ? why : name);
    return false;
  }
  void *l = api.library;
  // The && chain stops at the first missing symbol, so err names that one and the members after it
  // stay null. A new entry point needs its member in opencl_api and a link in this chain.
  bool ok = resolve(l, api.GetPlatformIDs, "clGetPlatformIDs", err) &&
            resolve(l, api.GetPlatformInfo, "clGetPlatformInfo", err) &&
            resolve(l, api.GetDeviceIDs, "clGetDeviceIDs", err) &&
            resolve(l, api.GetDeviceInfo, "clGetDeviceInfo", err) &&
            resolve(l, api.CreateContext, "clCreateContext", err) &&
            resolve(l, api.ReleaseContext, "clReleaseContext", err) &&
            resolve(l, api.CreateCommandQueue, "clCreateCommandQueue", err) &&
            resolve(l, api.ReleaseCommandQueue, "clReleaseCommandQueue", err) &&
            resolve(l, api.CreateProgramWithSource, "clCreateProgramWithSource", err) &&
            resolve(l, api.BuildProgram, "clBuildProgram", err) &&
            resolve(l, api.GetProgramBuildInfo, "clGetProgramBuildInfo", err) &&
            resolve(l, api.ReleaseProgram, "clReleaseProgram", err) &&
            resolve(l, api.CreateKernel, "clCreateKernel", err) &&
            resolve(l, api.ReleaseKernel, "clReleaseKernel", err) &&
            resolve(l, api.SetKernelArg, "clSetKernelArg", err) &&
            resolve(l, api.GetKernelWorkGroupInfo, "clGetKernelWorkGroupInfo", err) &&
            resolve(l, api.CreateBuffer, "clCreateBuffer", err) &&
            resolve(l, api.ReleaseMemObject, "clReleaseMemObject", err) &&
            resolve(l, api.EnqueueWriteBuffer, "clEnqueueWriteBuffer", err) &&
            resolve(l, api.EnqueueReadBuffer, "clEnqueueReadBuffer", err) &&
            resolve(l, api.EnqueueNDRangeKernel, "clEnqueueNDRangeKernel", err) &&
            resolve(l, api.Flush, "clFlush", err) && resolve(l, api.Finish, "clFinish", err) &&
            resolve(l, api.WaitForEvents, "clWaitForEvents", err) &&
            resolve(l, api.ReleaseEvent, "clReleaseEvent", err);
  // Clears the entry points found before the missing one, so a failed load leaves no half-filled
  // table.
  if (!ok)
    unload_opencl_api(api);
  return ok;
}

// The library stays loaded: the loader and the drivers it loads keep
// threads and state of their own for the process, which an unload would
// leave pointing into unmapped code.
void unload_opencl_api(opencl_api &api) { api = opencl_api{}; }

// The result is either a string literal or the caller's buffer, so it must not outlive that
// buffer. Taking the array by reference keeps sizeof at 32 instead of a pointer's size.
const char *opencl_error_name(cl_int code, char (&buffer)[32])
{
  static const struct {
    cl_int code;
    const char *name;
  } names[] = {
      {CL_DEVICE_NOT_FOUND, "CL_DEVICE_NOT_FOUND"},
      {CL_DEVICE_NOT_AVAILABLE, "CL_DEVICE_NOT_AVAILABLE"},
      {CL_COMPILER_NOT_AVAILABLE, "CL_COMPILER_NOT_AVAILABLE"},
      {CL_MEM_OBJECT_ALLOCATION_FAILURE, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
      {CL_OUT_OF_RESOURCES, "CL_OUT_OF_RESOURCES"},
      {CL_OUT_OF_HOST_MEMORY, "CL_OUT_OF_HOST_MEMORY"},
      {CL_BUILD_PROGRAM_FAILURE, "CL_BUILD_PROGRAM_FAILURE"},
      {CL_INVALID_VALUE, "CL_INVALID_VALUE"},
      {CL_INVALID_PLATFORM, "CL_INVALID_PLATFORM"},
      {CL_INVALID_DEVICE, "CL_INVALID_DEVICE"},
      {CL_INVALID_CONTEXT, "CL_INVALID_CONTEXT"},
      {CL_INVALID_COMMAND_QUEUE, "CL_INVALID_COMMAND_QUEUE"},
      {CL_INVALID_MEM_OBJECT, "CL_INVALID_MEM_OBJECT"},
      {CL_INVALID_BUILD_OPTIONS, "CL_INVALID_BUILD_OPTIONS"},
      {CL_INVALID_PROGRAM_EXECUTABLE, "CL_INVALID_PROGRAM_EXECUTABLE"},
      {CL_INVALID_KERNEL_NAME, "CL_INVALID_KERNEL_NAME"},
      {CL_INVALID_KERNEL_ARGS, "CL_INVALID_KERNEL_ARGS"},
      {CL_INVALID_WORK_GROUP_SIZE, "CL_INVALID_WORK_GROUP_SIZE"},
      {CL_INVALID_BUFFER_SIZE, "CL_INVALID_BUFFER_SIZE"},
      {CL_INVALID_EVENT, "CL_INVALID_EVENT"},
      {CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
      {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
  };
  for (const auto &n : names)
    if (n.code == code)
      return n.name;
  // A code outside the table, CL_SUCCESS included, is printed as its number: 0 gives "error 0".
  // The longest text, "error -2147483648", takes 18 bytes with its terminator, so it is never cut.
  snprintf(buffer, sizeof buffer, "error %d", (int)code);
  return buffer;
}
