// The grid layer over the BOINC API, compiled only with TERVIN_BOINC. The
// library is told not to act on the client's quit, abort and suspend messages
// itself (it would end or freeze the process without a checkpoint); it only
// records them, and grid_request hands them to the program, which stops the
// way it stops on SIGTERM.
#include "common/grid.h"

#include <boinc/app_ipc.h>
#include <boinc/boinc_api.h>
#include <boinc/error_numbers.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/messages.h"

static_assert(GRID_ABORT_STATUS == EXIT_ABORTED_BY_CLIENT);

// How long grid_request sleeps between looks while the task is suspended: a
// tenth of a second delays a resume by less than anyone notices, and the
// sleeping loop costs no processor time worth counting.
constexpr auto SUSPEND_POLL = std::chrono::milliseconds(100);

// The signals whose handling the program owns. The library's start-up puts
// its own handler on some of them (SIGPIPE); grid_init puts the program's
// dispositions back.
static const int kept_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

// Whether grid_init has run: before it, and in programs that never call it,
// the library is not set up and a finish is a plain exit.
static bool started = false;

// The processor time of the last checkpoint on disk, and the last fraction
// done, for the status a quit sends; negative before any checkpoint.
static double checkpoint_cpu = -1;
static double last_fraction = 0;


void grid_init()
{
  if (started)
    return;
  started = true;

  struct sigaction saved[std::size(kept_signals)];
  for (size_t i = 0; i < std::size(kept_signals); i++)
    sigaction(kept_signals[i], nullptr, &saved[i]);

  BOINC_OPTIONS options;
  boinc_options_defaults(options);
  // Record the client's process-control messages and heartbeat losses in the
  // status instead of acting on them; everything else stays as the library's
  // defaults (lock file, finish file, status messages every second).
  options.direct_process_action = 0;
  int rc = boinc_init_options(&options);

  for (size_t i = 0; i < std::size(kept_signals); i++)
    sigaction(kept_signals[i], &saved[i], nullptr);
  if (rc != 0)
    error("BOINC start-up failed with error %d.", rc);
}

bool grid_started() { return started; }

void grid_thread_init()
{
  // The timer signal is sent to the process, so any thread not blocking it
  // may take it; blocked here, it always reaches the main thread.
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &timer, nullptr);
}

// Logical name -> physical name. Never freed: the returned names must stay
// valid until the very end, messages written while the process exits included.
static std::mutex names_lock;
static std::map<std::string, std::string> *names = nullptr;

const char *grid_file_name(const char *logical)
{
  if (logical == nullptr)
    return nullptr;
  std::lock_guard<std::mutex> hold(names_lock);
  if (names == nullptr)
    names = new std::map<std::string, std::string>;
  auto it = names->find(logical);
  if (it == names->end()) {
    // The client writes its link files before the task starts and never
    // changes them while it runs, so one look per name is enough.
    std::string physical;
    if (boinc_resolve_filename_s(logical, physical) != 0)
      physical = logical;
    it = names->emplace(logical, physical).first;
  }
  return it->second.c_str();
}

void grid_fraction_done(double fraction)
{
  if (!(fraction >= 0))
    fraction = 0;
  if (fraction > 1)
    fraction = 1;
  last_fraction = fraction;
  boinc_fraction_done(fraction);
}

bool grid_time_to_checkpoint()
{
  // Without a client the library would still hold checkpoints to its default
  // period of 300 s, overruling a shorter interval of the program's own.
  if (boinc_is_standalone())
    return true;
  // A true answer opens a critical section that boinc_checkpoint_completed
  // closes again.
  return boinc_time_to_checkpoint() != 0;
}

void grid_checkpoint_completed(double cpu_seconds)
{
  checkpoint_cpu = cpu_seconds;
  // Also right after a checkpoint that grid_time_to_checkpoint did not grant:
  // the library closes a critical section only when one is open.
  boinc_checkpoint_completed();
}

void grid_checkpoint_failed()
{
  // Closes the critical section of a granted checkpoint, if one is open,
  // without recording a checkpoint time.
  boinc_end_critical_section();
}

int grid_request()
{
  for (;;) {
    BOINC_STATUS status;
    boinc_get_status(&status);
    if (status.abort_request)
      return GRID_ABORT;
    // A lost heartbeat means the client has gone; it restarts the task from
    // its checkpoint when it comes back, as after a quit.
    if (status.quit_request || status.no_heartbeat)
      return GRID_QUIT;
    if (!status.suspended)
      return GRID_NONE;
    std::this_thread::sleep_for(SUSPEND_POLL);
  }
}

void grid_quit()
{
  fflush(nullptr);
  // The library's own status messages (every second, from its timer thread)
  // count processor time since this process started and the last checkpoint
  // the client has heard of. The last status names the checkpoint's own
  // time instead, the time the restart goes on from, for a client that reads
  // it (one that stays up, as when it suspends a task without keeping it in
  // memory; a client that is shutting down reads none). It is written at
  // once, over the library's last status if the client has not read that
  // yet: the client keeps only the latest, and a quit must not hold up a
  // client's shutdown. The timer thread is stopped first, and it never
  // writes over an unread status, so it sends nothing after this one.
  if (started && checkpoint_cpu >= 0 && !boinc_is_standalone() && app_client_shm != nullptr &&
      app_client_shm->shm != nullptr) {
    boinc_disable_timer_thread = true;
    char status[MSG_CHANNEL_SIZE];
    snprintf(status, sizeof status,
             "<current_cpu_time>%e</current_cpu_time>\n"
             "<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n"
             "<fraction_done>%e</fraction_done>\n",
             checkpoint_cpu, checkpoint_cpu, last_fraction);
    app_client_shm->shm->app_status.send_msg_overwrite(status);
  }
  // _exit, as the library ends a process: its timer thread still runs, and
  // destructors run by exit could pull its state away under it.
  _exit(0);
}

void grid_finish(int status)
{
  fflush(nullptr);
  if (!started)
    exit(status);
  boinc_finish(status);
  _exit(status);  // not reached: boinc_finish ends the process
}

uint32_t grid_cpu_count()
{
  APP_INIT_DATA aid;
  boinc_get_init_data(aid);
  double n = aid.ncpus;
  if (!(n > 0))
    return 0;
  if (n < 1)
    return 1;  // a share of one processor still runs one thread
  if (n >= 4294967295.0)
    return UINT32_MAX;
  return (uint32_t)n;
}

bool grid_gpu(char (&maker)[64], int &index)
{
  APP_INIT_DATA aid;
  boinc_get_init_data(aid);
  if (aid.gpu_type[0] == '\0')
    return false;
  snprintf(maker, sizeof maker, "%s", aid.gpu_type);
  index = aid.gpu_opencl_dev_index >= 0 ? aid.gpu_opencl_dev_index : aid.gpu_device_num;
  return index >= 0;
}
