// The fake client: slot layout, program start, and the message pump that
// plays the client's side of the shared-memory channels.
#include "fake_client.h"

#include <boinc/app_ipc.h>
#include <boinc/lib/shmem.h>
#include <boinc/parse.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// How often the pump looks at the channels. The library sends a status
// message about once a second, so none is lost, and a request waits at most
// this long for the channel.
constexpr auto PUMP_PERIOD = std::chrono::milliseconds(20);

static double now_seconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

fake_client::fake_client(const client_settings &s) : settings(s)
{
  if (!settings.attached)
    return;
  void *p = nullptr;
  std::string path = slot.file(MMAPPED_FILE_NAME);
  if (create_shmem_mmap(path.c_str(), sizeof(SHARED_MEM), &p) != 0) {
    ADD_FAILURE() << "cannot create " << path;
    return;
  }
  shm = (SHARED_MEM *)p;
}

fake_client::~fake_client()
{
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (shm != nullptr)
    detach_shmem_mmap(shm, sizeof(SHARED_MEM));
}

void client_link(fake_client &c, const std::string &logical, const std::string &project_file,
                 const std::string &content)
{
  c.project.write(project_file, content);
  // Relative to the slot, as the client writes them ("../../projects/...").
  std::string project_name = c.project.path.substr(c.project.path.rfind('/') + 1);
  c.slot.write(logical, "<soft_link>../" + project_name + "/" + project_file + "</soft_link>\n");
}

static void write_init_data(const fake_client &c)
{
  APP_INIT_DATA aid;
  aid.ncpus = c.settings.ncpus;
  aid.checkpoint_period = c.settings.checkpoint_period;
  aid.fraction_done_start = 0;  // a task that is one whole job
  aid.fraction_done_end = 1;
  aid.shmem_seg_name = -1;    // the message file, not a System V segment
  aid.client_pid = getpid();  // the library checks that its client lives
  aid.slot = 0;
  FILE *f = fopen(c.slot.file(INIT_DATA_FILE).c_str(), "w");
  ASSERT_NE(f, nullptr);
  write_init_data_file(f, aid);
  fclose(f);
}

void client_start(fake_client &c, const std::string &program, const std::vector<std::string> &args)
{
  ASSERT_EQ(c.pid, -1) << "a program is still running";
  if (c.settings.attached) {
    write_init_data(c);
    memset(c.shm, 0, sizeof(SHARED_MEM));
  }
  c.statuses.clear();
  c.pending.clear();
  std::string out_path = c.slot.file(".stdout"), err_path = c.slot.file(".stderr");
  c.started = c.last_heartbeat = now_seconds();
  std::vector<std::string> command = c.settings.prefix;
  for (const std::string &word : program_command(program))
    command.push_back(word);
  std::vector<char *> argv;
  for (auto &a : command)
    argv.push_back(a.data());
  for (const auto &a : args)
    argv.push_back((char *)a.c_str());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(c.slot.path.c_str()) != 0)
      _exit(127);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fi = open("/dev/null", O_RDONLY);
    dup2(fd, 1);
    dup2(fe, 2);
    dup2(fi, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  c.pid = pid;
}

// One look at the channels: the application's status, our heartbeat, the
// next queued request.
static void pump(fake_client &c)
{
  if (c.shm == nullptr)
    return;
  char buf[MSG_CHANNEL_SIZE];
  if (c.read_status && c.shm->app_status.get_msg(buf)) {
    status_message m = {now_seconds() - c.started, 0, 0, 0};
    parse_double(buf, "<current_cpu_time>", m.cpu_time);
    parse_double(buf, "<checkpoint_cpu_time>", m.checkpoint_cpu_time);
    parse_double(buf, "<fraction_done>", m.fraction_done);
    c.statuses.push_back(m);
  }
  double now = now_seconds();
  if (now - c.last_heartbeat >= 1) {
    c.shm->heartbeat.send_msg("<heartbeat/>");
    c.last_heartbeat = now;
  }
  if (!c.pending.empty() && c.shm->process_control_request.send_msg(c.pending.front().c_str()))
    c.pending.erase(c.pending.begin());
}

static std::string slurp_and_remove(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  unlink(path.c_str());
  return ss.str();
}

// Whether the program has ended; if so, c.result is filled in.
static bool reaped(fake_client &c)
{
  if (c.pid <= 0)
    return true;
  int st = 0;
  if (waitpid(c.pid, &st, WNOHANG) != c.pid)
    return false;
  pump(c);  // a last status message may still wait in the channel
  c.pid = -1;
  c.result = run_result();
  if (WIFEXITED(st))
    c.result.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    c.result.signal = WTERMSIG(st);
  c.result.out = slurp_and_remove(c.slot.file(".stdout"));
  c.result.err = slurp_and_remove(c.slot.file(".stderr"));
  return true;
}

bool client_run_until(fake_client &c, const std::function<bool(const fake_client &)> &until,
                      double timeout)
{
  double end = now_seconds() + timeout;
  for (;;) {
    pump(c);
    if (until(c))
      return true;
    if (reaped(c) || now_seconds() > end)
      return false;
    std::this_thread::sleep_for(PUMP_PERIOD);
  }
}

void client_serve(fake_client &c, double seconds)
{
  client_run_until(c, [](const fake_client &) { return false; }, seconds);
}

const run_result &client_wait(fake_client &c, double timeout)
{
  double end = now_seconds() + timeout;
  while (!reaped(c)) {
    if (now_seconds() > end) {
      ADD_FAILURE() << "the program did not end within " << timeout << " s; killed";
      kill(c.pid, SIGKILL);
      end = now_seconds() + 60;
    }
    pump(c);
    std::this_thread::sleep_for(PUMP_PERIOD);
  }
  return c.result;
}

void client_send(fake_client &c, const std::string &request) { c.pending.push_back(request); }

std::string client_output(const fake_client &c) { return c.slot.read(".stdout"); }

// The channel's first byte is its flag: set by the sender, cleared by the reader.
bool client_status_unread(const fake_client &c) { return c.shm != nullptr && c.shm->app_status.buf[0] != 0; }

double client_fraction(const fake_client &c)
{
  double f = 0;
  for (const auto &m : c.statuses)
    f = std::max(f, m.fraction_done);
  return f;
}
