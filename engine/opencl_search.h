// The device search of a range, a template over the processor's arithmetic
// policy A whose engine state prepares every prime: the calling thread runs
// the prime generator, and for each prime the Legendre and class tests and
// the candidate keys, as the processor's search does, then fills the
// prime's record into one of two launch buffers. While the device searches
// one buffer the processor fills the other; the results come back in the
// order of the primes and are committed in that order. A prime the device
// reports two or more matches for, or whose table ran over, is searched
// again by the processor's own search_prime, so every hit of every prime is
// committed as one thread of the processor would commit it.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/event_flags.h"
#include "common/messages.h"
#include "common/tuning.h"
#include "engine/engine_impl.h"
#include "engine/opencl_engine.h"
#include "sequences/factors.h"

template <class A>
struct device_sieve {
  engine_state<A> *e;
  opencl_engine *o;
  const sieve_job *job;
  const sieve_hooks *hooks;
  stop_reason stop = STOP_NONE;
  uint64_t at = 0;
  bool resumable = false;  // a device failure: everything below `at` is committed
  int filling = 0;         // the buffer being filled; the other is older
  batch_clock clock = batch_clock{};
};

// The first prime not yet committed: of the older buffer, else of the one
// being filled, else p.
template <class A>
uint64_t first_pending(const device_sieve<A> &s, uint64_t p)
{
  const opencl_batch &older = s.o->slots[1 - s.filling], &current = s.o->slots[s.filling];
  if (older.started)
    return older.first_prime;
  if (current.started)
    return current.first_prime;
  return p;
}

template <class A>
void fail_device(device_sieve<A> &s)
{
  s.at = first_pending(s, s.job->first);
  s.stop = STOP_FAILED;
  s.resumable = true;
  drop_batches(*s.o);
}

// The record of prime i of the buffer, for the plan of the work-group size.
template <class A>
void refill_record(opencl_engine &o, opencl_batch &b, uint32_t i)
{
  const record_input &in = b.inputs[i];
  uint16_t saved = A::mod_init(in.p);
  fill_record(b.recs + (size_t)i * REC_WORDS, in, o.plan[in.count], o.plan_group, A::mulmod);
  A::mod_fini(saved);
}

// Prepares p as the processor's search does and, when it has candidates,
// adds its record and keys to the buffer being filled.
template <class A>
void add_prime(device_sieve<A> &s, uint64_t p)
{
  engine_state<A> &e = *s.e;
  opencl_engine &o = *s.o;
  opencl_batch &b = o.slots[s.filling];
  if (!b.started) {
    b.started = true;
    b.first_prime = p;
  }
  e.prime_total++;
  uint64_t x = invmod(BASE, -1, p);
  uint16_t saved = A::mod_init(p);
  uint32_t count = prepare_candidates(e, x, p);
  if (count != 0) {
    const subseq_table &split = e.tables->split;
    uint64_t bq = e.powers.powmod(x, split.Q, p);
    record_input in{p, bq, e.powers.powmod(bq, split.mmin, p), e.five_pow_q, count, b.keys_used};
    memcpy(b.keys + b.keys_used, e.candidate_key, (size_t)count * 8);
    memcpy(b.subseqs + b.keys_used, e.candidate_subseq, (size_t)count * 4);
    b.inputs[b.primes] = in;
    fill_record(b.recs + (size_t)b.primes * REC_WORDS, in, o.plan[count], o.plan_group, A::mulmod);
    b.primes++;
    b.keys_used += count;
    o.device_primes++;
  }
  A::mod_fini(saved);
}

// Commits the results of a searched buffer in the order of its primes and
// empties it. False when a commit failed (the error is in the output) or
// the device reported what no search can find.
template <class A>
bool commit_batch(device_sieve<A> &s, opencl_batch &b)
{
  engine_state<A> &e = *s.e;
  opencl_engine &o = *s.o;
  const sieve_tables &T = *e.tables;
  factor_output &out = *s.job->out;
  for (uint32_t i = 0; i < b.primes; i++) {
    const uint32_t *res = b.results + 4 * (size_t)i;
    const record_input &in = b.inputs[i];
    const uint64_t p = in.p;
    if (res[RES_OVERFLOW] != 0 || res[RES_REPORTS] >= 2) {
      // The processor's own search, with its own hit order.
      o.host_primes++;
      search_prime(e, p);
      e.prime_total--;
    } else if (res[RES_REPORTS] == 1) {
      const uint32_t t = res[RES_CANDIDATE], offset = res[RES_OFFSET];
      const device_steps &steps = o.plan[in.count];
      if (t >= in.count || offset >= (uint64_t)steps.baby * steps.giant) {
        set_error(out.error, "The OpenCL device reported a match outside the search of %llu.",
                  (unsigned long long)p);
        s.stop = STOP_FAILED;
        s.at = p;
        return false;
      }
      // Only what the processor's plan covers, so that the reports past mmax
      // (duplicates) are the processor's.
      const bsgs_entry &cpu = e.bsgs_table[in.count];
      if (offset < (uint64_t)cpu.baby * cpu.giant) {
        uint32_t subseq = b.subseqs[in.key_offset + t], m = T.split.mmin + offset;
        const sequence &seq = T.seqs.seqs[T.split.subs[subseq].seq];
        uint64_t n = (uint64_t)m * T.split.Q + T.split.subs[subseq].d;
        if (divides_term(seq.k, seq.c, n, p))
          record_hit(T, e.own_hits, subseq, m, p);
        else
          o.false_reports++;
      }
    }
    if ((e.own_hits.count != 0 || e.own_hits.lost) && !commit_hits(T, e.own_hits, out)) {
      s.stop = STOP_FAILED;
      s.at = p;
      return false;
    }
  }
  b.primes = 0;
  b.keys_used = 0;
  b.started = false;
  return true;
}

