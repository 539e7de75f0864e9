// The worker pool of a multi-threaded sieve. Blocks of primes live in a
// ring; a block is filled by the generator, queued, taken by a worker,
// searched and finally committed, always in the order of its number. Block
// sizes follow the measured cost of a prime so that a block takes about
// PARALLEL_BLOCK_SECONDS (common/tuning.h).
#include "engine/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/event_flags.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/tuning.h"

namespace {

enum { BLOCK_FREE, BLOCK_FILLING, BLOCK_QUEUED, BLOCK_SEARCHING, BLOCK_DONE };

struct prime_block {
  uint64_t *primes = nullptr;  // BLOCK_MAX_PRIMES entries
  uint32_t count = 0, target = 0;
  hit_list hits;
  double seconds = 0;  // the worker's search time
  int state = BLOCK_FREE;
};

// queued and the block states are shared with the workers under lock;
// committed, filling and the cost estimate belong to the calling thread.
struct pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a block was queued, or quit
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // a block was searched
  prime_block *ring = nullptr;
  uint32_t ring_size = 0;
  uint64_t queued = 0;     // blocks handed to the workers; block b is ring[b % ring_size]
  uint64_t taken = 0;      // blocks taken by a worker
  uint64_t committed = 0;  // blocks committed
  bool quit = false;  // the workers end: when every block is committed, or on a stop
  prime_block *filling = nullptr;  // ring[queued % ring_size] while the generator fills it
  const sieve_hooks *hooks = nullptr;
  factor_output *out = nullptr;
  const sieve_tables *tables = nullptr;
  stop_reason stop = STOP_NONE;  // once set, nothing more is filled or committed
  uint64_t stop_at = 0;
  search_worker *workers = nullptr;
  long first_cpu = -1;
  double seconds_per_prime = 0;
  uint32_t next_target = BLOCK_MIN_PRIMES;
};

struct worker_start {
  pool *P;
  uint32_t index;
};

double monotonic_seconds()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void pin_to_cpu(long cpu)
{
  if (cpu < 0 || cpu >= CPU_SETSIZE)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET((int)cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);  // a refusal leaves the thread unpinned
}

void *worker_main(void *arg)
{
  grid_thread_init();
  worker_start *w = (worker_start *)arg;
  pool &P = *w->P;
  if (P.first_cpu >= 0)
    pin_to_cpu(P.first_cpu + (long)w->index);
  search_worker &sw = P.workers[w->index];
  pthread_mutex_lock(&P.lock);
  for (;;) {
    while (P.taken == P.queued && !P.quit)
      pthread_cond_wait(&P.work, &P.lock);
    if (P.quit)  // every block committed, or the rest dropped
      break;
    prime_block &b = P.ring[P.taken++ % P.ring_size];
    b.state = BLOCK_SEARCHING;
    pthread_mutex_unlock(&P.lock);
    double t0 = monotonic_seconds();
    sw.search(sw.state, b.primes, b.count, b.hits);
    double t = monotonic_seconds() - t0;
    pthread_mutex_lock(&P.lock);
    b.seconds = t;
    b.state = BLOCK_DONE;
    pthread_cond_signal(&P.done);
  }
  pthread_mutex_unlock(&P.lock);
  return nullptr;
}

void learn_cost(pool &P, const prime_block &b)
{
  double sample = b.seconds / b.count;
  P.seconds_per_prime = P.seconds_per_prime == 0 ? sample : 0.75 * P.seconds_per_prime + 0.25 * sample;
  double target = P.seconds_per_prime > 0 ? PARALLEL_BLOCK_SECONDS / P.seconds_per_prime : BLOCK_MAX_PRIMES;
  P.next_target = (uint32_t)std::clamp(target, (double)BLOCK_MIN_PRIMES, (double)BLOCK_MAX_PRIMES);
}

// Events are handled where every prime below a known prime is committed: the
// first prime of the oldest block not yet committed. When there is none (all
// committed, nothing filled yet) the next prime of the generator is that
// prime, and on_prime handles them there.
void stop_pool(pool &P, stop_reason reason, uint64_t p)
{
  P.stop = reason;
  P.stop_at = p;
}

void handle_events(pool &P)
{
  uint64_t p;
  if (P.committed < P.queued)
    p = P.ring[P.committed % P.ring_size].primes[0];
  else if (P.filling != nullptr && P.filling->count != 0)
    p = P.filling->primes[0];
  else
    return;
  stop_reason reason = P.hooks->process_events(P.hooks->ctx, p);
  if (reason != STOP_NONE)
    stop_pool(P, reason, p);
}

// Commits the searched blocks at the head of the ring; with wait set, waits
// for the head block first.
void commit_ready(pool &P, bool wait)
{
  while (P.committed < P.queued && P.stop == STOP_NONE) {
    prime_block &b = P.ring[P.committed % P.ring_size];
    pthread_mutex_lock(&P.lock);
    while (wait && b.state != BLOCK_DONE)
      pthread_cond_wait(&P.done, &P.lock);
    bool ready = b.state == BLOCK_DONE;
    pthread_mutex_unlock(&P.lock);
    if (!ready)
      return;
    wait = false;
    if (!commit_hits(*P.tables, b.hits, *P.out)) {
      stop_pool(P, STOP_FAILED, b.primes[0]);
      return;
    }
    learn_cost(P, b);
    b.count = 0;
    b.state = BLOCK_FREE;
    P.committed++;
    P.hooks->check_timers(P.hooks->ctx);
    if (events_pending)
      handle_events(P);
  }
}

