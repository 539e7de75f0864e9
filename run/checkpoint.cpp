// The checkpoint of the current range: one line naming the first prime not
// yet searched, the factor count, both clocks and what the checkpoint
// belongs to (the range and the sieve file). It is replaced through a
// temporary file, so a crash while writing leaves the previous checkpoint,
// and written only once the factor lines below its prime are on disk.
#include "run/checkpoint.h"

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/globals.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "common/tuning.h"
#include "run/clocks.h"
#include "run/run_state.h"
#include "sequences/factors.h"
#include "sequences/number_text.h"
#include "sequences/seqs.h"
#include "sequences/xfile.h"

// Longer than any line this program writes; a longer first line is no
// checkpoint of ours.
enum { CHECKPOINT_LINE_MAX = 512 };

// What a checkpoint belongs to: the range and the sieve file, the latter by
// its sequences (each k and sign, in file order) and its n range, so that a
// newer copy of the same file with factored terms removed still matches,
// also when they were its smallest or largest n: its n range then lies
// within the recorded one.
struct checkpoint_owner {
  uint64_t range_start = 0, range_end = 0;
  uint32_t sequences = 0;
  uint64_t sequence_hash = 0;  // FNV-1a over each k and sign
  uint32_t nmin = 0, nmax = 0;
};

static checkpoint_owner current_owner(const seq_table &t, uint64_t range_start, uint64_t range_end)
{
  checkpoint_owner o;
  o.range_start = range_start;
  o.range_end = range_end;
  o.sequences = t.count;
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
  for (uint32_t i = 0; i < t.count; i++) {
    for (int shift = 0; shift < 32; shift += 8)
      mix((uint8_t)(t.seqs[i].k >> shift));
    mix(t.seqs[i].c > 0 ? '+' : '-');
  }
  o.sequence_hash = h;
  o.nmin = t.nmin;
  o.nmax = t.nmax;
  return o;
}

// What differs between the owner a checkpoint records and this run's, for
// the warning; "" when nothing does.
static void describe_difference(const checkpoint_owner &stored, const checkpoint_owner &now, char *out, size_t size)
{
  out[0] = '\0';
  size_t len = 0;
  auto add = [&](const char *text) {
    int n = snprintf(out + len, size - len, "%s%s", len == 0 ? "" : " and ", text);
    if (n > 0)
      len = len + (size_t)n < size ? len + (size_t)n : size - 1;
  };
  char part[96];
  if (stored.range_start != now.range_start || stored.range_end != now.range_end) {
    snprintf(part, sizeof part, "the range %" PRIu64 " to %" PRIu64, stored.range_start, stored.range_end);
    add(part);
  }
  if (stored.sequences != now.sequences || stored.sequence_hash != now.sequence_hash)
    add("other sequences");
  else if (now.nmin < stored.nmin || now.nmax > stored.nmax) {
    snprintf(part, sizeof part, "the n range %u to %u", stored.nmin, stored.nmax);
    add(part);
  }
}

// How a field's value is written, and what a message says was expected.
enum field_kind { WHOLE64, WHOLE32, SECONDS, FRACTION, HASH };

static const char *expected_value(field_kind kind)
{
  switch (kind) {
  case WHOLE64:
    return "a whole number below 2^64";
  case WHOLE32:
    return "a whole number below 2^32";
  case SECONDS:
    return "seconds, a decimal number";
  case FRACTION:
    return "a decimal fraction";
  default:
    return "up to 16 hexadecimal digits";
  }
}

// Digits with at most one decimal point among them ("12.500", "3.", "0"):
// what the writer's %.3f and %f give. Returns where they end, or nullptr.
static const char *read_decimal(const char *text, double &value)
{
  const char *p = text;
  while (*p >= '0' && *p <= '9')
    p++;
  if (p == text)
    return nullptr;
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9'; p++) {
    }
  value = strtod(text, nullptr);
  return p;
}

static const char *read_hash(const char *text, uint64_t &value)
{
  const char *p = text;
  uint64_t v = 0;
  for (; isxdigit((unsigned char)*p) && p - text < 16; p++)
    v = v << 4 | (uint64_t)(isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10);
  if (p == text)
    return nullptr;
  value = v;
  return p;
}

enum field_result { FIELD_READ, FIELD_ABSENT, FIELD_BAD };

