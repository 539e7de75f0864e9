// PLACEHOLDER: the ABCD reader and writer.
#include "common/messages.h"
#include "sequences/files.h"

char *next_line(FILE *) { return nullptr; }
void line_error(const char *reason, const char *, const char *path) { error("%s in `%s'.", reason, path); }
uint32_t read_abcd_file(const char *) { return 0; }
void write_abcd_file(uint64_t, const char *, uint32_t) {}
