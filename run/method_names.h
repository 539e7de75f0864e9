// The methods named by -B, -G and --ladder against the table of builds:
// first whether any build of this program knows the name (the command line
// alone decides that), then whether the build a range runs on has it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/method_choice.h"

// False, with the error's text in `message`, when a named method is one
// that no build of this program has ("Unknown baby step method `foo'.").
bool method_names_known(const method_names &names, char *message, size_t size);

// False, with the error's text in `message`, when a named method is known
// but not one of the build that a range up to `last` runs on, from the
// chosen code path `path`: the text names the code path the method belongs
// to and why this range does not run on it (the bound of p it serves, or
// that this run does not take it).
bool method_names_serve(const method_names &names, int path, uint64_t last, char *message, size_t size);
