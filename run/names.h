// Per-process file names: base, "-uid" when a uid is given, "." extension.
#pragma once

char *make_file_name(const char *base, const char *extension, const char *uid);
