// The sieve entry of one build: the one-time set-up of the engine (plan,
// work arrays, hashtable, method timing), the engine states of the workers,
// and the sieve of a range on one thread or several, and the entry of a
// build in the table of builds. Instantiated once per build, each in a
// source file of its own (engine_gen.cpp, ..., engine_portable.cpp).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arith/arith.h"
#include "common/event_flags.h"
#include "common/globals.h"
#include "common/messages.h"
#include "engine/batch_clock.h"
#include "engine/bsgs_plan.h"
#include "engine/builds.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/hashtable.h"
#include "engine/legendre.h"
#include "engine/method_timing.h"
#include "engine/parallel.h"
#include "engine/prime_sieve.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/subseq.h"
#include "sequences/seqs.h"

// Frees what the state holds, also after a set-up that ran out of memory
// part way (every pointer is null or owned).
template <class A>
void release_engine(engine_state<A> &e)
{
  if (e.owns_plan) {
    free(e.ladder);
    free(e.bsgs_table);
  }
  e.ladder = nullptr;
  e.bsgs_table = nullptr;
  free_hashtable(e.table);
  free(e.legendre_residues);
  free(e.probes);
  e.probes = nullptr;
  free_aligned(e.candidate_key);
  free(e.candidate_factor);
  e.candidate_factor = nullptr;
  free(e.candidate_subseq);
  free_hits(e.own_hits);
  e.legendre_residues = nullptr;
  e.candidate_key = nullptr;
  e.candidate_subseq = nullptr;
  e.class_seq = nullptr;
  e.class_value = nullptr;
  e.tables = nullptr;
  e.engine_ready = false;
}

// Work arrays and hashtable of one engine state. False when memory runs out
// (or the forced hashtable is too large), with the error in err; what was
// allocated is released by release_engine.
template <class A>
bool allocate_work_arrays(engine_state<A> &e, const engine_settings &settings, run_error &err)
{
  const uint32_t subseq_count = e.tables->split.count, seq_count = e.tables->seqs.count;
  e.candidate_subseq = (uint32_t *)try_malloc((size_t)subseq_count * sizeof(uint32_t), err);
  size_t key_bytes = (size_t)subseq_count * 8 + 120;
  e.candidate_key = (uint64_t *)try_memalign(64, key_bytes, err);
  e.candidate_factor = (uint64_t *)try_malloc((size_t)subseq_count * sizeof(uint64_t), err);
  e.legendre_residues = (uint32_t *)try_malloc((size_t)e.tables->legendre.count * sizeof(uint32_t), err);
  e.probes = (candidate_probe *)try_malloc((size_t)seq_count * sizeof(candidate_probe), err);
  if (e.candidate_subseq == nullptr || e.candidate_key == nullptr || e.candidate_factor == nullptr ||
      e.legendre_residues == nullptr || e.probes == nullptr)
    return false;
  memset(e.candidate_subseq, 0, (size_t)subseq_count * sizeof(uint32_t));
  memset(e.candidate_key, 0, key_bytes);
  e.class_seq = e.candidate_subseq + (subseq_count - seq_count);
  e.class_value = e.candidate_key + ((subseq_count - seq_count + 7) & ~7u);
  return init_hashtable(e.table, e.max_baby_steps, e.tables->split.Q, settings, err);
}

