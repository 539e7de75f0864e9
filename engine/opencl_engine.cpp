// The device side of the search: opening the device and building the
// program, the plan and the two launch buffers, and launching and waiting.
#include "engine/opencl_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tuning.h"
#include "engine/opencl_sources.h"

namespace {

// Accepts a partly filled batch, and the reset makes a second call harmless. Nothing may be in
// flight, since a pending transfer still uses the host arrays freed here.
void free_batch(opencl_engine &o, opencl_batch &b)
{
  const opencl_api &api = o.dev.api;
  if (b.done != nullptr)
    api.ReleaseEvent(b.done);
  if (b.recs_mem != nullptr)
    api.ReleaseMemObject(b.recs_mem);
  if (b.keys_mem != nullptr)
    api.ReleaseMemObject(b.keys_mem);
  if (b.results_mem != nullptr)
    api.ReleaseMemObject(b.results_mem);
  free(b.recs);
  free(b.keys);
  free(b.subseqs);
  free(b.results);
  free(b.inputs);
  b = opencl_batch{};
}

// Returns null with err set on failure. No host pointer is given, so the contents are undefined
// until launch_batch writes them.
cl_mem device_buffer(opencl_engine &o, cl_mem_flags flags, size_t bytes, run_error &err)
{
  cl_int rc = CL_SUCCESS;
  cl_mem m = o.dev.api.CreateBuffer(o.dev.context, flags, bytes, nullptr, &rc);
  if (!opencl_ok(rc, "buffer allocation", err))
    return nullptr;
  return m;
}

}  // namespace

// Works in stages, each needing the one before: device, table size, program, kernel limits. A
// failure after the device is open goes through stop_opencl, which copes with the stages not
// reached; open_opencl_device cleans up after itself.
bool start_opencl(opencl_engine &o, const opencl_settings &s, int verbose, run_error &err)
{
  if (!open_opencl_device(o.dev, s.library, s.choice, err))
    return false;
  // Zero means that not even the smallest table fits in local memory, so no kernel could run.
  o.bits_max = bucket_bits_for(o.dev.local_memory);
  if (o.bits_max == 0) {
    set_error(err, "The OpenCL device %s has %llu bytes of local memory; the search needs %llu.", o.dev.name,
              (unsigned long long)o.dev.local_memory, (unsigned long long)table_bytes(BUCKET_BITS_MIN));
    stop_opencl(o);
    return false;
  }
  const char *sources[] = {opencl_prelude_source, opencl_layout_source, opencl_mulmod_source, opencl_search_source};
  char *log = nullptr;
  if (!build_opencl_kernel(o.dev, sources, 4, "bsgs_search", o.program, o.kernel, &log, err)) {
    if (log != nullptr)
      fprintf(stderr, "The OpenCL compiler's log:\n%s\n", log);
    free(log);
    stop_opencl(o);
    return false;
  }
  size_t group_max = 0;
  cl_int rc = o.dev.api.GetKernelWorkGroupInfo(o.kernel, o.dev.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group_max,
                                               &group_max, nullptr);
  if (!opencl_ok(rc, "kernel query", err)) {
    stop_opencl(o);
    return false;
  }
  // Both limits apply to a work-group, so the smaller one is kept.
  o.kernel_group_max = group_max < o.dev.max_group ? group_max : o.dev.max_group;
  if (verbose)
    report(1, "OpenCL device %u:%u: %s, %u compute units, %llu Kb local memory (tables of up to %u buckets).",
           o.dev.platform_number, o.dev.device_number, o.dev.name, o.dev.compute_units,
           (unsigned long long)(o.dev.local_memory / 1024), 1u << o.bits_max);
  o.started = true;
  return true;
}

// The order matters: drop_batches first waits for the queue, so that no transfer touches the
// arrays freed next, and the device is closed last because every release call goes through its
// api. The final reset also clears started, tuned and the plan pointer, so the engine can be
// started afresh.
void stop_opencl(opencl_engine &o)
{
  drop_batches(o);
  for (opencl_batch &b : o.slots)
    free_batch(o, b);
  free(o.plan);
  if (o.kernel != nullptr)
    o.dev.api.ReleaseKernel(o.kernel);
  if (o.program != nullptr)
    o.dev.api.ReleaseProgram(o.program);
  close_opencl_device(o.dev);
  o = opencl_engine{};
}

