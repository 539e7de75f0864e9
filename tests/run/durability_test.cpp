// The order in which a real run puts its files on disk, read from the system
// calls it makes (strace -y names the file behind every descriptor): every
// temporary is synced after its last write and before its rename, the folder
// is synced after every rename and after a new file is created, and the
// factors and duplicates files are synced after their last line before each
// checkpoint that relies on them; a file cut short is synced before anything
// is written after the cut. Without it, a power cut could bring back an old
// file after a newer checkpoint, a checkpoint past lines that never reached
// the disk, or a line end written over the zero bytes of a cut undone.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// One traced call: its name, the file behind its descriptor (or the two
// names of a rename), its result.
struct call {
  std::string name, file, to;
  long result = -1;
  bool creates = false;  // an openat with O_CREAT
};

std::string base_name(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The calls of strace -f -y output, in order; names are taken within the
// test folder (its own path stands for the folder).
std::vector<call> read_trace(const std::string &text, const std::string &folder)
{
  static const std::regex line_re(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
  static const std::regex fd_re(R"(^-?\d+<([^>]*)>)");
  static const std::regex rename_re(R"re(^(?:AT_FDCWD[^,]*, )?"([^"]*)", (?:AT_FDCWD[^,]*, )?"([^"]*)")re");
  static const std::regex open_re(R"re(^AT_FDCWD[^,]*, "([^"]*)", ([A-Z_|]+))re");
  std::vector<call> calls;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, line_re))
      continue;
    call c;
    c.name = m[1];
    std::string args = m[2];
    c.result = std::stol(m[3]);
    std::smatch a;
    if (c.name.rfind("rename", 0) == 0 && std::regex_search(args, a, rename_re)) {
      c.file = base_name(a[1]);
      c.to = base_name(a[2]);
    } else if (c.name == "openat" && std::regex_search(args, a, open_re)) {
      c.file = base_name(a[1]);
      c.creates = std::string(a[2]).find("O_CREAT") != std::string::npos;
    } else if (std::regex_search(args, a, fd_re)) {
      std::string path = a[1];
      c.file = path == folder ? "." : base_name(path);
    }
    calls.push_back(c);
  }
  return calls;
}

bool is_write(const call &c) { return c.name == "write" || c.name == "writev" || c.name == "pwrite64"; }
bool is_sync(const call &c) { return (c.name == "fsync" || c.name == "fdatasync") && c.result == 0; }

// What the trace breaks of the order above, one line per fault.
std::string order_faults(const std::vector<call> &calls, const std::vector<std::string> &appended,
                         int *checkpoints)
{
  std::ostringstream faults;
  std::map<std::string, size_t> last_write, last_sync;
  size_t last_rename = 0, last_folder_sync = 0;
  bool rename_seen = false;
  std::map<std::string, size_t> created;  // new files whose folder is not synced yet
  std::map<std::string, size_t> cut;      // files cut short and not synced since
  *checkpoints = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    const call &c = calls[i];
    if (c.name == "ftruncate" && c.result == 0)
      cut[c.file] = i + 1;
    if (is_write(c) && cut.count(c.file) != 0)
      faults << "call " << i << ": write to " << c.file << " cut short at call " << cut[c.file] << " and unsynced\n";
    if (is_sync(c))
      cut.erase(c.file);
    if (is_write(c) && c.result > 0)
      last_write[c.file] = i + 1;
    if (is_sync(c)) {
      last_sync[c.file] = i + 1;
      if (c.file == ".") {
        last_folder_sync = i + 1;
        created.clear();
      }
    }
    if (c.name == "openat" && c.creates && c.result >= 0 && last_write.count(c.file) == 0 &&
        last_sync.count(c.file) == 0 && c.file.find(".tvntmp.") == std::string::npos)
      created.emplace(c.file, i + 1);
    if (c.name.rfind("rename", 0) != 0 || c.result != 0)
      continue;
    if (rename_seen && last_folder_sync < last_rename)
      faults << "call " << i << ": rename of " << c.to << " with the folder unsynced since the previous rename\n";
    if (last_sync[c.file] == 0 || last_sync[c.file] < last_write[c.file])
      faults << "call " << i << ": " << c.file << " renamed to " << c.to << " unsynced since its last write\n";
    if (c.to == "checkpoint.txt") {
      ++*checkpoints;
      for (const std::string &name : appended)
        if (last_write.count(name) && last_sync[name] < last_write[name])
          faults << "call " << i << ": checkpoint with " << name << " unsynced since its last line\n";
      for (const auto &[name, at] : created)
        faults << "call " << i << ": checkpoint with the folder entry of " << name << " (call " << at
               << ") unsynced\n";
    }
    rename_seen = true;
    last_rename = i + 1;
  }
  if (rename_seen && last_folder_sync < last_rename)
    faults << "the folder is unsynced after the last rename\n";
  for (const auto &[name, at] : created)
    faults << "the folder entry of " << name << " (call " << at << ") is never synced\n";
  return faults.str();
}

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const std::vector<std::string> TRACE = {
    "strace", "-f", "-y", "-qq", "-o", "trace.txt", "-e",
    "trace=openat,write,writev,pwrite64,fsync,fdatasync,ftruncate,rename,renameat,renameat2"};

