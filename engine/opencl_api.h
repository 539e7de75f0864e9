// The OpenCL library, loaded when a run asks for a device: the program links
// no OpenCL library, so it starts on machines without one, and a missing
// library is an error of the run that asked for it like any other.
#pragma once
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "common/messages.h"
#include "engine/opencl_settings.h"

// The entry points the device search uses. Tests replace single ones to
// make a call fail part way through a run.
struct opencl_api {
  void *library = nullptr;
  cl_int (*GetPlatformIDs)(cl_uint, cl_platform_id *, cl_uint *) = nullptr;
  cl_int (*GetPlatformInfo)(cl_platform_id, cl_platform_info, size_t, void *, size_t *) = nullptr;
  cl_int (*GetDeviceIDs)(cl_platform_id, cl_device_type, cl_uint, cl_device_id *, cl_uint *) = nullptr;
  cl_int (*GetDeviceInfo)(cl_device_id, cl_device_info, size_t, void *, size_t *) = nullptr;
  cl_context (*CreateContext)(const cl_context_properties *, cl_uint, const cl_device_id *,
                              void (*)(const char *, const void *, size_t, void *), void *, cl_int *) = nullptr;
  cl_int (*ReleaseContext)(cl_context) = nullptr;
  cl_command_queue (*CreateCommandQueue)(cl_context, cl_device_id, cl_command_queue_properties, cl_int *) = nullptr;
  cl_int (*ReleaseCommandQueue)(cl_command_queue) = nullptr;
  cl_program (*CreateProgramWithSource)(cl_context, cl_uint, const char **, const size_t *, cl_int *) = nullptr;
  cl_int (*BuildProgram)(cl_program, cl_uint, const cl_device_id *, const char *,
                         void (*)(cl_program, void *), void *) = nullptr;
  cl_int (*GetProgramBuildInfo)(cl_program, cl_device_id, cl_program_build_info, size_t, void *, size_t *) = nullptr;
  cl_int (*ReleaseProgram)(cl_program) = nullptr;
  cl_kernel (*CreateKernel)(cl_program, const char *, cl_int *) = nullptr;
  cl_int (*ReleaseKernel)(cl_kernel) = nullptr;
  cl_int (*SetKernelArg)(cl_kernel, cl_uint, size_t, const void *) = nullptr;
  cl_int (*GetKernelWorkGroupInfo)(cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void *,
                                   size_t *) = nullptr;
  cl_mem (*CreateBuffer)(cl_context, cl_mem_flags, size_t, void *, cl_int *) = nullptr;
  cl_int (*ReleaseMemObject)(cl_mem) = nullptr;
  cl_int (*EnqueueWriteBuffer)(cl_command_queue, cl_mem, cl_bool, size_t, size_t, const void *, cl_uint,
                               const cl_event *, cl_event *) = nullptr;
  cl_int (*EnqueueReadBuffer)(cl_command_queue, cl_mem, cl_bool, size_t, size_t, void *, cl_uint,
                              const cl_event *, cl_event *) = nullptr;
  cl_int (*EnqueueNDRangeKernel)(cl_command_queue, cl_kernel, cl_uint, const size_t *, const size_t *,
                                 const size_t *, cl_uint, const cl_event *, cl_event *) = nullptr;
  cl_int (*Flush)(cl_command_queue) = nullptr;
  cl_int (*Finish)(cl_command_queue) = nullptr;
  cl_int (*WaitForEvents)(cl_uint, const cl_event *) = nullptr;
  cl_int (*ReleaseEvent)(cl_event) = nullptr;
};

// Loads the library `name` and every entry point. False, with the error in
// err, when the library or one of them is missing.
bool load_opencl_api(opencl_api &api, const char *name, run_error &err);
// Forgets the entry points; the library itself stays loaded (see the .cpp).
void unload_opencl_api(opencl_api &api);

// The name of an OpenCL error code ("CL_OUT_OF_RESOURCES"), or "error N".
const char *opencl_error_name(cl_int code, char (&buffer)[32]);
