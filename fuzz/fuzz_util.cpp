// The input file, the jump back out of error(), and the bookkeeping of the
// streams a reader opens. The targets link with --wrap=fopen --wrap=fclose,
// so every fopen and fclose of the libraries passes through here.
#include "fuzz_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "common/messages.h"

extern "C" FILE *__real_fopen(const char *path, const char *mode);
extern "C" int __real_fclose(FILE *file);

namespace {

constexpr int MAX_STREAMS = 64;
FILE *open_streams[MAX_STREAMS];
int open_count = 0;
bool tracking = false;

jmp_buf error_jump;
std::string folder, input_path;

void jump_back() { longjmp(error_jump, 1); }

void remove_folder()
{
  unlink(input_path.c_str());
  rmdir(folder.c_str());
}

void close_leftover_streams()
{
  for (int i = 0; i < open_count; i++)
    __real_fclose(open_streams[i]);
  open_count = 0;
}

}  // namespace

// A reader that ends in error() leaves its allocations behind, as the program
// would at exit; they are not leaks of a run that goes on.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" FILE *__wrap_fopen(const char *path, const char *mode)
{
  FILE *f = __real_fopen(path, mode);
  if (f != nullptr && tracking) {
    if (open_count == MAX_STREAMS) {
      fprintf(stderr, "more than %d streams open at once\n", MAX_STREAMS);
      abort();
    }
    open_streams[open_count++] = f;
  }
  return f;
}

extern "C" int __wrap_fclose(FILE *file)
{
  for (int i = 0; i < open_count; i++)
    if (open_streams[i] == file) {
      open_streams[i] = open_streams[--open_count];
      break;
    }
  return __real_fclose(file);
}

const char *write_input(const uint8_t *data, size_t size)
{
  if (folder.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tervin-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      perror("mkdtemp");
      abort();
    }
    folder = tmpl;
    input_path = folder + "/input";
    atexit(remove_folder);
  }
  int fd = open(input_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    perror(input_path.c_str());
    abort();
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      perror(input_path.c_str());
      abort();
    }
    done += (size_t)n;
  }
  close(fd);
  return input_path.c_str();
}

bool run_reader(void (*fn)())
{
  bool returned = false;
  console.error_hook = jump_back;
  tracking = true;
  if (setjmp(error_jump) == 0) {
    fn();
    returned = true;
  }
  tracking = false;
  console.error_hook = nullptr;
  close_leftover_streams();
  return returned;
}
