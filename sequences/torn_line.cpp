// A torn last line is told by the factor line's grammar: the beginning of a
// line, possibly followed by the zero bytes of blocks a power cut left
// unwritten, is cut; a whole line is ended. Anything else is no write of
// ours cut short and stays.
#include "sequences/torn_line.h"

#include <cerrno>
#include <cstring>

#include "common/append_file.h"
#include "common/messages.h"
#include "sequences/factor_line.h"
#include "sequences/factors.h"

namespace {

// A tail longer than the longest line of ours with a carriage return is no
// line of ours (the zero bytes after it not counted).
constexpr size_t TORN_TAIL_MAX = FACTOR_LINE_MAX + 1;

struct torn_tail {
  char text[FACTOR_LINE_MAX + 2] = "";  // the tail before its zero bytes
  size_t zeros = 0;                      // zero bytes that ended it
  bool whole = false;                    // text is a whole line
};

tail_mend judge_tail(const char *tail, size_t text_len, size_t zeros, void *ctx)
{
  torn_tail &t = *(torn_tail *)ctx;
  tail_mend m;
  factor_line f;
  if (read_back_factor_line(tail, text_len, f)) {
    m.change = true;
    m.keep = text_len;
    m.end = true;
    t.whole = true;
  } else if (factor_line_shape(tail, text_len, f) == LINE_BEGINNING) {
    m.change = true;
    m.keep = 0;
  } else {
    return m;
  }
  t.zeros = zeros;
  // The message shows the line without the carriage return of a CRLF file.
  if (text_len > 0 && tail[text_len - 1] == '\r')
    text_len--;
  memcpy(t.text, tail, text_len);
  t.text[text_len] = '\0';
  return m;
}

}  // namespace

bool mend_torn_line(const char *path, run_error &err)
{
  torn_tail t;
  mend_result r = mend_last_line(path, TORN_TAIL_MAX, judge_tail, &t);
  if (r == MEND_OPEN_FAILED) {
    set_error_hint(err, FACTOR_FILE_WRITE_HINT, "Failed to open %sput file `%s': %s.", "out", path, strerror(errno));
    return false;
  }
  if (r == MEND_FAILED) {
    set_error_hint(err, FACTOR_FILE_WRITE_HINT, "Could not mend the last line of `%s': %s.", path, strerror(errno));
    return false;
  }
  if (r != MEND_DONE)
    return true;
  if (t.whole && t.zeros == 0)
    logger("Added the line end that the last line of `%s' had lost: \"%s\".", path, t.text);
  else if (t.whole)
    warning("Cut %zu zero bytes after the last line of `%s' and ended it: \"%s\".", t.zeros, path, t.text);
  else if (t.text[0] == '\0')
    warning("Cut an incomplete last line of %zu zero bytes from `%s'.", t.zeros, path);
  else if (t.zeros == 0)
    warning("Cut the incomplete last line \"%s\" from `%s'.", t.text, path);
  else
    warning("Cut the incomplete last line \"%s\" and %zu zero bytes after it from `%s'.", t.text, t.zeros, path);
  return true;
}