// The field `key` (with its comma, but for the first) at `at`. A line that
// ends before it, or within its key, or with its value empty, was cut short
// there: FIELD_ABSENT. A value must end at the next comma or the line's end.
// On FIELD_BAD, `wrong` says what the line has and what was expected.
static field_result read_field(const char *&at, const char *key, field_kind kind, uint64_t *whole, double *real,
                               char *wrong, size_t size)
{
  size_t key_len = strlen(key), rest = strlen(at);
  bool cut = rest == 0 || (rest < key_len && strncmp(at, key, rest) == 0) ||
             (rest == key_len && strncmp(at, key, key_len) == 0);
  if (cut)
    return FIELD_ABSENT;
  const char *value = at + key_len, *end = nullptr;
  if (strncmp(at, key, key_len) == 0) {
    uint64_t v = 0;
    double d = 0;
    end = kind == WHOLE64   ? read_whole(value, UINT64_MAX, v)
          : kind == WHOLE32 ? read_whole(value, UINT32_MAX, v)
          : kind == HASH    ? read_hash(value, v)
                            : read_decimal(value, d);
    if (end != nullptr && (*end == ',' || *end == '\0')) {
      if (whole != nullptr)
        *whole = v;
      if (real != nullptr)
        *real = d;
      at = end;
      return FIELD_READ;
    }
  }
  const char *name = key[0] == ',' ? key + 1 : key;
  const char *shown = at[0] == ',' ? at + 1 : at;
  snprintf(wrong, size, "has `%s', expected %sN with N %s", quoted(shown, strcspn(shown, ",")).text, name,
           expected_value(kind));
  return FIELD_BAD;
}

// The checkpoint line, read strictly: each number whole and of its kind. The
// fields after pmin may be missing at the end (a line written before they
// existed, or cut short), and then keep their defaults; the owner's keys
// come all six or not at all. Later keys, of a newer version, are passed
// over. False, with what is wrong in `wrong`, for a malformed line.
static bool parse_checkpoint_line(const char *line, uint64_t &pmin, uint32_t &count, double &cpu, double &elapsed,
                                  bool &owned, checkpoint_owner &o, char *wrong, size_t size)
{
  const char *at = line;
  uint64_t count64 = 0, sequences = 0, nmin = 0, nmax = 0;
  double frac = 0;
  field_result r = read_field(at, "pmin=", WHOLE64, &pmin, nullptr, wrong, size);
  if (r == FIELD_ABSENT)
    snprintf(wrong, size, "has no number after `pmin=', expected pmin=N with N %s", expected_value(WHOLE64));
  if (r != FIELD_READ)
    return false;
  struct {
    const char *key;
    field_kind kind;
    uint64_t *whole;
    double *real;
  } const clocks[] = {{",factor_count=", WHOLE32, &count64, nullptr},
                      {",cpu_secs=", SECONDS, nullptr, &cpu},
                      {",frac_done=", FRACTION, nullptr, &frac},  // written for people, not used
                      {",elapsed_secs=", SECONDS, nullptr, &elapsed}},
    owner[] = {{",range_start=", WHOLE64, &o.range_start, nullptr},
               {",range_end=", WHOLE64, &o.range_end, nullptr},
               {",sequences=", WHOLE32, &sequences, nullptr},
               {",sequence_hash=", HASH, &o.sequence_hash, nullptr},
               {",nmin=", WHOLE32, &nmin, nullptr},
               {",nmax=", WHOLE32, &nmax, nullptr}};
  for (const auto &f : clocks) {
    r = read_field(at, f.key, f.kind, f.whole, f.real, wrong, size);
    if (r == FIELD_BAD)
      return false;
    count = (uint32_t)count64;
    if (r == FIELD_ABSENT)
      return true;
  }
  // A checkpoint written before the owner was recorded has none of its keys,
  // and is taken as one of this run.
  if (strncmp(at, owner[0].key, strlen(owner[0].key)) != 0)
    return true;
  for (const auto &f : owner) {
    r = read_field(at, f.key, f.kind, f.whole, f.real, wrong, size);
    if (r == FIELD_ABSENT)
      snprintf(wrong, size, "ends before %sN with N %s", f.key + 1, expected_value(f.kind));
    if (r != FIELD_READ)
      return false;
  }
  o.sequences = (uint32_t)sequences;
  o.nmin = (uint32_t)nmin;
  o.nmax = (uint32_t)nmax;
  owned = true;
  return true;
}

uint64_t read_checkpoint(run_state &rs, uint64_t range_start, uint64_t range_end)
{
  uint64_t stored_pmin = 0;
  uint32_t count = 0;
  double cpu = 0.0, elapsed = 0.0;
  const char *checkpoint_file_name = rs.checkpoint_file_name;
  rs.checkpoint.on_disk = 0;  // until one of this range is resumed or written
  FILE *file = fopen(grid_file_name(checkpoint_file_name), "r");
  if (file == nullptr)
    return range_start;
  // The first line, read without any seek; a NUL byte in it makes the file
  // unreadable, as sscanf would otherwise stop there and accept the rest.
  char line[CHECKPOINT_LINE_MAX + 1];
  size_t len = 0;
  int ch;
  while (len < CHECKPOINT_LINE_MAX && (ch = getc(file)) != EOF && ch != '\n')
    line[len++] = (char)ch;
  line[len] = '\0';
  if (len > 0 && line[len - 1] == '\r')
    line[--len] = '\0';
  checkpoint_owner stored;
  bool owned = false;
  char wrong[160];
  if (memchr(line, '\0', len) != nullptr || strncmp(line, "pmin=", 5) != 0) {
    fclose(file);
    error("Cannot read checkpoint from `%s'.", checkpoint_file_name);
  }
  if (!parse_checkpoint_line(line, stored_pmin, count, cpu, elapsed, owned, stored, wrong, sizeof wrong)) {
    fclose(file);
    error("Cannot read checkpoint from `%s': line 1 %s.", checkpoint_file_name, wrong);
  }
  xfclose(file, checkpoint_file_name);
  // Strictly inside the range; a checkpoint that records its owner may also
  // stand just past the end: the range was complete, and only its end is
  // left to do.
  bool inside = range_start < stored_pmin && (stored_pmin < range_end || (owned && stored_pmin == range_end + 1));
  if (!inside)
    return range_start;
  if (owned) {
    char differs[256];
    describe_difference(stored, current_owner(rs.tables->seqs, range_start, range_end), differs, sizeof differs);
    if (differs[0] != '\0') {
      warning("Not resuming from `%s': it belongs to %s; the range starts at p=%" PRIu64 ".", checkpoint_file_name,
              differs, range_start);
      return range_start;
    }
  }
  report(1, "Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", stored_pmin, checkpoint_file_name);
  rs.out.factor_count = count;
  set_cpu_seconds(rs, cpu);
  set_elapsed_seconds(rs, elapsed);
  rs.checkpoint.on_disk = stored_pmin;
  return stored_pmin;
}

