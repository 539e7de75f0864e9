// tervin-grid: the tools a project needs around the program on a volunteer
// grid, one subcommand each, shaped to be called by BOINC's generic daemons
// (create_work, script_validator, script_assimilator) or by hand:
//   split    cut a range of p into work units,
//   check    prove a returned result line by line,
//   compare  tell whether two results of one work unit agree,
//   merge    add a proved result to the project's store of factors,
//   renew    write the next sieve file from the store.
// Every refusal is an error: a message and exit status 1. The results a
// script takes in (create_work commands, a canonical form) go to the standard
// output; every message, the shared libraries' included, to the standard
// error stream, so that `tervin-grid split ... | sh' runs commands only.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "run/grid_tool/grid_options.h"
#include "run/grid_tool/grid_tool.h"

static void print_usage(FILE *to)
{
  fputs("Usage: tervin-grid COMMAND [OPTION ...] [FILE ...]\n"
         "  split   [-i SIEVE] [-p P0] -P P1 (-s SIZE | -n COUNT) [--rate R [--flops F]]\n"
         "          [--app NAME] [--lines] [-o FILE]\n"
         "          Cut P0 <= p <= P1 (P0: the sieve file's depth) into work units tvn_P0_P1,\n"
         "          printed as create_work commands, or as lines \"NAME P0 P1\" with --lines.\n"
         "  check   -i SIEVE [-p P0 -P P1] RESULT ...\n"
         "          Exit 0 when every line of every result is a prime factor of a term of\n"
         "          SIEVE with p in the range (taken from the name tvn_P0_P1... if not given).\n"
         "  compare RESULT1 RESULT2\n"
         "          Exit 0 when both give every term the same smallest factor.\n"
         "  merge   -i SIEVE --store DIR [--per-range] [-p P0 -P P1] RESULT ...\n"
         "          Prove the results, add their new lines to DIR/factors.txt (or to\n"
         "          DIR/tvn_P0_P1.txt) and record their ranges in DIR/done.txt.\n"
         "  merge   --store DIR --error MASK WU_NAME WU_ID BATCH\n"
         "          Log a failed work unit and the range to cut again; exit 0.\n"
         "  renew   -i SIEVE --store DIR -o NEW\n"
         "          Write NEW: SIEVE without the factored terms of the store, sieved to\n"
         "          the end of the done ranges that continue from its depth.\n"
         "  --version\n"
         "          Print the version: the same as the program's it serves.\n"
         "Bounds are whole numbers: 300000000 or 3e8.\n",
        to);
}

int main(int argc, char **argv)
{
  // The standard output as it was at the start: results go there (handed to
  // the command), while the standard output of the messages becomes the
  // standard error stream.
  FILE *grid_out = nullptr;
  int out = dup(1);
  if (out < 0 || (grid_out = fdopen(out, "w")) == nullptr || dup2(2, 1) < 0) {
    perror("tervin-grid");
    return 1;
  }
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
    print_usage(argc < 2 ? stderr : grid_out);
    fflush(grid_out);
    return argc < 2 ? 1 : 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    fprintf(grid_out, "tervin-grid %s\n", PROGRAM_VERSION);
    return fclose(grid_out) == 0 ? 0 : 1;
  }
  struct {
    const char *name;
    int (*run)(int, char **, FILE *);
  } commands[] = {
      {"split", grid_split}, {"check", grid_check}, {"compare", grid_compare},
      {"merge", grid_merge}, {"renew", grid_renew},
  };
  for (const auto &c : commands)
    if (strcmp(argv[1], c.name) == 0) {
      int status = c.run(argc - 1, argv + 1, grid_out);
      if (fclose(grid_out) != 0)
        error("Could not write the standard output.");
      return status;
    }
  error("Unknown command `%s': try `tervin-grid -h'.", argv[1]);
}
