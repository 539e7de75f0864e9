// The checkpoint of the current range: one line naming the first prime not
// yet searched, the factor count, both clocks and what the checkpoint
// belongs to (the range and the sieve file). It is replaced through a
// temporary file, so a crash while writing leaves the previous checkpoint,
// and written only once the factor lines below its prime are on disk.
#include "run/checkpoint.h"

#include <cerrno>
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
  // frac_done is written for people and skipped here.
  int end = 0;
  int n = memchr(line, '\0', len) != nullptr
              ? 0
              : sscanf(line, "pmin=%" SCNu64 ",factor_count=%" SCNu32 ",cpu_secs=%lf,frac_done=%*f,elapsed_secs=%lf%n",
                       &stored_pmin, &count, &cpu, &elapsed, &end);
  // The owner's keys follow the clocks; a checkpoint written before they
  // existed has none, and is taken as one of this run.
  checkpoint_owner stored;
  static const char OWNER_KEY[] = ",range_start=";
  bool owned = n == 4 && strncmp(line + end, OWNER_KEY, sizeof OWNER_KEY - 1) == 0;
  if (owned) {
    int m = sscanf(line + end,
                   ",range_start=%" SCNu64 ",range_end=%" SCNu64 ",sequences=%" SCNu32 ",sequence_hash=%" SCNx64
                   ",nmin=%" SCNu32 ",nmax=%" SCNu32,
                   &stored.range_start, &stored.range_end, &stored.sequences, &stored.sequence_hash, &stored.nmin,
                   &stored.nmax);
    if (m != 6)
      n = 0;
  }
  if (n < 1) {
    fclose(file);
    error("Cannot read checkpoint from `%s'.", checkpoint_file_name);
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
void remove_checkpoint(const run_state &rs) { remove_through_links(rs.checkpoint_file_name); }
