#include "test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

temp_dir::temp_dir()
{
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
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void temp_dir::write(const std::string &name, const std::string &content) const
{
  std::ofstream f(file(name), std::ios::binary);
  f << content;
}

std::string temp_dir::read(const std::string &name) const
{
  std::ifstream f(file(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool temp_dir::exists(const std::string &name) const
{
  struct stat st;
  return stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> temp_dir::list() const
{
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

static std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

run_result run_tervin(const temp_dir &dir, const std::vector<std::string> &args, long file_size_limit)
{
  std::string out_path = dir.path + "/.stdout", err_path = dir.path + "/.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0)
      _exit(127);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fi = open("/dev/null", O_RDONLY);
    dup2(fd, 1);
    dup2(fe, 2);
    dup2(fi, 0);
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {(rlim_t)file_size_limit, (rlim_t)file_size_limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::vector<char *> argv;
    argv.push_back((char *)TERVIN_BINARY);
    for (const auto &a : args)
      argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(TERVIN_BINARY, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  run_result r;
  if (WIFEXITED(st))
    r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    r.signal = WTERMSIG(st);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return r;
}

std::string source_path(const std::string &relative) { return std::string(TERVIN_SOURCE_DIR) + "/" + relative; }
