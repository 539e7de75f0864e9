/*
 * Runs the program under test as a child process and supplies the folders, size limits, small
 * disks and text checks that tests need around it. start_tervin forks the child with its output on
 * two non-blocking pipes, and the waiting functions keep calling pump so that the child does not
 * stall on a full pipe. The end of a child can be collected only once, so it is recorded in the
 * shared running_tervin and looked up there first. finish_tervin comes last: it waits for the end
 * and drains both pipes until they close.
 */
#include "test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "arith/reference.h"

temp_dir::temp_dir()
{
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/tervin-test-XXXXXX";
  char *p = mkdtemp(tmpl);
  if (p == nullptr) {
    perror("mkdtemp");
    abort();
  }
  path = p;
}

temp_dir::~temp_dir()
{
  // The overload with an error code does not throw when something cannot be removed, which matters
  // in a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void temp_dir::write(const std::string &name, const std::string &content) const
{
  std::ofstream f(file(name), std::ios::binary);
  f << content;
}

// A missing file reads as empty text, the same as an empty one; exists tells them apart.
std::string temp_dir::read(const std::string &name) const
{
  std::ifstream f(file(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool temp_dir::exists(const std::string &name) const
{
  // stat follows links, so a dangling link counts as absent here, while state_of reports it as
  // existing.
  struct stat st;
  return stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> list_folder(const std::string &path)
{
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temp_dir::list() const { return list_folder(path); }

// Lowers only the soft limit, which an unprivileged process may raise back to its old value.
// SIGXFSZ is ignored before the limit applies and restored after it is lifted, so a write past the
// limit fails with an error instead of killing the test process.
void with_file_size_limit(long bytes, void (*fn)(void *), void *arg)
{
  struct rlimit old, lim;
  getrlimit(RLIMIT_FSIZE, &old);
  lim = old;
  lim.rlim_cur = (rlim_t)bytes;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &lim);
  fn(arg);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
}

// A file that does not exist yet gives empty text, so callers can poll a log before the child
// creates it.
static std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Mounting needs privileges; without them the reason is left in why for the test to show.
small_disk::small_disk(long bytes)
{
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tervin-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
    mounted = true;
  else
    why = std::string("cannot mount a small tmpfs (") + strerror(errno) + "); run as root to test a full disk";
}

small_disk::~small_disk()
{
  // A lazy unmount succeeds even while some process still has a file open there.
  if (mounted)
    umount2(path.c_str(), MNT_DETACH);
}

// Call this only when the mount succeeded, or it fills whatever disk holds the folder. A partial
// write still returns a positive count, so each loop ends only when nothing more is taken.
void small_disk::fill() const
{
  int fd = open(file("~filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static const char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  // The last block may have taken part of one: write bytes until none fit.
  while (::write(fd, block, 1) > 0) {
  }
  close(fd);
}

file_state state_of(const std::string &path)
{
  file_state f;
  struct stat st;
  // lstat looks at the link itself; for a link, the stat below then overwrites st, so mode, owner
  // and bytes describe the target.
  if (lstat(path.c_str(), &st) != 0)
    return f;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating zero, so its return value is the length.
    f.link.assign(target, n > 0 ? (size_t)n : 0);
    if (stat(path.c_str(), &st) != 0) {
      f.exists = true;  // a dangling link
      return f;
    }
  }
  f.exists = true;
  // Keeps the permission, set-id and sticky bits and drops the file type.
  f.mode = st.st_mode & 07777;
  f.uid = st.st_uid;
  f.gid = st.st_gid;
  // Opening a pipe for reading could wait forever for a writer.
  if (!S_ISREG(st.st_mode))
    return f;  // a pipe or device is not read
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  f.bytes = ss.str();
  return f;
}

std::ostream &operator<<(std::ostream &os, const file_state &f)
{
  if (!f.exists)
    return os << "(absent)";
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", f.mode);
  os << "mode " << mode << ", owner " << f.uid << ":" << f.gid;
  if (!f.link.empty())
    os << ", link to " << f.link;
  std::string shown = f.bytes.size() > 300 ? f.bytes.substr(0, 300) + "..." : f.bytes;
  return os << ", " << f.bytes.size() << " bytes: \"" << shown << "\"";
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what the pipes hold, waiting up to timeout_ms for something.
void pump(running_tervin &run, int timeout_ms)
{
  // A pipe closed earlier has descriptor -1, which poll skips, leaving its revents 0.
  struct pollfd fds[2] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0)
    return;
  char buf[65536];
  std::string *texts[2] = {&run.result.out, &run.result.err};
  int *fd[2] = {&run.out, &run.err};
  for (int i = 0; i < 2; i++) {
    // A hang-up sets revents even though only POLLIN was asked for, so the end of the output is
    // noticed too.
    if (*fd[i] < 0 || fds[i].revents == 0)
      continue;
    ssize_t n = read(*fd[i], buf, sizeof buf);
    if (n > 0) {
      texts[i]->append(buf, (size_t)n);
    } else if (n == 0 || errno != EAGAIN) {
      // The end of the pipe, or a real read error; -1 marks it closed for later calls and for
      // finish_tervin.
      close(*fd[i]);
      *fd[i] = -1;
    }
  }
}

void note_end(running_tervin &run, int st)
{
  run.ended = true;
  if (WIFEXITED(st))
    run.result.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    run.result.signal = WTERMSIG(st);
}

// Checks without waiting. Once the child has been collected, waitpid would fail, so ended answers
// first.
bool reaped(running_tervin &run)
{
  if (run.ended)
    return true;
  int st = 0;
  if (waitpid(run.pid, &st, WNOHANG) != run.pid)
    return false;
  note_end(run, st);
  return true;
}

// Stops the run and waits until it is stopped; false when it had ended.
bool hold(running_tervin &run)
{
  if (run.ended)
    return false;
  kill(run.pid, SIGSTOP);
  int st = 0, got;
  // kill only sends the signal. WUNTRACED makes waitpid return on a stop as well as on an end.
  do
    got = waitpid(run.pid, &st, WUNTRACED);
  while (got < 0 && errno == EINTR);
  if (got == run.pid && WIFSTOPPED(st))
    return true;
  // The child ended before the stop took hold, and this waitpid has consumed its status, so it
  // must be recorded now.
  if (got == run.pid)
    note_end(run, st);
  return false;
}

double seconds_since(const std::chrono::steady_clock::time_point &t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

std::vector<std::string> program_command(const std::string &program)
{
  std::vector<std::string> words;
#ifdef TERVIN_EMULATOR
  // The emulator setting is split at white space, so its words cannot contain spaces themselves.
  std::istringstream in(TERVIN_EMULATOR);
  for (std::string w; in >> w;)
    words.push_back(w);
#endif
  words.push_back(program);
  return words;
}

bool under_emulator() { return program_command("").size() > 1; }

running_tervin start_tervin(const temp_dir &dir, const std::vector<std::string> &args, const run_setup &opts)
{
  running_tervin run;
  // The command is made before the fork: the child only sets up its files
  // and starts it.
  std::vector<std::string> words = opts.prefix;
  // The order is prefix, emulator, program, arguments, so a tracer in the prefix starts everything
  // after it.
  for (const std::string &w : program_command(opts.program.empty() ? TERVIN_BINARY : opts.program))
    words.push_back(w);
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of words, which must not change from here to execvp.
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0)
      _exit(127);
    int fi = open("/dev/null", O_RDONLY);
    dup2(out[1], 1);
    dup2(err[1], 2);
    dup2(fi, 0);
    close(out[0]);
    close(err[0]);
    // The ignored signal and the limit both survive execvp, so the program sees a failed write.
    // Zero means no limit.
    if (opts.file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {(rlim_t)opts.file_size_limit, (rlim_t)opts.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    for (const auto &e : opts.environment)
      putenv((char *)e.c_str());
    // execvp searches PATH, so a prefix can name a bare command such as strace.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held these write ends, reading would never reach the end and finish_tervin
  // would not return.
  close(out[1]);
  close(err[1]);
  set_nonblocking(out[0]);
  set_nonblocking(err[0]);
  run.pid = pid;
  run.out = out[0];
  run.err = err[0];
  return run;
}

bool wait_for_log(running_tervin &run, const std::string &log_path, const std::string &text, double timeout)
{
  auto start = std::chrono::steady_clock::now();
  while (seconds_since(start) < timeout) {
    if (slurp(log_path).find(text) != std::string::npos)
      return true;
    // The text may have been written between the search above and the child's end, so the log is
    // read once more.
    if (reaped(run))
      return slurp(log_path).find(text) != std::string::npos;
    pump(run, 5);
  }
  return false;
}

// Searches everything collected since the start, so text that an earlier call already gathered
// counts at once.
bool wait_for_output(running_tervin &run, const std::string &text, double timeout)
{
  auto start = std::chrono::steady_clock::now();
  while (seconds_since(start) < timeout) {
    if (run.result.out.find(text) != std::string::npos)
      return true;
    if (reaped(run))
      break;
    pump(run, 5);
  }
  return run.result.out.find(text) != std::string::npos;
}

// On success the child is left stopped and the caller must release it. The search is made while it
// is stopped, so it cannot run on between the text being found and the return.
bool hold_when_logged(running_tervin &run, const std::string &log_path, const std::string &text, double timeout)
{
  auto holds = [&] {
    return (log_path == "-" ? run.result.out : slurp(log_path)).find(text) != std::string::npos;
  };
  auto start = std::chrono::steady_clock::now();
  if (!hold(run))
    return false;
  while (!holds()) {
    // Released before the timeout check, so giving up leaves the child running.
    release(run);
    if (seconds_since(start) > timeout)
      return false;
    // A slice of two milliseconds, its output collected as it comes.
    auto slice = std::chrono::steady_clock::now();
    // pump returns early when output arrives, so it is repeated until the slice is used up.
    do
      pump(run, 1);
    while (seconds_since(slice) < 0.002);
    if (!hold(run))
      return false;
  }
  return true;
}

void release(running_tervin &run)
{
  // After its end the child's pid may belong to another process.
  if (!run.ended)
    kill(run.pid, SIGCONT);
}

run_result finish_tervin(running_tervin &run, double timeout)
{
  auto start = std::chrono::steady_clock::now();
  while (!reaped(run)) {
    if (seconds_since(start) > timeout) {
      // SIGKILL also ends a stopped child; status -2 then marks the timeout.
      kill(run.pid, SIGKILL);
      waitpid(run.pid, nullptr, 0);
      run.ended = true;
      run.result.status = -2;
      run.result.signal = SIGKILL;
      break;
    }
    pump(run, 20);
  }
  // The pipes can still hold output after the child's end, so read until both are closed.
  while (run.out >= 0 || run.err >= 0)
    pump(run, 1000);
  return run.result;
}

run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, const run_setup &opts)
{
  running_tervin run = start_tervin(dir, args, opts);
  if (opts.stop_signal != 0) {
    std::string log = opts.stop_log == "-" ? "-" : dir.file(opts.stop_log);
    if (hold_when_logged(run, log, opts.stop_when, opts.timeout_seconds)) {
      // For a stopped child, a signal other than SIGKILL stays pending until release, so it acts
      // right where the text was seen. If the text never appears, no signal is sent.
      kill(run.pid, opts.stop_signal);
      release(run);
    }
  }
  return finish_tervin(run, opts.timeout_seconds);
}

run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, long file_size_limit)
{
  run_setup opts;
  opts.file_size_limit = file_size_limit;
  return run_tervin(dir, args, opts);
}

std::string bad_factor_lines(const std::string &text)
{
  std::string bad;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long p = 0;
    unsigned k = 0, n = 0;
    int c = 0, end = -1;
    // %d takes the sign together with the 1, and %n stores how much was read without counting
    // towards the 4, so trailing characters are caught by comparing it with the line's length.
    bool whole = sscanf(line.c_str(), "%llu | %u*5^%u%d%n", &p, &k, &n, &c, &end) == 4 &&
                 end == (int)line.size() && (c == 1 || c == -1) && p > 1;
    if (whole) {
      // For "11 | 2*5^1-1", r is 10 and (10 + 11 - 1) % 11 is 9, so the line is reported.
      uint64_t r = ref_mulmod(k % p, ref_powmod(5, n, p), p);
      whole = (r + p + (uint64_t)(int64_t)c) % p == 0;
    }
    if (!whole)
      bad += line + "\n";
  }
  // getline accepts a last line without its end, so that is checked separately.
  if (!text.empty() && text.back() != '\n')
    bad += "(no line end at the end)\n";
  return bad;
}

std::string repeated_lines(const std::string &text)
{
  std::map<std::string, int> seen;
  std::string repeated;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (++seen[line] == 2)
      repeated += line + "\n";
  return repeated;
}

std::string source_path(const std::string &relative) { return std::string(TERVIN_SOURCE_DIR) + "/" + relative; }

std::map<std::string, uint64_t> smallest_factors(const std::string &text)
{
  std::map<std::string, uint64_t> factors;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    uint64_t p;
    char term[64];
    if (sscanf(line.c_str(), "%" SCNu64 " | %63s", &p, term) != 2)
      continue;
    // emplace leaves an existing entry alone and returns it, so a smaller p can then replace it.
    auto [it, added] = factors.emplace(term, p);
    if (!added && p < it->second)
      it->second = p;
  }
  return factors;
}

run_setup traced(const std::vector<std::string> &args)
{
  run_setup s;
  s.prefix = {"strace", "-f", "-qq", "-o", "/dev/null"};
  s.prefix.insert(s.prefix.end(), args.begin(), args.end());
  // The leak checker of AddressSanitizer does not work under a tracer and would fail the run.
  s.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  return s;
}

// A missing strace gives exit status 127, so this is false there as well as where tracing is
// refused.
bool can_strace()
{
  temp_dir dir;
  return run_tervin(dir, {"-h"}, traced({})).status == 0;
}
