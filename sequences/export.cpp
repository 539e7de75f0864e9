// PLACEHOLDER: NewPGen and ABC export.
#include "sequences/export.h"

void write_newpgen_file(uint32_t, uint32_t, uint32_t) {}
void write_abc_file(uint32_t, uint32_t, uint32_t) {}
