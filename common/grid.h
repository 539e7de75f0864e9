// The program's side of a volunteer-computing client (BOINC): start-up, file
// names, progress, checkpoints, the client's quit and abort requests, and the
// end of a task. The usual build compiles grid.cpp, where every function is
// trivial; the build with TERVIN_BOINC compiles grid_boinc.cpp, which wraps the
// BOINC API. It sits in common/ because every library opens files.
// "Without a client" below means the BOINC build started by hand: no
// init_data.xml in the folder.
#pragma once
#include <cstdint>

#ifdef TERVIN_BOINC
inline constexpr bool grid_build = true;
#else
inline constexpr bool grid_build = false;
#endif

// What the client asks of the running task (grid_request).
enum : int { GRID_NONE = 0, GRID_QUIT = 1, GRID_ABORT = 2 };

// Exit status of a task that ends on the client's abort request: the status
// the client itself expects of an aborted task (BOINC's EXIT_ABORTED_BY_CLIENT).
constexpr int GRID_ABORT_STATUS = 194;

// Connects to the client; call once, first thing in main, before any file is
// opened. Without a client the requests below never come. A failure to start
// goes through error. SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM are handled
// afterwards as they were before, so signals behave as in the usual build.
// The BOINC library adds its crash handlers (they report a crash in
// stderr.txt, where it also sends the standard error stream) and a SIGALRM
// every 0.1 s, whose handler restarts interrupted system calls (SA_RESTART).
void grid_init();
// Whether grid_init has run in this process: true in the BOINC build's
// program, false in a tool or a test linked with the same libraries, and
// always in the usual build.
bool grid_started();

// Call first thing in every thread the program starts: it blocks the BOINC
// library's SIGALRM there, so the timer only ever interrupts the main thread,
// the one that called grid_init. Usual build: nothing.
void grid_thread_init();

// The physical name of the file the program calls `logical`: a file holding
// BOINC's "<soft_link>path</soft_link>" resolves to path, anything else (a
// plain file, a missing one) to itself. The result stays valid for the run.
// Usual build: returns logical. Safe to call from any thread.
const char *grid_file_name(const char *logical);

// The fraction of the task done, 0 to 1; the client shows it and sends it to
// the project's estimates. Cheap: it only stores the value.
void grid_fraction_done(double fraction);

// Whether a timed checkpoint may be written now: the client limits how often
// a task writes to disk. Without a client, and in the usual build, always
// true, so the program's own interval rules alone. After a true answer the
// caller writes the checkpoint and then calls grid_checkpoint_completed.
bool grid_time_to_checkpoint();
// Tells the client a checkpoint is on disk (it then knows how much work a
// restart would lose), with the processor time it records: the time a quit
// reports. May also follow a checkpoint written on a stop.
void grid_checkpoint_completed(double cpu_seconds);
// In place of grid_checkpoint_completed when the checkpoint could not be
// written: the client is not told of one, and keeps the last it was told of.
void grid_checkpoint_failed();

// GRID_QUIT when the client wants the task to stop for now (it restarts it
// later from its checkpoint; also when the client stopped sending heartbeats),
// GRID_ABORT when the task is to be dropped, else GRID_NONE. While the client
// has the task suspended this waits, using no processor, until it is resumed
// or asks for a quit or an abort. Cheap when nothing is pending; call it from
// the thread that can stop the run.
int grid_request();

// Ends the process after a quit request, without finishing the task: the
// client starts it again later. Every file must be closed and synced first.
// The last status sent names the processor time of the last checkpoint, so
// that a client that reads it keeps the time the restart goes on from; it
// is written at once, never waiting for the client, which may be shutting
// down. Usual build: exit(0).
[[noreturn]] void grid_quit();

// Ends the task with status (0 done, GRID_ABORT_STATUS after an abort, 1
// after an error) and the process with it; in the BOINC build this leaves the
// file boinc_finish_called, and takes about two seconds while the BOINC
// library sends its last status to the client. Every file must be closed
// first. Usual build, and a program that never called grid_init (a tool or
// a test linked with the libraries): exit(status).
[[noreturn]] void grid_finish(int status);

// The number of processors the client gives this task (init_data.xml's
// ncpus), or 0 when unknown: without a client, and in the usual build.
uint32_t grid_cpu_count();

// The GPU the client gives this task: its maker as the client names it
// (init_data.xml's gpu_type: "NVIDIA", "ATI", "intel_gpu") and its place
// among that maker's OpenCL devices (gpu_opencl_dev_index, else the
// client's device number gpu_device_num). False when the task has no GPU:
// a processor app version, without a client, and in the usual build.
bool grid_gpu(char (&maker)[64], int &index);