// A write that failed with the system's reason: the old checkpoint (or none)
// stays, and the run goes on; the warning is warn_of_failed_checkpoint's,
// or at a stop the stop's own line.
static void checkpoint_failed(run_state &rs, int reason)
{
  checkpoint_health &h = rs.checkpoint;
  if (h.failed_writes == 0)
    h.failing_since = time(nullptr);
  if (reason != h.failure)
    h.warned_ms = 0;  // a new reason is said at once
  h.failure = reason != 0 ? reason : EIO;
  h.failed_writes++;
  grid_checkpoint_failed();
}

bool write_checkpoint(run_state &rs, uint64_t p)
{
  if (!sync_factor_files(rs.out.files, rs.out.error))
    return false;
  const char *checkpoint_file_name = rs.checkpoint_file_name;
  replacement r;
  if (!open_replacement(r, checkpoint_file_name)) {
    checkpoint_failed(rs, errno);
    return true;
  }
  checkpoint_owner o = current_owner(rs.tables->seqs, rs.sieve_start, rs.pmax);
  double cpu = cpu_seconds(rs);
  fprintf(r.file,
          "pmin=%" PRIu64 ",factor_count=%u,cpu_secs=%.3f,frac_done=%f,elapsed_secs=%.3f,range_start=%" PRIu64
          ",range_end=%" PRIu64 ",sequences=%u,sequence_hash=%016" PRIx64 ",nmin=%u,nmax=%u\n",
          p, rs.out.factor_count, cpu, fraction_done(rs, p), elapsed_seconds(rs), o.range_start, o.range_end, o.sequences,
          o.sequence_hash, o.nmin, o.nmax);
  if (!commit_replacement(r, checkpoint_file_name)) {
    checkpoint_failed(rs, errno);
    return true;
  }
  checkpoint_health &h = rs.checkpoint;
  if (h.failure != 0 && h.warned_ms != 0)
    logger("Checkpoint `%s' written again, at p=%" PRIu64 ", after %u failed write%s.", checkpoint_file_name, p,
           h.failed_writes, h.failed_writes == 1 ? "" : "s");
  h = checkpoint_health{};
  h.on_disk = p;
  // A client hears of every checkpoint on disk, the timed ones and the one
  // written on a stop, with the processor time it records.
  grid_checkpoint_completed(cpu);
  return true;
}

void warn_of_failed_checkpoint(run_state &rs)
{
  checkpoint_health &h = rs.checkpoint;
  if (h.failure == 0)
    return;
  uint64_t now = monotonic_milliseconds();
  bool first = h.warned_ms == 0;
  if (!first && now - h.warned_ms < CHECKPOINT_WARNING_SECONDS * 1000ull)
    return;
  h.warned_ms = now != 0 ? now : 1;
  if (first) {
    warning("Could not write checkpoint `%s': %s. The run goes on; a new run would start this range at p=%" PRIu64
            ".",
            rs.checkpoint_file_name, strerror(h.failure), resume_point(rs));
    return;
  }
  char since[32] = "";
  struct tm *tm = localtime(&h.failing_since);
  if (tm == nullptr || strftime(since, sizeof since, "%d %b %H:%M", tm) == 0)
    since[0] = '\0';
  warning("Still no checkpoint in `%s' (%s): %u writes failed since %s; a new run would start this range at p=%" PRIu64
          ".",
          rs.checkpoint_file_name, strerror(h.failure), h.failed_writes, since, resume_point(rs));
}

uint64_t resume_point(const run_state &rs) { return rs.checkpoint.on_disk != 0 ? rs.checkpoint.on_disk : rs.sieve_start; }

// A symbolic link stays: the file it points to goes, as a rewrite replaces
// that file.
void remove_checkpoint(const run_state &rs)
{
  // A checkpoint that stays (EIO, a read-only file system) is no loss of
  // work, but the run must not end as if all were well.
  if (!remove_through_links(rs.checkpoint_file_name))
    error("Could not remove the checkpoint `%s' of the finished range: %s.", rs.checkpoint_file_name, strerror(errno));
}
