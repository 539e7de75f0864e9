// Sieving the current range pmin .. pmax with the run control's reports and
// event handling between primes: start report, sieve, stop report.
#pragma once

void sieve_current_range();