// A run that appends factor and duplicate lines all along and rewrites its
// checkpoint at every check (-S 0), with a cache written at start-up and a
// work file rewritten at the end of its range; and the first range again,
// its factors file left by a power cut with zero bytes after its last line.
TEST(Durability, every_rename_and_new_file_reaches_the_disk_in_order)
{
  if (!can_strace())
    GTEST_SKIP() << "needs strace, allowed to trace the program";
  temp_dir dir;
  dir.write("tvndata.txt", read_file(source_path("examples/tvndata.txt")));
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
  run_setup how;
  how.prefix = TRACE;
  how.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot run under ptrace
  struct traced_run {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> appended;
    int checkpoints;     // at least
    const char *renamed; // a rewritten file that must be among the renames
  } runs[] = {
      {"command-line range", {"-P", "2e5", "-D", "dups.txt", "-S", "0", "-c", "-q"}, {"factors.txt", "dups.txt"}, 2,
       "tvncache.bin"},
      {"work file", {"-D", "dups.txt", "-S", "0", "-q"}, {"factors1.txt", "dups.txt"}, 0, "tvnwork.txt"},
      {"factors file cut short", {"-P", "2e5", "-D", "dups.txt", "-S", "0", "-q"}, {"factors.txt", "dups.txt"}, 0,
       "tervin.status"},
  };
  for (const traced_run &t : runs) {
    SCOPED_TRACE(t.name);
    if (t.args[0] != "-P") {
      dir.write("tvnwork.txt", "1,2\n");
      // The range 1,2 taken up near its end, so that it completes at once.
      dir.write("checkpoint.txt", "pmin=1999900000,factor_count=0\n");
    }
    std::string factors = dir.read("factors.txt");
    bool mends = std::string(t.name) == "factors file cut short";
    if (mends)
      dir.write("factors.txt", factors.substr(0, factors.size() - 1) + std::string(100, '\0'));
    run_result r = run_tervin(dir, t.args, how);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<call> calls = read_trace(dir.read("trace.txt"), real);
    int checkpoints = 0;
    EXPECT_EQ(order_faults(calls, t.appended, &checkpoints), "");
    EXPECT_GE(checkpoints, t.checkpoints) << "too few checkpoints to show the order";
    bool renamed = false;
    for (const call &c : calls)
      renamed = renamed || (c.name.rfind("rename", 0) == 0 && c.to == t.renamed);
    EXPECT_TRUE(renamed) << t.renamed << " was not rewritten";
    if (mends) {
      EXPECT_EQ(dir.read("factors.txt"), factors);
      bool cut = false;
      for (const call &c : calls)
        cut = cut || (c.name == "ftruncate" && c.file == "factors.txt" && c.result == 0);
      EXPECT_TRUE(cut) << "the factors file was not cut";
    }
  }
  EXPECT_EQ(dir.read("tvnwork.txt"), "");
}

}  // namespace
