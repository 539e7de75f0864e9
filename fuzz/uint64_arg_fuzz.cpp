// The -p / -P bound parser, reached through the option loop as the program
// reaches it, with the argument in the short form and in the long form.
#include <cstring>
#include <string>

#include "common/globals.h"
#include "fuzz_util.h"
#include "run/options.h"

static std::string text, long_form;

static void parse(const char *option, const char *argument)
{
  static char program[] = "tervin";
  char *argv[] = {program, (char *)option, (char *)argument, nullptr};
  int argc = argument != nullptr ? 3 : 2;
  run_config opts;
  option_error err;
  FUZZ_CHECK(parse_options(argc, argv, opts, err) != OPTIONS_REJECTED);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // A word of the command line ends at the first NUL.
  text.assign((const char *)data, strnlen((const char *)data, size));
  long_form = "--pmax=" + text;
  run_reader([] { parse("-p", text.c_str()); });
  run_reader([] { parse(long_form.c_str(), nullptr); });
  return 0;
}