// Plan, work arrays, hashtable, ladder, the start-up check of the
// arithmetic and the method choice for the tables t: once per process, kept
// for every later range of a work file. False when memory runs out or the
// check finds wrong what the run cannot do without, with the error in err
// and the state released.
template <class A>
bool setup_engine(engine_state<A> &e, const sieve_tables &t, const method_names &names, const engine_settings &settings,
                  run_error &err)
{
  static_assert(sizeof(bsgs_entry) == 8);
  const uint32_t subseq_count = t.split.count;
  uint32_t M = t.split.mmax - t.split.mmin + 1;
  e.tables = &t;
  e.owns_plan = true;
  e.bsgs_table = (bsgs_entry *)try_malloc(((size_t)subseq_count + 1) * sizeof(bsgs_entry), err);
  if (e.bsgs_table == nullptr)
    return false;
  e.bsgs_table[0] = bsgs_entry{0, 0};
  e.max_baby_steps = make_bsgs_plan(e.bsgs_table, subseq_count, M);

  if (!allocate_work_arrays(e, settings, err) || (e.ladder = make_ladder(t.split, err)) == nullptr) {
    release_engine(e);
    return false;
  }
  if (settings.verbose)
    report(1, "Using %u Kb for the baby-steps giant-steps hashtable, maximum density %.2f.",
           2 * e.table.hash_slots / 1024, (double)e.table.capacity / e.table.hash_slots);
  method_check check;
  if (!known_method_names<A>(names, err) || !check_methods<A>(names, check, err)) {
    release_engine(e);
    return false;
  }
  choose_methods(e, names, check, 0);  // a silent first round warms the caches up
  choose_methods(e, names, check, settings.verbose);
  // The plan balanced by the timed costs of the steps, within the baby
  // counts the hashtable was made for.
  if (e.step_balance != BSGS_BALANCE_ONE)
    make_bsgs_plan(e.bsgs_table, subseq_count, M, e.step_balance, e.max_baby_steps);
  fit_bsgs_plan(e.bsgs_table, subseq_count, M, (uint32_t)e.baby_method.width, e.max_baby_steps);
  if (settings.verbose > 1)
    report(1, "BSGS range: %u*%u - %u*%u.", e.bsgs_table[1].baby, e.bsgs_table[1].giant,
           e.bsgs_table[subseq_count].baby, e.bsgs_table[subseq_count].giant);
  e.engine_ready = true;
  return true;
}

// A worker's state: the plan and methods of the build's own state, work
// arrays and hashtable of its own. False when memory runs out, with the
// error in err; release_engine frees what was allocated.
template <class A>
bool init_worker(engine_state<A> &w, const engine_state<A> &e, const engine_settings &settings, run_error &err)
{
  w.owns_plan = false;
  w.tables = e.tables;
  w.bsgs_table = e.bsgs_table;
  w.max_baby_steps = e.max_baby_steps;
  w.baby_method = e.baby_method;
  w.giant_method = e.giant_method;
  w.ladder_method = e.ladder_method;
  w.powers = e.powers;
  w.ladder_fn = e.ladder_fn;
  w.ladder = e.ladder;
  if (!allocate_work_arrays(w, settings, err))
    return false;
  w.engine_ready = true;
  return true;
}

// One thread: each prime is searched and its hits committed before the next.
// The timers are checked after every batch of the prime generator, and also
// once a batch has run BATCH_SECONDS_MAX, where primes are slow (many factor
// lines to write), so that a short save interval is kept. Once the events
// stop the range or a commit fails, the remaining primes are passed over and
// the generator stops after its batch.
template <class A>
struct inline_sieve {
  engine_state<A> *e;
  const sieve_hooks *hooks;
  factor_output *out;
  stop_reason stop = STOP_NONE;
  uint64_t at = 0;
  batch_clock clock = batch_clock{};
};

template <class A>
bool inline_batch(void *ctx)
{
  inline_sieve<A> &s = *(inline_sieve<A> *)ctx;
  s.hooks->check_timers(s.hooks->ctx);
  restart_batch_clock(s.clock);
  return s.stop == STOP_NONE;
}

template <class A>
void inline_prime(void *ctx, uint64_t p)
{
  inline_sieve<A> &s = *(inline_sieve<A> *)ctx;
  if (events_pending || s.stop != STOP_NONE) {
    if (s.stop != STOP_NONE)
      return;
    s.stop = s.hooks->process_events(s.hooks->ctx, p);
    if (s.stop != STOP_NONE) {
      s.at = p;
      return;
    }
  }
  search_prime(*s.e, p);
  if ((s.e->own_hits.count != 0 || s.e->own_hits.lost) && !commit_hits(*s.e->tables, s.e->own_hits, *s.out)) {
    s.stop = STOP_FAILED;
    s.at = p;
    return;
  }
  if (batch_overdue(s.clock))
    inline_batch<A>(ctx);
}

template <class A>
void search_block(void *state, const uint64_t *primes, uint32_t count, hit_list &hits)
{
  engine_state<A> &w = *(engine_state<A> *)state;
  w.hits = &hits;
  for (uint32_t i = 0; i < count; i++)
    search_prime(w, primes[i]);
  w.hits = &w.own_hits;
}

