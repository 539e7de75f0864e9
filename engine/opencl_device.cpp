// Platforms and devices through the loaded OpenCL library: listing them,
// choosing one, its context and queue, and building a program with the
// compiler's log kept for the message when the build fails.
#include "engine/opencl_device.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// These size the fixed id arrays on the stack, and they are also the exclusive upper bounds for
// typed numbers: parse_opencl_choice takes 15:63 but refuses 16:0 and 0:64.
enum { PLATFORMS_MAX = 16, DEVICES_MAX = 64 };

// Fills ids, which must have room for PLATFORMS_MAX entries, and sets n to the number of them that
// may be read. Having no platform at all counts as a failure, so after true the callers can rely
// on n being at least 1.
bool platforms_of(const opencl_api &api, cl_platform_id *ids, cl_uint &n, run_error &err)
{
  // Zeroed first, since a failing query need not write the count.
  n = 0;
  cl_int rc = api.GetPlatformIDs(PLATFORMS_MAX, ids, &n);
  // The absence of a driver shows up in two ways, as the loader's own error code or as success
  // with a count of zero; both get the same message.
  if (rc == -1001 || (rc == CL_SUCCESS && n == 0)) {  // CL_PLATFORM_NOT_FOUND_KHR
    set_error(err, "No OpenCL platform: no OpenCL driver is installed (for a processor: pocl-opencl-icd).");
    return false;
  }
  // The query returns how many platforms exist, not how many it stored, so the count can be larger
  // than the array.
  if (n > PLATFORMS_MAX)
    n = PLATFORMS_MAX;
  return opencl_ok(rc, "platform query", err);
}

// The devices of a platform, none when it has none.
cl_uint devices_of(const opencl_api &api, cl_platform_id platform, cl_device_type type, cl_device_id *ids)
{
  // A platform without devices answers with an error code rather than a zero count, so any failure
  // is treated as an empty list and the caller's loop simply does not run.
  cl_uint n = 0;
  if (api.GetDeviceIDs(platform, type, DEVICES_MAX, ids, &n) != CL_SUCCESS)
    return 0;
  // As with platforms, n is the number available; entries past DEVICES_MAX were never stored in
  // ids.
  return n < (cl_uint)DEVICES_MAX ? n : (cl_uint)DEVICES_MAX;
}

// Fills only the descriptive fields of d; the handles and the platform and device numbers stay as
// they were. The return codes are not looked at: the numbers go through zeroed locals, so a query
// that writes nothing leaves a zero limit in d.
void describe(const opencl_api &api, cl_device_id id, opencl_device &d)
{
  cl_uint units = 0;
  cl_ulong local = 0, global = 0, alloc = 0;
  size_t group = 0;
  api.GetDeviceInfo(id, CL_DEVICE_NAME, sizeof d.name - 1, d.name, nullptr);
  d.name[sizeof d.name - 1] = '\0';
  api.GetDeviceInfo(id, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr);
  api.GetDeviceInfo(id, CL_DEVICE_LOCAL_MEM_SIZE, sizeof local, &local, nullptr);
  api.GetDeviceInfo(id, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof global, &global, nullptr);
  api.GetDeviceInfo(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof alloc, &alloc, nullptr);
  api.GetDeviceInfo(id, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
  d.compute_units = units;
  d.local_memory = local;
  d.global_memory = global;
  d.max_allocation = alloc;
  d.max_group = group;
}

}  // namespace

// err is written only for a failing code, so a message already in it is kept when a later call
// succeeds.
bool opencl_ok(cl_int code, const char *what, run_error &err)
{
  if (code == CL_SUCCESS)
    return true;
  char buffer[32];
  set_error(err, "OpenCL %s failed on the device: %s.", what, opencl_error_name(code, buffer));
  return false;
}

