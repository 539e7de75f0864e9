// Crash-safe rewrite of a file: temporary file beside the target, checked
// writes, fsync, checked close, rename. The temporary file carries the
// writer's pid in its name and a lock, so a later run can tell one whose
// writer is gone; a terminating signal during a rewrite, before the run has
// its own handlers, removes the temporary file on the way out.
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/grid.h"
#include "common/messages.h"

namespace {

constexpr const char *TEMP_MARK = ".tvntmp.";
constexpr int UNIQUE_CHARS = 6;
// A chain of links longer than this is left to open() to refuse (ELOOP).
constexpr int MAX_LINK_HOPS = 40;
constexpr const char UNIQUE_ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int CREATE_ATTEMPTS = 100;

char *copy_string(const char *s, size_t len)
{
  char *c = (char *)checked_malloc(len + 1);
  memcpy(c, s, len);
  c[len] = '\0';
  return c;
}

// Length of the folder part of path, its last '/' included (0 for none).
size_t folder_length(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? 0 : (size_t)(slash - path) + 1;
}

// path with every symbolic link in its last component followed; a link
// relative to its folder is taken from that folder.
char *follow_links(const char *path)
{
  char *cur = copy_string(path, strlen(path));
  for (int hop = 0; hop < MAX_LINK_HOPS; hop++) {
    struct stat st;
    if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    char link[PATH_MAX];
    ssize_t n = readlink(cur, link, sizeof link);
    if (n <= 0 || n >= (ssize_t)sizeof link)
      break;
    size_t folder = link[0] == '/' ? 0 : folder_length(cur);
    char *next = (char *)checked_malloc(folder + (size_t)n + 1);
    memcpy(next, cur, folder);
    memcpy(next + folder, link, (size_t)n);
    next[folder + (size_t)n] = '\0';
    free(cur);
    cur = next;
  }
  return cur;
}

// Longest name the file system holding the folder of target accepts.
size_t name_limit(const char *target)
{
  size_t folder = folder_length(target);
  char *dir = folder == 0 ? copy_string(".", 1) : copy_string(target, folder);
  long limit = pathconf(dir, _PC_NAME_MAX);
  free(dir);
  return limit > 0 ? (size_t)limit : (size_t)NAME_MAX;
}

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

// What the signal handler and the exit handler need: the temporary file of
// this run being written (path valid while active is set), the stop
// signals whose handler set_active installed, and whether the exit handler
// is registered. Process-wide by nature: a handler has no other way to
// reach it.
struct signal_time_state {
  char path[PATH_MAX] = {};
  volatile sig_atomic_t active = 0;
  bool handler_installed[STOP_SIGNAL_COUNT] = {};
  bool exit_handler = false;
};
constinit signal_time_state rewrite;

// Only until the run installs its own handlers (which merely raise events)
// does a stop signal end the process at once, possibly in the middle of a
// rewrite: then the temporary file goes first, and the signal is delivered
// again with its default action.
void remove_temp_on_signal(int sig)
{
  if (rewrite.active)
    unlink(rewrite.path);
  raise(sig);  // SA_RESETHAND has restored the default action
}

void remove_temp_at_exit()
{
  if (rewrite.active)
    unlink(rewrite.path);
  rewrite.active = 0;
}

void set_active(const char *temp)
{
  if (!rewrite.exit_handler) {
    atexit(remove_temp_at_exit);
    rewrite.exit_handler = true;
  }
  size_t len = strlen(temp);
  if (len >= sizeof rewrite.path)
    return;  // left to the next run's clean-up
  memcpy(rewrite.path, temp, len + 1);
  rewrite.active = 1;
  for (int i = 0; i < STOP_SIGNAL_COUNT; i++) {
    struct sigaction old;
    rewrite.handler_installed[i] = false;
    if (sigaction(STOP_SIGNALS[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa = {};
    sa.sa_handler = remove_temp_on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    rewrite.handler_installed[i] = sigaction(STOP_SIGNALS[i], &sa, nullptr) == 0;
  }
}

void clear_active()
{
  rewrite.active = 0;
  for (int i = 0; i < STOP_SIGNAL_COUNT; i++) {
    if (!rewrite.handler_installed[i])
      continue;
    struct sigaction now;
    if (sigaction(STOP_SIGNALS[i], nullptr, &now) == 0 && now.sa_handler == remove_temp_on_signal)
      signal(STOP_SIGNALS[i], SIG_DFL);
    rewrite.handler_installed[i] = false;
  }
}

void fill_unique(char *out)
{
  unsigned char bytes[UNIQUE_CHARS];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
    static unsigned counter = 0;
    unsigned x = (unsigned)time(nullptr) * 2654435761u ^ (unsigned)getpid() ^ (++counter * 40503u);
    for (unsigned char &b : bytes) {
      x = x * 1103515245u + 12345u;
      b = (unsigned char)(x >> 16);
    }
  }
  for (int i = 0; i < UNIQUE_CHARS; i++)
    out[i] = UNIQUE_ALPHABET[bytes[i] % (sizeof UNIQUE_ALPHABET - 1)];
}

// Creates and locks a new temporary file beside target; its name goes to
// *name. Returns the descriptor, or -1.
int create_temp(const char *target, char **name)
{
  size_t folder = folder_length(target), base = strlen(target) - folder;
  char tail[64];
  int tail_len = snprintf(tail, sizeof tail, "%s%ld.", TEMP_MARK, (long)getpid());
  size_t limit = name_limit(target), suffix = (size_t)tail_len + UNIQUE_CHARS;
  if (suffix >= limit)
    return -1;
  size_t stem = base + suffix <= limit ? base : limit - suffix;
  size_t len = folder + stem + suffix;
  char *temp = (char *)checked_malloc(len + 1);
  memcpy(temp, target, folder + stem);
  memcpy(temp + folder + stem, tail, (size_t)tail_len);
  temp[len] = '\0';
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; attempt++) {
    fill_unique(temp + len - UNIQUE_CHARS);
    // 0666 as for any new file: the umask applies, and the mode of a file
    // being replaced is set below.
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd >= 0) {
      flock(fd, LOCK_EX | LOCK_NB);
      *name = temp;
      return fd;
    }
    if (errno != EEXIST)
      break;
  }
  free(temp);
  return -1;
}

// Gives the new file the owner, group and mode of the one it replaces. Only
// root may give a file to another user; where that is needed and not
// possible the rewrite is refused rather than taking the file over.
bool keep_owner_and_mode(int fd, const struct stat &old)
{
  struct stat now;
  if (fstat(fd, &now) != 0)
    return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    uid_t uid = now.st_uid != old.st_uid ? old.st_uid : (uid_t)-1;
    gid_t gid = now.st_gid != old.st_gid ? old.st_gid : (gid_t)-1;
    if (fchown(fd, uid, gid) != 0)
      return false;
  }
  return fchmod(fd, old.st_mode & 07777) == 0;  // after fchown, which may clear set-id bits
}