// Waits for the older buffer (when launched) and commits it.
template <class A>
bool finish_older(device_sieve<A> &s)
{
  opencl_batch &older = s.o->slots[1 - s.filling];
  if (!older.started)
    return true;
  if (older.in_flight && !wait_batch(*s.o, older, s.job->out->error)) {
    fail_device(s);
    return false;
  }
  if (!commit_batch(s, older))
    return false;
  s.hooks->check_timers(s.hooks->ctx);
  return true;
}

// The buffer being filled goes to the device; the older one is committed
// meanwhile, and becomes the one filled next.
template <class A>
bool cycle_buffers(device_sieve<A> &s)
{
  opencl_batch &current = s.o->slots[s.filling];
  if (current.primes != 0 && !launch_batch(*s.o, current, s.job->out->error)) {
    fail_device(s);
    return false;
  }
  if (!finish_older(s))
    return false;
  s.filling = 1 - s.filling;
  return true;
}

template <class A>
bool device_batch_end(void *ctx)
{
  device_sieve<A> &s = *(device_sieve<A> *)ctx;
  s.hooks->check_timers(s.hooks->ctx);
  restart_batch_clock(s.clock);
  return s.stop == STOP_NONE;
}

template <class A>
void device_prime(void *ctx, uint64_t p)
{
  device_sieve<A> &s = *(device_sieve<A> *)ctx;
  if (s.stop != STOP_NONE)
    return;
  if (events_pending) {
    uint64_t first = first_pending(s, p);
    s.stop = s.hooks->process_events(s.hooks->ctx, first);
    if (s.stop != STOP_NONE) {
      s.at = first;
      drop_batches(*s.o);
      return;
    }
  }
  add_prime(s, p);
  opencl_engine &o = *s.o;
  const opencl_batch &b = o.slots[s.filling];
  if (b.primes == o.batch_capacity || b.keys_used + o.subseq_count > o.key_capacity) {
    if (!o.tuned)
      tune_opencl(s);
    else
      cycle_buffers(s);
  }
  if (batch_overdue(s.clock))
    device_batch_end<A>(ctx);
}

#include "engine/opencl_tuning.h"

// Sieves the job's range on the device, with the processor build A's engine
// state e preparing the primes.
template <class A>
sieve_result run_device_sieve(engine_state<A> &e, opencl_engine &o, const sieve_job &job, const sieve_hooks &hooks,
                              bool &sieve_reported)
{
  run_error &err = job.out->error;
  if (e.engine_ready && e.tables != job.tables)
    release_engine(e);
  if (!e.engine_ready && !setup_engine(e, *job.tables, job.methods, job.settings, err))
    return sieve_result_of(STOP_FAILED, job.first);
  if (!o.started && !start_opencl(o, job.opencl, job.settings.verbose, err)) {
    sieve_result r = sieve_result_of(STOP_FAILED, job.first);
    r.write_checkpoint = true;
    return r;
  }
  if (o.plan_tables != job.tables) {
    if (!begin_tuning(o, e, job, err)) {
      sieve_result r = sieve_result_of(STOP_FAILED, job.first);
      r.write_checkpoint = true;
      return r;
    }
    o.plan_tables = job.tables;
  }
  prime_generator g;
  const uint32_t sieve_bits = sieve_bits_for(job.settings);
  if (!sieve_reported && job.settings.verbose)
    report(1, "Using %uKb for the Sieve of Eratosthenes bitmap.", sieve_bits / 8192);
  sieve_reported = true;
  init_prime_sieve(g, job.first, job.last, sieve_bits);
  hooks.range_started(hooks.ctx);
  device_sieve<A> s{&e, &o, &job, &hooks};
  prime_sieve(g, job.first, job.last, device_prime<A>, device_batch_end<A>, &s);
  if (g.error.set && s.stop == STOP_NONE) {
    set_error(err, "%s", g.error.text);
    s.stop = STOP_FAILED;
    s.at = first_pending(s, job.first);
    drop_batches(o);
  }
  if (s.stop == STOP_NONE && !o.tuned && o.slots[s.filling].started)
    tune_opencl(s);
  if (s.stop == STOP_NONE && cycle_buffers(s))
    finish_older(s);
  free_hits(e.own_hits);
  fini_prime_sieve(g);
  if (s.stop != STOP_NONE)
    drop_batches(o);
  sieve_result r = sieve_result_of(s.stop, s.at);
  r.write_checkpoint = s.resumable;
  if (job.settings.verbose > 1)
    report(1, "OpenCL: %llu primes searched on the device, %llu again on the processor, %llu tag matches of "
              "other keys.",
           (unsigned long long)o.device_primes, (unsigned long long)o.host_primes,
           (unsigned long long)o.false_reports);
  return r;
}

template <class A>
sieve_result device_sieve_on_build(void *state, opencl_engine &device, const sieve_job &job, const sieve_hooks &hooks,
                                   bool &sieve_reported)
{
  return run_device_sieve(*(engine_state<A> *)state, device, job, hooks, sieve_reported);
}