// Parses "P:D" strictly, and writes to c only once the whole text has been accepted. For "1:0" the
// first strtoul stops at the colon with p = 1, the second at the terminator with dv = 0.
bool parse_opencl_choice(const char *text, opencl_choice &c)
{
  char *end = nullptr;
  // strtoul would itself accept leading blanks and a sign, so a digit is demanded before each of
  // the two numbers.
  if (text[0] < '0' || text[0] > '9')
    return false;
  unsigned long p = strtoul(text, &end, 10);
  if (*end != ':' || end[1] < '0' || end[1] > '9')
    return false;
  unsigned long dv = strtoul(end + 1, &end, 10);
  // The range test also catches numbers too long for the type, because strtoul returns ULONG_MAX
  // for them; after it the casts to 32 bits lose nothing.
  if (*end != '\0' || p >= PLATFORMS_MAX || dv >= DEVICES_MAX)
    return false;
  c.numbered = true;
  c.platform = (uint32_t)p;
  c.device = (uint32_t)dv;
  return true;
}

namespace {

// Finds word anywhere in text, ignoring case, also inside a longer word: "ati" would be found in
// "Corporation". Very short names therefore make poor search words here.
bool contains_word(const char *text, const char *word)
{
  for (const char *t = text; *t != '\0'; t++)
    if (strncasecmp(t, word, strlen(word)) == 0)
      return true;
  return false;
}

// Whether a platform's vendor is the client's maker.
bool of_maker(const char *vendor, const char *maker)
{
  if (strcasecmp(maker, "NVIDIA") == 0)
    return contains_word(vendor, "NVIDIA");
  if (strcasecmp(maker, "ATI") == 0 || strcasecmp(maker, "AMD") == 0)
    return contains_word(vendor, "Advanced Micro Devices") || contains_word(vendor, "AMD");
  if (strcasecmp(maker, "intel_gpu") == 0)
    return contains_word(vendor, "Intel");
  // An empty or unknown maker places no restriction on the platform.
  return true;
}

}  // namespace

// The index counts matching GPUs only, while the result is a place in the whole of devs. With a
// processor followed by two matching GPUs, index 1 returns 2. A negative index matches nothing and
// gives -1.
int client_device_among(const device_entry *devs, uint32_t count, const char *maker, int32_t index)
{
  int32_t seen = 0;
  // The order of the tests matters: seen advances only for entries that have passed both the GPU
  // and the maker test.
  for (uint32_t i = 0; i < count; i++)
    if (devs[i].gpu && of_maker(devs[i].platform_vendor, maker) && seen++ == index)
      return (int)i;
  return -1;
}

bool list_opencl_devices(const char *library, run_error &err)
{
  opencl_api api;
  if (!load_opencl_api(api, library, err))
    return false;
  cl_platform_id platforms[PLATFORMS_MAX];
  cl_uint np = 0;
  bool ok = platforms_of(api, platforms, np, err);
  // When the platform query failed, ok skips the loop, and control still reaches the unloading of
  // the library below.
  for (cl_uint i = 0; ok && i < np; i++) {
    // The initializer zeroes the whole array and the query may fill all but its last byte, so the
    // name stays terminated.
    char pname[128] = "";
    api.GetPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof pname - 1, pname, nullptr);
    printf("Platform %u: %s\n", i, pname);
    cl_device_id ids[DEVICES_MAX];
    cl_uint nd = devices_of(api, platforms[i], CL_DEVICE_TYPE_ALL, ids);
    for (cl_uint j = 0; j < nd; j++) {
      opencl_device d;
      describe(api, ids[j], d);
      cl_device_type type = 0;
      api.GetDeviceInfo(ids[j], CL_DEVICE_TYPE, sizeof type, &type, nullptr);
      printf("  --opencl=%u:%u  %s (%s), %u compute units, %" PRIu64 " Kb local memory, %" PRIu64
             " Mb global memory\n",
             i, j, d.name, (type & CL_DEVICE_TYPE_GPU) ? "GPU" : (type & CL_DEVICE_TYPE_CPU) ? "processor" : "other",
             d.compute_units, d.local_memory / 1024, d.global_memory >> 20);
    }
    if (nd == 0)
      printf("  no devices\n");
  }
  unload_opencl_api(api);
  return ok;
}

