// The device side of the search that the host loop drives (opencl_search.h):
// the device, its program and kernel, the plan for its work-group size,
// and two launch buffers, so the processor fills one while the device
// searches the other. Errors come back as run_errors; nothing here ends
// the run.
#pragma once
#include <cstdint>

#include "engine/opencl_device.h"
#include "engine/opencl_plan.h"

// One launch: the records of its primes, their keys (and on the host the
// subsequence of each key), the results; the first prime handed to it (the
// first prime not yet committed while it is pending).
struct opencl_batch {
  uint64_t *recs = nullptr;     // REC_WORDS per prime
  uint64_t *keys = nullptr;
  uint32_t *subseqs = nullptr;
  uint32_t *results = nullptr;  // 4 per prime
  record_input *inputs = nullptr;  // what each record was filled from
  uint32_t primes = 0, keys_used = 0;
  uint64_t first_prime = 0;
  bool started = false;    // a prime was handed to it
  bool in_flight = false;  // launched, results not yet waited for
  cl_mem recs_mem = nullptr, keys_mem = nullptr, results_mem = nullptr;
  cl_event done = nullptr;
};

struct opencl_engine {
  opencl_device dev;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  size_t kernel_group_max = 0;
  uint32_t bits_max = 0;       // of the tables local memory holds
  bool started = false;        // device open, kernel built
  bool tuned = false;          // group and batch chosen
  uint32_t group = 0, batch = 0;
  // The plan of the tables it was made for, for the work-group size.
  const void *plan_tables = nullptr;
  device_steps *plan = nullptr;  // 1 .. subseq_count
  uint32_t plan_group = 0, plan_bits = 0, subseq_count = 0;
  uint32_t key_capacity = 0, batch_capacity = 0;
  opencl_batch slots[2];
  // Counted for -v: primes searched on the device, searched again on the
  // processor (two reports, or a table that ran over), reports that proved
  // false (tag matches of other keys).
  uint64_t device_primes = 0, host_primes = 0, false_reports = 0;
};

// Opens the device, builds the kernels (a failed build prints the
// compiler's log on the error stream) and reads their limits.
bool start_opencl(opencl_engine &o, const opencl_settings &s, int verbose, run_error &err);
void stop_opencl(opencl_engine &o);

// Makes the plan for work-groups of `group` from the processor's plan, and
// the two launch buffers for `batch` primes of up to subseq_count
// candidates each (the key buffers hold at least one prime's). Buffers of
// the same sizes are kept with what they hold, so the sample of the timing
// is planned again for each work-group size; nothing may be in flight.
bool plan_opencl(opencl_engine &o, const bsgs_entry *cpu_plan, uint32_t subseq_count, uint32_t group,
                 uint32_t batch, run_error &err);

// Launches the batch: records and keys to the device, the kernel, the
// results back, without waiting.
bool launch_batch(opencl_engine &o, opencl_batch &b, run_error &err);
// Waits for a launched batch's results.
bool wait_batch(opencl_engine &o, opencl_batch &b, run_error &err);
// Waits for whatever is in flight and empties both buffers (a stop).
void drop_batches(opencl_engine &o);
