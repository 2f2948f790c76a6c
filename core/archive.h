// The open resource archive (.QAR).
#pragma once
#include <cstdint>

// Opens the archive of that name; gives its entry count, 0 without an archive.
int arc_open(const char* name);
void arc_close();