void release(replacement &r)
{
  free(r.temp_name);
  free(r.target);
  r = replacement{};
}

// "<stem>.tvntmp.<pid>.<unique>": the pid when entry is a temporary file of
// the file named base (stem is base, or base cut to fit `limit`), else 0.
long temp_writer(const char *entry, const char *base, size_t limit)
{
  const char *mark = nullptr;
  for (const char *at = strstr(entry, TEMP_MARK); at != nullptr; at = strstr(at + 1, TEMP_MARK))
    mark = at;
  if (mark == nullptr || mark == entry)
    return 0;
  const char *digits = mark + strlen(TEMP_MARK), *p = digits;
  long pid = 0;
  while (*p >= '0' && *p <= '9' && p - digits < 10)
    pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '.' || strlen(p + 1) != (size_t)UNIQUE_CHARS)
    return 0;
  for (const char *u = p + 1; *u != '\0'; u++)
    if (strchr(UNIQUE_ALPHABET, *u) == nullptr)
      return 0;
  size_t stem = (size_t)(mark - entry), base_len = strlen(base);
  if (stem > base_len || memcmp(entry, base, stem) != 0)
    return 0;
  if (stem < base_len && strlen(entry) != limit)
    return 0;  // a cut stem fills the name to the limit
  return pid;
}

}  // namespace

void sync_folder(const char *path)
{
  size_t folder = folder_length(path);
  char *dir = folder == 0 ? copy_string(".", 1) : copy_string(path, folder);
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  free(dir);
  if (fd < 0)
    return;  // some file systems let no folder be opened: nothing to sync there
  if (fsync(fd) != 0) {
    // A folder that cannot be synced (EINVAL on some file systems) leaves
    // nothing this program could do better.
  }
  close(fd);
}

