// A stand-in for the BOINC client in tests. It lays out a slot folder as the
// client does (init_data.xml, the memory-mapped message file, link files into
// a project folder), starts a program in the slot, collects the status
// messages the program's BOINC library sends every second, and sends quit,
// abort, suspend and resume requests, all over the library's own channels.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

struct SHARED_MEM;

struct client_settings {
  bool attached = true;            // false: no init_data.xml, no message file
  double ncpus = 1;                // processors given to the task
  double checkpoint_period = 60;   // seconds between checkpoints the client allows
                                   // (its default disk interval)
  std::vector<std::string> prefix; // command words in front of the program (strace ...)
};

// One status message of the application, as the client reads it.
struct status_message {
  double seconds;                  // since the program was started
  double cpu_time, checkpoint_cpu_time;
  double fraction_done;
};

struct fake_client {
  temp_dir slot;                   // the program's working folder
  temp_dir project;                // where link files in the slot point
  client_settings settings;
  SHARED_MEM *shm = nullptr;       // the mapped message file, when attached
  pid_t pid = -1;                  // the running program, or -1
  double started = 0;              // steady-clock seconds at its start
  double last_heartbeat = 0;
  std::vector<status_message> statuses;  // of the current or last run
  std::vector<std::string> pending;      // requests the channel had no room for yet
  bool read_status = true;         // false: the status channel is left unread, as by
                                   // a client busy shutting down
  run_result result;               // of the last run that ended

  explicit fake_client(const client_settings &s = client_settings());
  ~fake_client();
  fake_client(const fake_client &) = delete;
  fake_client &operator=(const fake_client &) = delete;
};

// Writes project_file with content into the project folder and, in the slot,
// a file `logical` linking to it in the client's soft-link format.
void client_link(fake_client &c, const std::string &logical, const std::string &project_file,
                 const std::string &content);

// Starts program with args in the slot (no shell), after writing
// init_data.xml and clearing the message channels, as the client does before
// every start of a task.
void client_start(fake_client &c, const std::string &program, const std::vector<std::string> &args);

// Serves the running program (heartbeats, status messages, queued requests)
// until `until` holds, the program ends, or timeout seconds pass. Returns
// whether `until` held.
bool client_run_until(fake_client &c, const std::function<bool(const fake_client &)> &until,
                      double timeout);

// Serves the running program for the given seconds, or until it ends.
void client_serve(fake_client &c, double seconds);

// Serves the program until it ends and fills c.result; kills it, and fails
// the test, after timeout seconds.
const run_result &client_wait(fake_client &c, double timeout);

// Queues a process-control request: "<quit/>", "<abort/>", "<suspend/>" or
// "<resume/>".
void client_send(fake_client &c, const std::string &request);

// What the running program has printed so far.
std::string client_output(const fake_client &c);

// Whether the status channel holds a message the client has not read.
bool client_status_unread(const fake_client &c);

// The highest fraction done reported so far in this run (0 before any report).
double client_fraction(const fake_client &c);