// Sieves the job's range with its threads. Returns once every worker is
// joined and their states are freed, also when the range was stopped or
// failed.
template <class A>
sieve_result run_sieve(engine_state<A> &e, const sieve_job &job, const sieve_hooks &hooks, bool &sieve_reported)
{
  run_error &err = job.out->error;
  // A plan is made for one set of tables: other tables get a new one.
  if (e.engine_ready && e.tables != job.tables)
    release_engine(e);
  if (!e.engine_ready && !setup_engine(e, *job.tables, job.methods, job.settings, err))
    return sieve_result_of(STOP_FAILED, job.first);
  prime_generator g;
  const uint32_t sieve_bits = sieve_bits_for(job.settings);
  if (!sieve_reported && job.settings.verbose)
    report(1, "Using %uKb for the Sieve of Eratosthenes bitmap.", sieve_bits / 8192);
  sieve_reported = true;
  init_prime_sieve(g, job.first, job.last, sieve_bits);
  hooks.range_started(hooks.ctx);
  sieve_result result;
  if (job.threads <= 1) {
    inline_sieve<A> s{&e, &hooks, job.out};
    prime_sieve(g, job.first, job.last, inline_prime<A>, inline_batch<A>, &s);
    if (g.error.set && s.stop == STOP_NONE) {
      set_error(err, "%s", g.error.text);
      s.stop = STOP_FAILED;
      s.at = job.first;
    }
    result = sieve_result_of(s.stop, s.at);
    free_hits(e.own_hits);  // what a failed commit left
  } else {
    // The workers' states: when memory runs out for one, the range fails
    // before any worker starts.
    uint32_t n = job.threads, made = 0;
    engine_state<A> *states = (engine_state<A> *)try_memalign(64, (size_t)n * sizeof(engine_state<A>), err);
    search_worker *workers = states ? (search_worker *)try_malloc((size_t)n * sizeof(search_worker), err) : nullptr;
    bool ready = workers != nullptr;
    for (; ready && made < n; made++) {
      new (&states[made]) engine_state<A>;
      ready = init_worker(states[made], e, job.settings, err);
      workers[made] = search_worker{&states[made], search_block<A>};
    }
    result = ready ? parallel_sieve(g, job, hooks, workers, n) : sieve_result_of(STOP_FAILED, job.first);
    for (uint32_t i = 0; i < made; i++) {
      e.prime_total += states[i].prime_total;
      e.baby_step_total += states[i].baby_step_total;
      e.giant_key_total += states[i].giant_key_total;
      release_engine(states[i]);
    }
    free(workers);
    free_aligned(states);
  }
  fini_prime_sieve(g);
  return result;
}

// Adds the work counters of one build's state.
template <class A>
void add_work(sieve_work &w, const engine_state<A> &e)
{
  w.primes += e.prime_total;
  w.baby_steps += e.baby_step_total;
  w.giant_keys += e.giant_key_total;
}

// The entry of build A in the table of builds (builds.h): its state, made
// on its first range, and its sieve. A build's source file instantiates
// them with TERVIN_ENGINE_INSTANCE.
template <class A>
void *make_build_state(run_error &err)
{
  void *block = try_memalign(alignof(engine_state<A>), sizeof(engine_state<A>), err);
  return block != nullptr ? new (block) engine_state<A> : nullptr;
}

template <class A>
void release_build_state(void *state)
{
  engine_state<A> *e = (engine_state<A> *)state;
  release_engine(*e);
  e->~engine_state<A>();
  free_aligned(e);
}

template <class A>
sieve_result sieve_on_build(void *state, const sieve_job &job, const sieve_hooks &hooks, bool &sieve_reported)
{
  return run_sieve(*(engine_state<A> *)state, job, hooks, sieve_reported);
}

template <class A>
void add_build_work(sieve_work &w, const void *state)
{
  add_work(w, *(const engine_state<A> *)state);
}

template <class A>
bool build_ready(const void *state)
{
  return ((const engine_state<A> *)state)->engine_ready;
}

// The OpenCL build's device search of each build (engine/opencl_search.h).
#ifdef TERVIN_OPENCL
#include "engine/opencl_search.h"
#define TERVIN_DEVICE_INSTANCE(A) \
  ;                               \
  template sieve_result device_sieve_on_build<A>(void *, opencl_engine &, const sieve_job &, const sieve_hooks &, bool &)
#else
#define TERVIN_DEVICE_INSTANCE(A)
#endif

#define TERVIN_ENGINE_INSTANCE(A)                                                                                \
  template void *make_build_state<A>(run_error &);                                                               \
  template void release_build_state<A>(void *);                                                                  \
  template sieve_result sieve_on_build<A>(void *, const sieve_job &, const sieve_hooks &, bool &);               \
  template void add_build_work<A>(sieve_work &, const void *);                                                   \
  template bool build_ready<A>(const void *) TERVIN_DEVICE_INSTANCE(A)