bool remove_through_links(const char *path)
{
  char *target = follow_links(grid_file_name(path));
  bool ok = unlink(target) == 0 || errno == ENOENT;
  int reason = errno;
  if (ok)
    sync_folder(target);
  free(target);
  errno = reason;
  return ok;
}

bool open_replacement(replacement &r, const char *path)
{
  r = replacement{};
  // The temporary file goes beside the file the name stands for.
  r.target = follow_links(grid_file_name(path));
  struct stat old;
  bool exists = stat(r.target, &old) == 0;
  // On every failure below errno is kept as the step that failed set it.
  int reason = 0;
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or pipe has no folder entry to replace: written as any
    // output is.
    r.file = fopen(r.target, "w");
    if (r.file == nullptr) {
      reason = errno;
      release(r);
      errno = reason;
    }
    return r.file != nullptr;
  }
  // The rename needs only the folder to be writable; the file itself must
  // be, exactly as for opening it to write.
  if (exists && faccessat(AT_FDCWD, r.target, W_OK, AT_EACCESS) != 0) {
    reason = errno;
    release(r);
    errno = reason;
    return false;
  }
  int fd = create_temp(r.target, &r.temp_name);
  if (fd < 0) {
    reason = errno;
    release(r);
    errno = reason;
    return false;
  }
  set_active(r.temp_name);
  bool kept = !exists || keep_owner_and_mode(fd, old);
  if (kept)
    r.file = fdopen(fd, "w");
  if (r.file == nullptr) {
    reason = errno;
    close(fd);
    abandon_replacement(r);
    errno = reason;
    return false;
  }
  return true;
}

bool commit_replacement(replacement &r, const char *)
{
  bool in_place = r.temp_name == nullptr;
  // The first step that fails names the reason (errno on return). A write
  // that failed before the flush left its errno in the stream's error flag
  // only; the flush of what is left then fails the same way, or the reason
  // is unknown (EIO).
  int reason = 0;
  bool ok = true;
  if (ferror(r.file) != 0) {
    ok = false;
    reason = fflush(r.file) != 0 ? errno : EIO;
  } else if (fflush(r.file) != 0) {
    ok = false;
    reason = errno;
  }
  // A device or pipe written in place may have nothing to sync.
  if (ok && fsync(fileno(r.file)) != 0 && !(in_place && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))) {
    ok = false;
    reason = errno;
  }
  if (fclose(r.file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  r.file = nullptr;
  if (!in_place) {
    if (ok && rename(r.temp_name, r.target) != 0) {
      ok = false;
      reason = errno;
    }
    if (!ok)
      unlink(r.temp_name);
    clear_active();
    // The rename itself is on disk only once the folder is: a power cut
    // could otherwise bring back the old file after a newer checkpoint or
    // work file was relied on.
    if (ok)
      sync_folder(r.target);
  }
  release(r);
  if (!ok)
    errno = reason;
  return ok;
}

void abandon_replacement(replacement &r)
{
  if (r.file != nullptr)
    fclose(r.file);
  if (r.temp_name != nullptr) {
    unlink(r.temp_name);
    clear_active();
  }
  release(r);
}

void remove_stale_replacements(const char *path)
{
  char *target = follow_links(grid_file_name(path));
  size_t folder = folder_length(target), limit = name_limit(target);
  char *dir_name = folder == 0 ? copy_string(".", 1) : copy_string(target, folder);
  const char *base = target + folder;
  DIR *dir = opendir(dir_name);
  if (dir != nullptr) {
    pid_t self = getpid();
    for (struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
      long pid = temp_writer(e->d_name, base, limit);
      if (pid <= 0)
        continue;
      if (rewrite.active && strncmp(rewrite.path, dir_name, folder) == 0 &&
          strcmp(rewrite.path + folder, e->d_name) == 0)
        continue;  // our own, being written
      // A live writer keeps its file, and so does one in another pid
      // namespace with a pid that is free here: it still holds the lock.
      if (pid != self && (kill((pid_t)pid, 0) == 0 || errno == EPERM))
        continue;
      int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      if (fd < 0)
        continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlinkat(dirfd(dir), e->d_name, 0);
      close(fd);
    }
    closedir(dir);
  }
  free(dir_name);
  free(target);
}
