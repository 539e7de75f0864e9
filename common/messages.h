// The four printers every line of output goes through, the allocation
// wrappers that turn a failure into an error, and gcd.
// The console keeps at most one status line (ended by a carriage return);
// errors, warnings and logger lines also go, timestamped, to the log file,
// which is opened and closed again for every message.
#pragma once
#include <cstddef>
#include <cstdint>

// The console: the process's one terminal and its log file. It is
// process-wide because the OS gives a process one standard output and
// standard error, and the log is a file of the whole process, written by
// every part of it, start-up, the sieve and the error that ends the run;
// main sets it once at start-up (log name, how status lines are shown, the
// verbosity of the start-up lines), the printers below keep the status line
// and the log's warning in it, and nothing else changes it.
enum { STATUS_LINE_MAX = 80 };
struct console_state {
  unsigned status_len = 0;  // characters of the status line now on screen
  char status_text[STATUS_LINE_MAX + 1] = "";  // that line, to write it again
  // Whether status lines are rewritten in place (standard output is a
  // terminal; main decides). When false every line ends with a line end and
  // none is padded: a file or a pipe collects them one under the other.
  bool status_in_place = true;
  const char *log_file_name = nullptr;  // the log, or nullptr for none
  int verbose = 0;                      // -v: the start-up's extra lines
  const char *hint = nullptr;           // error_hint's line
  bool log_warned = false;              // the log could not be written, and that was said
#ifdef TERVIN_FUZZ
  // Called by error before it exits, when set: lets a fuzz target jump back.
  void (*error_hook)(void) = nullptr;
#endif
};
extern console_state console;

void report(int line_end, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void logger(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A line that the next error prints after its own, saying what to do about
// it (the text must live until then); nullptr drops it.
void error_hint(const char *hint);
void print_and_log(const char *prefix, const char *text);
// Before the lines of a stop: on a terminal the cursor goes to a fresh line
// of its own. A status line on screen is written again whole and ended (the
// terminal's echo of ^C has overwritten its start), and otherwise the line
// starts again over what the echo left.
void end_status_line();
// A logger line for the log file alone: the log's record of a line the
// screen shows in its own way (a status line, a report line).
void log_only(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// An error found where the run cannot end at once (inside the sieve, with
// workers alive): its text is kept and travels up to the one place that
// reports it with report_error, as error() would have written it.
enum { MESSAGE_MAX = 200 };
struct run_error {
  bool set = false;
  char text[MESSAGE_MAX + 1] = "";
  const char *hint = nullptr;  // error_hint's line for it (static text), or nullptr
};
// Keeps the first error only: later ones follow from it.
void set_error(run_error &err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with the line on what to do that follows the error.
void set_error_hint(run_error &err, const char *hint, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
[[noreturn]] void report_error(const run_error &err);

// The allocations below the run control (the tables and the sieve), where
// a failure must not end the run at once: nullptr, with the same text as
// the checked form's error kept in err.
void *try_malloc(size_t size, run_error &err);
void *try_realloc(void *block, size_t size, run_error &err);  // nullptr leaves block as it was
void *try_memalign(size_t alignment, size_t size, run_error &err);

void *checked_malloc(size_t size);
void *checked_realloc(void *block, size_t size);
void *checked_memalign(size_t alignment, size_t size);
void free_aligned(void *block);

uint32_t gcd(uint32_t a, uint32_t b);