bool plan_opencl(opencl_engine &o, const bsgs_entry *cpu_plan, uint32_t subseq_count, uint32_t group,
                 uint32_t batch, run_error &err)
{
  if (o.plan == nullptr || o.subseq_count != subseq_count) {
    free(o.plan);
    // One entry more than the count, because the plan is indexed by the number of candidates from
    // 1.
    o.plan = (device_steps *)try_malloc(((size_t)subseq_count + 1) * sizeof(device_steps), err);
    if (o.plan == nullptr)
      return false;
  }
  o.subseq_count = subseq_count;
  make_device_plan(o.plan, cpu_plan, subseq_count, group, o.bits_max);
  // Entry 0 is not filled by make_device_plan; a prime without candidates gets no record.
  o.plan[0] = device_steps{0, 0, BUCKET_BITS_MIN};
  // A launch has one local memory size for all its work-groups, so the widest table in the plan
  // decides it.
  o.plan_bits = BUCKET_BITS_MIN;
  for (uint32_t s = 1; s <= subseq_count; s++)
    if (o.plan[s].bits > o.plan_bits)
      o.plan_bits = o.plan[s].bits;
  o.plan_group = group;

  // Multiplied in 64 bits, then capped at the launch limit, then raised again if needed so that a
  // single prime with every subsequence as a candidate still fits.
  uint64_t keys = (uint64_t)batch * subseq_count;
  if (keys > OPENCL_KEYS_PER_LAUNCH_MAX)
    keys = OPENCL_KEYS_PER_LAUNCH_MAX;
  if (keys < subseq_count)
    keys = subseq_count;
  // With unchanged sizes the filled buffers survive. Their records were made for the previous
  // work-group size, though, and have to be refilled from inputs, as refill_record does.
  if (o.batch_capacity == batch && o.key_capacity == keys && o.slots[0].recs != nullptr)
    return true;
  for (opencl_batch &b : o.slots)
    free_batch(o, b);
  o.batch_capacity = batch;
  o.key_capacity = (uint32_t)keys;
  for (opencl_batch &b : o.slots) {
    b.recs = (uint64_t *)try_malloc((size_t)batch * REC_WORDS * 8, err);
    b.keys = (uint64_t *)try_malloc((size_t)keys * 8, err);
    b.subseqs = (uint32_t *)try_malloc((size_t)keys * 4, err);
    b.results = (uint32_t *)try_malloc((size_t)batch * 16, err);
    b.inputs = (record_input *)try_malloc((size_t)batch * sizeof(record_input), err);
    if (b.recs == nullptr || b.keys == nullptr || b.subseqs == nullptr || b.results == nullptr ||
        b.inputs == nullptr)
      return false;
    // The flags describe the kernel's access, not the host's: the kernel reads records and keys
    // and writes results.
    if ((b.recs_mem = device_buffer(o, CL_MEM_READ_ONLY, (size_t)batch * REC_WORDS * 8, err)) == nullptr ||
        (b.keys_mem = device_buffer(o, CL_MEM_READ_ONLY, (size_t)keys * 8, err)) == nullptr ||
        (b.results_mem = device_buffer(o, CL_MEM_WRITE_ONLY, (size_t)batch * 16, err)) == nullptr)
      return false;
  }
  return true;
}

// Every transfer is non-blocking, so the batch's host arrays must stay untouched until wait_batch
// returns. The queue was created without out-of-order execution, so writes, kernel and read run in
// the order queued and need no events between them. The batch must hold at least one prime.
bool launch_batch(opencl_engine &o, opencl_batch &b, run_error &err)
{
  const opencl_api &api = o.dev.api;
  cl_command_queue q = o.dev.queue;
  cl_uint local_words = TABLE_WORDS(o.plan_bits);
  cl_int rc = api.EnqueueWriteBuffer(q, b.recs_mem, CL_FALSE, 0, (size_t)b.primes * REC_WORDS * 8, b.recs, 0,
                                     nullptr, nullptr);
  // Skipped when there are no keys, since a transfer of zero bytes is an error.
  if (rc == CL_SUCCESS && b.keys_used != 0)
    rc = api.EnqueueWriteBuffer(q, b.keys_mem, CL_FALSE, 0, (size_t)b.keys_used * 8, b.keys, 0, nullptr, nullptr);
  if (rc == CL_SUCCESS)
    rc = api.SetKernelArg(o.kernel, 0, sizeof(cl_mem), &b.recs_mem);
  if (rc == CL_SUCCESS)
    rc = api.SetKernelArg(o.kernel, 1, sizeof(cl_mem), &b.keys_mem);
  if (rc == CL_SUCCESS)
    rc = api.SetKernelArg(o.kernel, 2, sizeof(cl_mem), &b.results_mem);
  // A size with a null pointer reserves local memory for each work-group instead of passing a
  // value.
  if (rc == CL_SUCCESS)
    rc = api.SetKernelArg(o.kernel, 3, (size_t)local_words * 4, nullptr);
  if (!opencl_ok(rc, "launch set-up", err))
    return false;
  // One work-group per prime: 100 primes with groups of 64 make 6400 work-items.
  size_t local = o.plan_group, global = (size_t)b.primes * o.plan_group;
  rc = api.EnqueueNDRangeKernel(q, o.kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
  if (!opencl_ok(rc, "kernel launch", err))
    return false;
  // This read is the last command of the launch, so its event alone tells that the whole batch is
  // finished.
  rc = api.EnqueueReadBuffer(q, b.results_mem, CL_FALSE, 0, (size_t)b.primes * 16, b.results, 0, nullptr, &b.done);
  if (rc == CL_SUCCESS)
    rc = api.Flush(q);
  if (!opencl_ok(rc, "result transfer", err))
    return false;
  b.in_flight = true;
  return true;
}

// Needs a launched batch, whose event is in done. The flag and the event are cleared even when the
// wait fails, so that drop_batches does not release the event a second time.
bool wait_batch(opencl_engine &o, opencl_batch &b, run_error &err)
{
  b.in_flight = false;
  cl_int rc = o.dev.api.WaitForEvents(1, &b.done);
  o.dev.api.ReleaseEvent(b.done);
  b.done = nullptr;
  return opencl_ok(rc, "search", err);
}

// Empties both batches but keeps their memory and the plan for further use.
void drop_batches(opencl_engine &o)
{
  bool pending = false;
  for (opencl_batch &b : o.slots) {
    pending |= b.in_flight;
    b.in_flight = false;
    if (b.done != nullptr)
      o.dev.api.ReleaseEvent(b.done);
    b.done = nullptr;
    b.primes = 0;
    b.keys_used = 0;
    b.started = false;
  }
  // Both batches share one queue, so a single Finish covers them; it waits until the device has
  // stopped using their host arrays.
  if (pending && o.dev.queue != nullptr)
    o.dev.api.Finish(o.dev.queue);
}
