// merge: the assimilator's script. A result is proved whole before anything
// is written, its lines not yet in the store are appended in one write and
// put on disk, and only then is its range recorded as done: a crash between
// the two leaves a range whose factors are stored but that is not marked,
// and merging it again adds nothing. The same result merged twice adds
// nothing either. One merge at a time holds the store's lock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "run/grid_tool/grid_options.h"
#include "run/grid_tool/grid_tool.h"

std::string store_file(const char *store, const char *name) { return std::string(store) + "/" + name; }

std::vector<p_range> read_done_ranges(const char *store)
{
  std::string path = store_file(store, "done.txt");
  std::vector<p_range> done;
  if (access(path.c_str(), F_OK) != 0)
    return done;
  std::string data = read_whole_file(path.c_str());
  size_t at = 0;
  for (uint32_t number = 1; at < data.size(); number++) {
    size_t end = data.find('\n', at);
    p_range r;
    // Only the line the merge writes: "P0 P1", P0 <= P1 < 2^62.
    std::string line = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const char *s = line.c_str();
    if (end == std::string::npos || !digits_value(&s, UINT64_MAX, &r.p0) || *s++ != ' ' ||
        !digits_value(&s, UINT64_MAX, &r.p1) || s != line.c_str() + line.size() || !(r.p0 <= r.p1) ||
        r.p1 >= GRID_P_LIMIT) {
      hint_store_mend(path.c_str(), data, number);
      error("Line %u of `%s' is not a line \"P0 P1\" of a done range.", number, path.c_str());
    }
    done.push_back(r);
    at = end + 1;
  }
  return done;
}

std::vector<std::string> store_factor_files(const char *store)
{
  std::vector<std::string> files;
  DIR *dir = opendir(store);
  if (dir == nullptr)
    error("Cannot read the store folder `%s': %s.", store, strerror(errno));
  for (struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
    p_range r;
    std::string name = e->d_name;
    bool unit = range_from_name(e->d_name, r) && name == unit_name(r) + ".txt";
    if (unit || name == "factors.txt")
      files.push_back(store_file(store, e->d_name));
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

void lock_store(const char *store)
{
  struct stat st;
  if (stat(store, &st) != 0 || !S_ISDIR(st.st_mode))
    error("The store folder `%s' does not exist.", store);
  std::string path = store_file(store, "merge.lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    error("Failed to open %sput file `%s'.", "out", path.c_str());
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      error("Cannot lock `%s': %s.", path.c_str(), strerror(errno));
}

int grid_merge(int argc, char **argv, FILE *)
{
  grid_options o = parse_grid_options(argc, argv, "input pmin pmax store per-range error");
  if (o.store == nullptr)
    error("merge: give the store folder with --store DIR.");
  lock_store(o.store);  // before the log, which is in the store
  static std::string log_name;
  log_name = store_file(o.store, "tervin-grid.log");
  console.log_file_name = log_name.c_str();
  if (o.failed_unit) {
    // The assimilator's call for a work unit that ended without a valid
    // result, "--error MASK WU_NAME WU_ID BATCH": there is nothing to merge;
    // the unit's range stays undone, to be cut again.
    std::string args;
    for (const char *a : o.files)
      args += std::string(" ") + a;
    p_range r;
    if (o.files.size() >= 2 && range_from_name(o.files[1], r))
      logger("Work unit failed (--error%s): nothing merged, its range %" PRIu64 "..%" PRIu64
             " is not done (cut it again with `split -p %" PRIu64 " -P %" PRIu64 " -n 1').",
             args.c_str(), r.p0, r.p1, r.p0, r.p1);
    else
      logger("Work unit failed (--error%s): nothing merged, its range is not done.", args.c_str());
    return 0;
  }
  p_range given = given_range(o, "merge");
  if (o.sieve == nullptr)
    error("merge: give the sieve file of the work units with -i SIEVE.");
  if (o.files.empty())
    error("merge: no result file given.");
  sieve_terms terms = load_sieve_file(o.sieve);
  std::vector<std::pair<p_range, proved_result>> results;
  for (const char *path : o.files) {
    p_range range = range_of_result(path, given);
    results.push_back({range, prove_result(path, range, terms)});
  }

  std::map<std::string, std::set<std::string>> known;  // store file -> its lines
  std::map<std::string, std::string> added;            // store file -> lines to append
  std::vector<std::string> notes;                       // logged once it is all on disk
  for (size_t i = 0; i < results.size(); i++) {
    const auto &[range, result] = results[i];
    std::string target = store_file(o.store, o.per_range ? (unit_name(range) + ".txt").c_str() : "factors.txt");
    auto [lines, fresh] = known.try_emplace(target);
    if (fresh && access(target.c_str(), F_OK) == 0)
      for (const factor_line &f : read_store_result(target.c_str()).lines)
        lines->second.insert(line_text(f));
    size_t count = 0;
    for (const factor_line &f : result.lines) {
      std::string text = line_text(f);
      if (lines->second.insert(text).second) {
        added[target] += text;
        count++;
      }
    }
    char note[400];
    snprintf(note, sizeof note, "Merged `%s' (%" PRIu64 "..%" PRIu64 "): %zu new line%s of %zu into `%s'.",
             o.files[i], range.p0, range.p1, count, count == 1 ? "" : "s", result.lines.size(), target.c_str());
    notes.push_back(note);
  }
  for (const auto &[target, lines] : added)
    append_durably(target.c_str(), lines);

  std::vector<p_range> done = read_done_ranges(o.store);
  std::string records;
  for (const auto &[range, result] : results) {
    bool recorded = false;
    for (const p_range &d : done)
      recorded = recorded || (d.p0 == range.p0 && d.p1 == range.p1);
    if (!recorded) {
      done.push_back(range);
      char line[64];
      snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 "\n", range.p0, range.p1);
      records += line;
    }
  }
  if (!records.empty())
    append_durably(store_file(o.store, "done.txt").c_str(), records);
  for (const std::string &note : notes)
    logger("%s", note.c_str());
  return 0;
}
