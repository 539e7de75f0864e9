// The start-up choice of the device search's work-group size and primes per
// launch, included by opencl_search.h. The first OPENCL_TUNING_PRIMES primes
// with candidates of the run are the sample: each work-group size is timed
// on all of them, then the best one on shorter launches, and the sample is
// then searched for real like any other launch. --opencl-group and
// --opencl-batch skip the timing of what they force.
#pragma once
#include <chrono>
#include <cstdio>

// Whether group is a work-group size the kernel takes.
inline bool group_allowed(const opencl_engine &o, uint32_t group)
{
  return group != 0 && (group & (group - 1)) == 0 && group <= o.kernel_group_max &&
         group <= (1u << REC_LOG_GROUP_MAX) && group <= (1u << o.bits_max);
}

// The plan and buffers for the job's tables: for the forced or chosen sizes,
// or for the sample of the timing.
template <class A>
bool begin_tuning(opencl_engine &o, const engine_state<A> &e, const sieve_job &job, run_error &err)
{
  const opencl_settings &os = job.opencl;
  if (os.group != 0 && !group_allowed(o, os.group)) {
    uint32_t largest = 1;
    while (group_allowed(o, 2 * largest))
      largest *= 2;
    set_error(err, "--opencl-group %u: the search takes work-groups of a power of two up to %u on %s.", os.group,
              largest, o.dev.name);
    return false;
  }
  if (!o.tuned) {
    o.group = os.group;
    if (o.group == 0)
      for (uint32_t g = OPENCL_GROUP_MIN; group_allowed(o, g) && g <= OPENCL_GROUP_MAX; g *= 2)
        o.group = g;  // the largest until timed
    if (o.group == 0)
      o.group = 1;
    o.batch = os.batch != 0 ? os.batch : OPENCL_TUNING_PRIMES;
    o.tuned = os.group != 0 && os.batch != 0;
    if (o.tuned && job.settings.verbose)
      report(1, "OpenCL: work-group size %u (given), %u primes a launch (given).", o.group, o.batch);
  }
  return plan_opencl(o, e.bsgs_table, e.tables->split.count, o.group, o.batch, err);
}

// Seconds of one launch of the first n primes of b, the best of two.
template <class A>
bool time_launch(opencl_engine &o, opencl_batch &b, uint32_t n, double &seconds, run_error &err)
{
  uint32_t all = b.primes;
  b.primes = n;
  seconds = 0;
  bool ok = true;
  for (int round = 0; ok && round < 2; round++) {
    auto t0 = std::chrono::steady_clock::now();
    ok = launch_batch(o, b, err) && wait_batch(o, b, err);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (round == 0 || t < seconds)
      seconds = t;
  }
  b.primes = all;
  return ok;
}

template <class A>
void tune_opencl(device_sieve<A> &s)
{
  opencl_engine &o = *s.o;
  opencl_batch &b = o.slots[s.filling];
  run_error &err = s.job->out->error;
  const opencl_settings &os = s.job->opencl;
  const bsgs_entry *cpu = s.e->bsgs_table;
  const uint32_t count = s.e->tables->split.count, n = b.primes;
  char group_note[MESSAGE_MAX] = " (given)", batch_note[64] = " (given)";
  size_t used = 0;
  auto add = [&](const char *fmt, auto... args) {
    if (used < sizeof group_note)
      used += (size_t)snprintf(group_note + used, sizeof group_note - used, fmt, args...);
  };
  uint32_t best_group = o.group;
  double best = 0;
  if (os.group == 0 && n != 0) {
    add(" (timed on %u primes, a prime:", n);
    for (uint32_t g = OPENCL_GROUP_MIN; group_allowed(o, g) && g <= OPENCL_GROUP_MAX; g *= 2) {
      double t = 0;
      if (!plan_opencl(o, cpu, count, g, o.batch_capacity, err)) {
        fail_device(s);
        return;
      }
      for (uint32_t i = 0; i < n; i++)
        refill_record<A>(o, b, i);
      if (!time_launch<A>(o, b, n, t, err)) {
        fail_device(s);
        return;
      }
      add("%s%u: %.2f us", g == OPENCL_GROUP_MIN ? " " : ", ", g, 1e6 * t / n);
      if (best == 0 || t < best) {
        best = t;
        best_group = g;
      }
    }
    add(")");
  }
  if (!plan_opencl(o, cpu, count, best_group, o.batch_capacity, err)) {
    fail_device(s);
    return;
  }
  for (uint32_t i = 0; i < n; i++)
    refill_record<A>(o, b, i);
  uint32_t batch = os.batch;
  if (batch == 0) {
    // The shortest launch within a tenth of the full sample's time a prime,
    // grown to OPENCL_LAUNCH_SECONDS at that speed.
    double full = 0;
    uint32_t knee = n;
    if (n != 0 && !time_launch<A>(o, b, n, full, err)) {
      fail_device(s);
      return;
    }
    for (uint32_t part = n / 8; part != 0 && part < n && knee == n; part *= 2) {
      double t = 0;
      if (!time_launch<A>(o, b, part, t, err)) {
        fail_device(s);
        return;
      }
      if (t / part <= 1.1 * full / n)
        knee = part;
    }
    double per_prime = n != 0 ? full / n : 0;
    double fill = per_prime > 0 ? OPENCL_LAUNCH_SECONDS / per_prime : OPENCL_BATCH_MAX;
    batch = fill > OPENCL_BATCH_MAX ? OPENCL_BATCH_MAX : (uint32_t)fill;
    if (batch < knee)
      batch = knee;
    if (batch == 0)
      batch = OPENCL_TUNING_PRIMES;
    snprintf(batch_note, sizeof batch_note, " (timed, %.2f us a prime)", 1e6 * per_prime);
  }
  if (s.job->settings.verbose)
    report(1, "OpenCL: work-group size %u%s, %u primes a launch%s.", best_group, group_note, batch, batch_note);
  o.group = best_group;
  o.batch = batch;
  o.tuned = true;
  // The sample is searched for real, then the buffers take the chosen size.
  if (n != 0 && (!launch_batch(o, b, err) || !wait_batch(o, b, err))) {
    fail_device(s);
    return;
  }
  if (!commit_batch(s, b))
    return;
  if (!plan_opencl(o, cpu, count, best_group, batch, err))
    fail_device(s);
}