void queue_filling(pool &P)
{
  prime_block *b = P.filling;
  P.filling = nullptr;
  pthread_mutex_lock(&P.lock);
  b->state = BLOCK_QUEUED;
  P.queued++;
  pthread_cond_signal(&P.work);
  pthread_mutex_unlock(&P.lock);
}

void start_filling(pool &P)
{
  // The slot of the next block must have been committed before it is filled.
  commit_ready(P, false);
  while (P.queued - P.committed >= P.ring_size && P.stop == STOP_NONE)
    commit_ready(P, true);
  if (P.stop != STOP_NONE) {
    P.filling = nullptr;
    return;
  }
  prime_block &b = P.ring[P.queued % P.ring_size];
  b.state = BLOCK_FILLING;
  b.count = 0;
  b.target = P.next_target;
  P.filling = &b;
}

void on_prime(void *ctx, uint64_t p)
{
  pool &P = *(pool *)ctx;
  if (P.stop != STOP_NONE)
    return;
  prime_block *b = P.filling;
  if (events_pending && b->count == 0 && P.committed == P.queued) {
    stop_reason reason = P.hooks->process_events(P.hooks->ctx, p);
    if (reason != STOP_NONE) {
      stop_pool(P, reason, p);
      return;
    }
  }
  b->primes[b->count++] = p;
  if (b->count == b->target) {
    queue_filling(P);
    start_filling(P);
  }
}

bool on_batch(void *ctx)
{
  pool &P = *(pool *)ctx;
  P.hooks->check_timers(P.hooks->ctx);
  commit_ready(P, false);
  return P.stop == STOP_NONE;
}

}  // namespace

sieve_result parallel_sieve(prime_generator &g, const sieve_job &job, const sieve_hooks &hooks,
                            search_worker *workers, uint32_t worker_count)
{
  pool P;
  P.hooks = &hooks;
  P.out = job.out;
  P.tables = job.tables;
  P.workers = workers;
  P.first_cpu = job.first_cpu;
  // The ring and the threads' records; when memory runs out the range fails
  // before any worker starts.
  run_error &err = job.out->error;
  P.ring_size = worker_count * BLOCKS_PER_WORKER;
  P.ring = (prime_block *)try_malloc((size_t)P.ring_size * sizeof(prime_block), err);
  uint32_t blocks = 0;
  bool ready = P.ring != nullptr;
  for (; ready && blocks < P.ring_size; blocks++) {
    new (&P.ring[blocks]) prime_block;
    P.ring[blocks].primes = (uint64_t *)try_malloc(BLOCK_MAX_PRIMES * sizeof(uint64_t), err);
    ready = P.ring[blocks].primes != nullptr;
  }
  pthread_t *threads = ready ? (pthread_t *)try_malloc((size_t)worker_count * sizeof(pthread_t), err) : nullptr;
  worker_start *starts =
      threads ? (worker_start *)try_malloc((size_t)worker_count * sizeof(worker_start), err) : nullptr;
  if (starts == nullptr)
    stop_pool(P, STOP_FAILED, job.first);
  else
    start_filling(P);

  // Workers never take signals: the handlers only raise flags, which the
  // calling thread handles between blocks.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  uint32_t started = 0;
  for (; P.stop == STOP_NONE && started < worker_count; started++) {
    starts[started] = worker_start{&P, started};
    int rc = pthread_create(&threads[started], nullptr, worker_main, &starts[started]);
    if (rc != 0) {
      set_error(job.out->error, "Could not start worker thread %u of %u: %s.", started + 1, worker_count,
                strerror(rc));
      stop_pool(P, STOP_FAILED, job.first);
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  if (P.stop == STOP_NONE)
    prime_sieve(g, job.first, job.last, on_prime, on_batch, &P);
  if (P.stop == STOP_NONE && g.error.set) {  // nothing more is committed
    set_error(err, "%s", g.error.text);
    stop_pool(P, STOP_FAILED, job.first);
  }
  if (P.stop == STOP_NONE && P.filling->count != 0)
    queue_filling(P);
  while (P.committed < P.queued && P.stop == STOP_NONE)
    commit_ready(P, true);

  // Complete, or stopped: the workers take no further block, finish the one
  // they search, and end.
  pthread_mutex_lock(&P.lock);
  P.quit = true;
  pthread_cond_broadcast(&P.work);
  pthread_mutex_unlock(&P.lock);
  for (uint32_t i = 0; i < started; i++)
    pthread_join(threads[i], nullptr);
  free(starts);
  free(threads);
  for (uint32_t i = 0; i < blocks; i++) {
    free(P.ring[i].primes);
    free_hits(P.ring[i].hits);
  }
  free(P.ring);
  pthread_mutex_destroy(&P.lock);
  pthread_cond_destroy(&P.work);
  pthread_cond_destroy(&P.done);
  return sieve_result_of(P.stop, P.stop_at);
}