// The numbers a platform or device may have: "none", "only device 0" or
// "devices 0 to N-1".
static void numbers_there(char *text, size_t size, const char *noun, cl_uint count)
{
  // Zero needs its own case, because count - 1 would wrap to the largest unsigned value.
  if (count == 0)
    snprintf(text, size, "none");
  else if (count == 1)
    snprintf(text, size, "only %s 0", noun);
  else
    snprintf(text, size, "%ss 0 to %u", noun, count - 1);
}

// Picks the device in one of three ways: by the client's index, by explicit numbers, or by
// default. Each way must set platform_number, device_number and device together before found
// becomes true, as the steps after the choice read all three. Once the library is loaded, every
// failure goes through close_opencl_device, so the caller has nothing to release.
bool open_opencl_device(opencl_device &d, const char *library, const opencl_choice &choice, run_error &err)
{
  if (!load_opencl_api(d.api, library, err))
    return false;
  const opencl_api &api = d.api;
  cl_platform_id platforms[PLATFORMS_MAX];
  cl_uint np = 0;
  if (!platforms_of(api, platforms, np, err)) {
    close_opencl_device(d);
    return false;
  }
  cl_device_id ids[DEVICES_MAX];
  bool found = false;
  // Explicit numbers win over the client's index when both are given.
  if (choice.client_index >= 0 && !choice.numbered) {
    // Every device of every platform, in order, for the client's choice.
    enum { ALL_MAX = 128 };
    // entries holds pointers into vendors, so that array must live as long as the search over
    // entries; where turns a place in the flat list back into its platform and device numbers.
    device_entry entries[ALL_MAX];
    uint32_t where[ALL_MAX][2];
    char vendors[PLATFORMS_MAX][128];
    uint32_t n = 0;
    for (cl_uint i = 0; i < np; i++) {
      vendors[i][0] = '\0';
      api.GetPlatformInfo(platforms[i], CL_PLATFORM_VENDOR, sizeof vendors[i] - 1, vendors[i], nullptr);
      vendors[i][sizeof vendors[i] - 1] = '\0';
      cl_uint nd = devices_of(api, platforms[i], CL_DEVICE_TYPE_ALL, ids);
      for (cl_uint j = 0; j < nd && n < ALL_MAX; j++, n++) {
        // If the type query writes nothing, the zero makes the device count as not a GPU.
        cl_device_type type = 0;
        api.GetDeviceInfo(ids[j], CL_DEVICE_TYPE, sizeof type, &type, nullptr);
        entries[n] = device_entry{vendors[i], (type & CL_DEVICE_TYPE_GPU) != 0};
        where[n][0] = i;
        where[n][1] = j;
      }
    }
    int k = client_device_among(entries, n, choice.client_maker, choice.client_index);
    if (k < 0) {
      set_error(err, "The client's GPU (%s, device %d) is not among this machine's OpenCL devices (see --list-devices).",
                choice.client_maker[0] ? choice.client_maker : "any maker", (int)choice.client_index);
    } else {
      d.platform_number = where[k][0];
      d.device_number = where[k][1];
      // ids now holds the devices of the last platform listed, so the chosen platform is queried
      // again before its device number is used as an index.
      devices_of(api, platforms[d.platform_number], CL_DEVICE_TYPE_ALL, ids);
      d.device = ids[d.device_number];
      found = true;
    }
  } else if (choice.numbered) {
    // The platform number is checked before it indexes platforms, since only the first np entries
    // were filled; the parser's limit of 16 does not ensure that.
    cl_uint nd = choice.platform < np ? devices_of(api, platforms[choice.platform], CL_DEVICE_TYPE_ALL, ids) : 0;
    char there[64];
    if (choice.platform >= np) {
      numbers_there(there, sizeof there, "platform", np);
      set_error(err, "No OpenCL platform %u: this machine has %s (see --list-devices).", choice.platform, there);
    } else if (choice.device >= nd) {
      numbers_there(there, sizeof there, "device", nd);
      set_error(err, "No OpenCL device %u:%u: platform %u has %s (see --list-devices).", choice.platform,
                choice.device, choice.platform, there);
    } else {
      d.platform_number = choice.platform;
      d.device_number = choice.device;
      d.device = ids[choice.device];
      found = true;
    }
  } else {
    // The first GPU of any platform, else the first device of any.
    for (int pass = 0; pass < 2 && !found; pass++)
      for (cl_uint i = 0; i < np && !found; i++) {
        cl_uint nd = devices_of(api, platforms[i], CL_DEVICE_TYPE_ALL, ids);
        for (cl_uint j = 0; j < nd && !found; j++) {
          cl_device_type type = 0;
          api.GetDeviceInfo(ids[j], CL_DEVICE_TYPE, sizeof type, &type, nullptr);
          if (pass == 1 || (type & CL_DEVICE_TYPE_GPU)) {
            d.platform_number = i;
            d.device_number = j;
            d.device = ids[j];
            found = true;
          }
        }
      }
    if (!found)
      set_error(err, "No OpenCL device on any of the %u platforms.", np);
  }
  if (!found) {
    close_opencl_device(d);
    return false;
  }
  d.platform = platforms[d.platform_number];
  describe(api, d.device, d);
  cl_int rc = CL_SUCCESS;
  d.context = api.CreateContext(nullptr, 1, &d.device, nullptr, nullptr, &rc);
  if (opencl_ok(rc, "context creation", err))
    d.queue = api.CreateCommandQueue(d.context, d.device, 0, &rc);
  if (!opencl_ok(rc, "queue creation", err)) {
    close_opencl_device(d);
    return false;
  }
  return true;
}

