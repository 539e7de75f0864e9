// Console and log output, and the allocation wrappers. On a
// volunteer-computing client only the standard error stream reaches the
// project, so the program built for one also sends errors and warnings
// there.
#include "common/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/append_file.h"
#include "common/globals.h"
#include "common/grid.h"

console_state console;

// A log line: the "%c " stamp (at most 31 characters), a prefix of at most
// 9, the message and its line end.
enum { STAMP_MAX = 32, LOG_LINE_MAX = STAMP_MAX + 16 + MESSAGE_MAX + 2 };

void report(int line_end, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n;
  if (line_end) {
    n = vprintf(fmt, ap);
  } else {
    vsnprintf(console.status_text, sizeof console.status_text, fmt, ap);
    n = printf("%s", console.status_text);
  }
  va_end(ap);
  if (n < 0)
    n = 0;
  // Off a terminal a carriage return would run the lines together in the
  // file that collects them: every line ends with a line end there, and
  // nothing is left on screen to blank out.
  if (!console.status_in_place) {
    putchar('\n');
    if (!line_end)
      fflush(stdout);
    return;
  }
  for (; console.status_len > (unsigned)n; console.status_len--)
    putchar(' ');
  if (line_end) {
    putchar('\n');
    console.status_len = 0;
  } else {
    putchar('\r');
    fflush(stdout);
    console.status_len = (unsigned)n;
  }
}

// Appends prefix and text, timestamped, to the log file, if there is one.
// The whole log line goes out in one append, so a full disk leaves no half
// line for the next message to run into.
static void append_log_line(const char *prefix, const char *text)
{
  if (console.log_file_name == nullptr)
    return;
  char line[LOG_LINE_MAX];
  int n = 0;
  time_t now = time(nullptr);
  struct tm *tm = localtime(&now);
  if (tm != nullptr)
    n = (int)strftime(line, STAMP_MAX, "%c ", tm);
  int m = snprintf(line + n, sizeof line - (size_t)n - 1, "%s%s", prefix, text);
  if (m < 0)
    m = 0;
  size_t len = (size_t)n + ((size_t)m < sizeof line - (size_t)n - 1 ? (size_t)m : sizeof line - (size_t)n - 2);
  line[len++] = '\n';
  append_result r = append_line(console.log_file_name, line, len);
  // One warning until the log works again: a folder the program may not
  // write would otherwise put one before every message.
  if (r != APPEND_OK && !console.log_warned)
    printf(r == APPEND_OPEN_FAILED ? "WARNING: could not open log file `%s': %s\n"
                                   : "WARNING: could not write log file `%s': %s\n",
           console.log_file_name, strerror(errno));
  console.log_warned = r != APPEND_OK;
}

void end_status_line()
{
  if (!console.status_in_place)
    return;
  if (console.status_len > 0)
    printf("\r%s\n", console.status_text);
  else
    putchar('\r');
  console.status_len = 0;
  fflush(stdout);
}

void print_and_log(const char *prefix, const char *text)
{
  if (console.status_len > 0) {
    putchar('\n');
    console.status_len = 0;
  }
  append_log_line(prefix, text);
  printf("%s%s\n", prefix, text);
}

void log_only(const char *fmt, ...)
{
  char buf[MESSAGE_MAX + 1];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  append_log_line("", buf);
}

static void vmessage(const char *prefix, const char *fmt, va_list ap)
{
  char buf[MESSAGE_MAX + 1];
  vsnprintf(buf, sizeof buf, fmt, ap);
  print_and_log(prefix, buf);
  if (grid_started() && prefix[0] != '\0')
    fprintf(stderr, "%s%s\n", prefix, buf);
}

void logger(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vmessage("", fmt, ap);
  va_end(ap);
}

void warning(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vmessage("WARNING: ", fmt, ap);
  va_end(ap);
}

void error_hint(const char *hint) { console.hint = hint; }

void error(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vmessage("ERROR: ", fmt, ap);
  va_end(ap);
  if (console.hint != nullptr)
    print_and_log("", console.hint);
#ifdef TERVIN_FUZZ
  // Fuzz builds turn a fatal error into a jump back into the fuzz target.
  if (console.error_hook != nullptr)
    console.error_hook();
#endif
  fflush(stdout);
  grid_finish(1);  // exit(1), and on a client the end of the task
}

// The first error of a run_error is the one kept.
static void set_error_v(run_error &err, const char *hint, const char *fmt, va_list ap)
{
  if (err.set)
    return;
  vsnprintf(err.text, sizeof err.text, fmt, ap);
  err.set = true;
  err.hint = hint;
}

void set_error(run_error &err, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  set_error_v(err, nullptr, fmt, ap);
  va_end(ap);
}

void set_error_hint(run_error &err, const char *hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  set_error_v(err, hint, fmt, ap);
  va_end(ap);
}

void report_error(const run_error &err)
{
  if (err.hint != nullptr)
    error_hint(err.hint);
  error("%s", err.text);
}

void *try_malloc(size_t size, run_error &err)
{
  void *p = malloc(size == 0 ? 1 : size);
  if (p == nullptr)
    set_error(err, "malloc failed.");
  return p;
}

void *try_realloc(void *block, size_t size, run_error &err)
{
  void *p = realloc(block, size == 0 ? 1 : size);
  if (p == nullptr)
    set_error(err, "realloc failed.");
  return p;
}

void *checked_malloc(size_t size)
{
  void *p = malloc(size == 0 ? 1 : size);
  if (p == nullptr)
    error("malloc failed.");
  return p;
}

void *checked_realloc(void *block, size_t size)
{
  void *p = realloc(block, size == 0 ? 1 : size);
  if (p == nullptr)
    error("realloc failed.");
  return p;
}

void *try_memalign(size_t alignment, size_t size, run_error &err)
{
  if ((alignment & (alignment - 1)) != 0 || size == 0) {
    errno = EINVAL;
    set_error(err, "memalign failed.");
    return nullptr;
  }
  if (alignment < 8)
    alignment = 8;
  char *raw = size > SIZE_MAX - alignment ? nullptr : (char *)malloc(size + alignment);
  if (raw == nullptr) {
    set_error(err, "memalign failed.");
    return nullptr;
  }
  uintptr_t aligned = ((uintptr_t)raw + alignment) & ~(uintptr_t)(alignment - 1);
  ((void **)aligned)[-1] = raw;
  return (void *)aligned;
}

void *checked_memalign(size_t alignment, size_t size)
{
  run_error err;
  void *p = try_memalign(alignment, size, err);
  if (p == nullptr)
    error("%s", err.text);
  return p;
}

void free_aligned(void *block)
{
  if (block != nullptr)
    free(((void **)block)[-1]);
}

uint32_t gcd(uint32_t a, uint32_t b)
{
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}
