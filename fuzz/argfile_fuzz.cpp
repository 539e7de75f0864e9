// The argument file. Whatever its first line holds, the argument vector must
// come out well formed: null-terminated, every word non-empty and free of
// the separators.
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "run/options.h"

static const char *input;
static int argc;
static char **argv;
static argument_file kept;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static char program[] = "tervin";
  static char *initial[] = {program, nullptr};
  input = write_input(data, size);
  argc = 1;
  argv = initial;
  run_reader([] { read_argument_file(&argc, &argv, input, kept); });
  if (argv == initial) {
    FUZZ_CHECK(argc == 1 && kept.vector == nullptr && kept.line == nullptr);
    return 0;
  }
  FUZZ_CHECK(argc >= 1);
  FUZZ_CHECK(argv[argc] == nullptr);
  for (int i = 0; i < argc; i++) {
    FUZZ_CHECK(argv[i][0] != '\0');
    FUZZ_CHECK(strpbrk(argv[i], " \t\r\n") == nullptr);
  }
  // The words point into the kept line buffer, which starts with the blanks
  // that came before the first word.
  size_t lead = 0;
  while (lead < size && strchr(" \t\r\n", data[lead]) != nullptr && data[lead] != '\0')
    lead++;
  FUZZ_CHECK(kept.vector == argv && kept.line == argv[0] - lead);
  free_argument_file(kept);
  return 0;
}