// Also cleans up a device that was only partly opened, hence the null tests. The library is
// unloaded last because the release functions are called through it, and the reset at the end
// clears the handles so that they cannot be released twice.
void close_opencl_device(opencl_device &d)
{
  if (d.queue != nullptr)
    d.api.ReleaseCommandQueue(d.queue);
  if (d.context != nullptr)
    d.api.ReleaseContext(d.context);
  unload_opencl_api(d.api);
  d = opencl_device{};
}

// After a failed build or kernel creation, program and kernel are both null, so the engine's later
// clean-up does not release them again.
bool build_opencl_kernel(opencl_device &d, const char *const *sources, uint32_t count, const char *kernel_name,
                         cl_program &program, cl_kernel &kernel, char **log, run_error &err)
{
  const opencl_api &api = d.api;
  *log = nullptr;
  kernel = nullptr;
  cl_int rc = CL_SUCCESS;
  // The null lengths argument means that every source string must end in a zero byte.
  program = api.CreateProgramWithSource(d.context, count, (const char **)sources, nullptr, &rc);
  if (!opencl_ok(rc, "program creation", err))
    return false;
  rc = api.BuildProgram(program, 1, &d.device, "", nullptr, nullptr);
  if (rc != CL_SUCCESS) {
    // The log is fetched in two calls, the first for its size and the second for its text. Their
    // codes are not stored in rc, which must still hold the build error for the message below.
    size_t size = 0;
    api.GetProgramBuildInfo(program, d.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    char *text = (char *)malloc(size + 1);
    if (text != nullptr) {
      // Terminated at both ends: the text is empty if the second call writes nothing, and closed
      // if the log comes without its own terminator.
      text[0] = '\0';
      if (size != 0)
        api.GetProgramBuildInfo(program, d.device, CL_PROGRAM_BUILD_LOG, size, text, nullptr);
      text[size] = '\0';
    }
    *log = text;
    char buffer[32];
    set_error(err, "The OpenCL kernels failed to build for %s: %s (the compiler's log is above).", d.name,
              opencl_error_name(rc, buffer));
    api.ReleaseProgram(program);
    program = nullptr;
    return false;
  }
  kernel = api.CreateKernel(program, kernel_name, &rc);
  if (!opencl_ok(rc, "kernel creation", err)) {
    api.ReleaseProgram(program);
    program = nullptr;
    kernel = nullptr;
    return false;
  }
  return true;
}
