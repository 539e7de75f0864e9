// PLACEHOLDER: command line.
#include "run/options.h"

#include "common/messages.h"

int parse_options(int, char **, run_options &) { return 0; }
uint64_t parse_uint64_arg(uint64_t) { return 0; }
void argument_error(const char *text) { error("%s", text); }
void print_usage() {}
void read_argument_file(int *, char ***, const char *) {}
