/*
 * Gives one program-wide variable its storage, starting at zero.
 */
#include "common/globals.h"

uint32_t subseq_Q = 0;
