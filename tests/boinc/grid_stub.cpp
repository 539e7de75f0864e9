// A small application for the grid tests, shaped as tervin uses the grid
// layer: it connects first, resolves its file names, works through numbered
// steps reporting the fraction done, writes a timed checkpoint when the client
// allows one, and stops on a request as tervin stops on SIGTERM (checkpoint
// first), then quits without finishing or finishes with the abort status.
//
//   grid_stub [-n STEPS] [-m MS PER STEP] [-w MS BEFORE THE FIRST] [-v] [-r NAME]...
//
// Prints "signals kept" (or the signals grid_init changed), "cpus N", one
// "NAME -> PHYSICAL: FIRST LINE" per -r, "resumed at STEP" after a restart,
// "step N" after each step with -v, and at the end "done", "quit at STEP" or
// "abort at STEP" with the number of timed checkpoints. Each step counts as
// one second of processor time in the checkpoints it tells the client of, a
// figure a test can tell from the library's own measure.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/grid.h"
#include "common/replace_file.h"

static void on_signal(int) {}

// Installs handlers of our own before grid_init and checks that they are
// still there after it.
static void check_signals_kept()
{
  const int signals[] = {SIGINT, SIGTERM};
  for (int s : signals)
    signal(s, on_signal);
  signal(SIGPIPE, SIG_DFL);
  grid_init();
  bool kept = true;
  for (int s : signals) {
    struct sigaction sa;
    sigaction(s, nullptr, &sa);
    if (sa.sa_handler != on_signal) {
      printf("signal %d changed\n", s);
      kept = false;
    }
  }
  struct sigaction sa;
  sigaction(SIGPIPE, nullptr, &sa);
  if (sa.sa_handler != SIG_DFL) {
    printf("signal %d changed\n", SIGPIPE);
    kept = false;
  }
  if (kept)
    printf("signals kept\n");
}

static void show_resolved(const char *name)
{
  const char *physical = grid_file_name(name);
  char line[200] = "(missing)";
  if (FILE *f = fopen(physical, "r")) {
    if (fgets(line, sizeof line, f) == nullptr)
      line[0] = 0;
    line[strcspn(line, "\n")] = 0;
    fclose(f);
  }
  printf("%s -> %s: %s\n", name, physical, line);
}

static const char *state_name;  // the step to continue at, one line

static unsigned read_state()
{
  unsigned step = 0;
  if (FILE *f = fopen(state_name, "r")) {
    if (fscanf(f, "%u", &step) != 1)
      step = 0;
    fclose(f);
  }
  return step;
}

static void save_state(unsigned step)
{
  replacement r;
  if (!open_replacement(r, state_name)) {
    printf("cannot write %s\n", state_name);
    return;
  }
  fprintf(r.file, "%u\n", step);
  if (!commit_replacement(r, state_name))
    printf("cannot write %s\n", state_name);
}

int main(int argc, char **argv)
{
  unsigned steps = 10, step_ms = 100, start_ms = 0;
  bool each_step = false;
  std::vector<const char *> names;
  int opt;
  while ((opt = getopt(argc, argv, "n:m:w:vr:")) != -1) {
    if (opt == 'n')
      steps = (unsigned)atoi(optarg);
    else if (opt == 'm')
      step_ms = (unsigned)atoi(optarg);
    else if (opt == 'w')
      start_ms = (unsigned)atoi(optarg);
    else if (opt == 'v')
      each_step = true;
    else if (opt == 'r')
      names.push_back(optarg);
    else
      return 2;
  }

  check_signals_kept();
  printf("cpus %u\n", grid_cpu_count());
  for (const char *n : names)
    show_resolved(n);
  state_name = grid_file_name("stub_state.txt");
  unsigned step = read_state();
  if (step > 0)
    printf("resumed at %u\n", step);
  fflush(stdout);

  unsigned checkpoints = 0;
  grid_fraction_done((double)step / steps);
  std::this_thread::sleep_for(std::chrono::milliseconds(start_ms));  // start-up work
  while (step < steps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    step++;
    if (each_step) {
      printf("step %u\n", step);
      fflush(stdout);
    }
    grid_fraction_done((double)step / steps);
    if (grid_time_to_checkpoint()) {
      save_state(step);
      grid_checkpoint_completed(step);
      checkpoints++;
    }
    int request = grid_request();
    if (request != GRID_NONE) {
      save_state(step);
      grid_checkpoint_completed(step);
      printf("%s at %u, %u timed checkpoints\n", request == GRID_QUIT ? "quit" : "abort", step, checkpoints);
      if (request == GRID_QUIT)
        grid_quit();
      grid_finish(GRID_ABORT_STATUS);
    }
  }
  remove(state_name);
  printf("done, %u timed checkpoints\n", checkpoints);
  grid_finish(0);
}
