// Sieve entry: runs the build of the engine chosen by code_path over the
// current range pmin .. pmax, and releases it at the end of the run.
#pragma once

void sieve();
void free_sieve();
