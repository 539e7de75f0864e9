// Unattended operation: ranges "A,B" (A*10^9 <= p <= B*10^9) are taken one
// at a time from the first line of the work file; each range is sieved into
// a factors file of its own and the finished line is removed.
#pragma once

// Never returns: ends the run with status 0 when the work file has no more
// ranges, or through error.
[[noreturn]] void work_file_loop(const char *uid);
