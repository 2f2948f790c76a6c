// Placeholder: stands for the resource archive until it is built; no archive opens.
#include "core/archive.h"

int arc_open(const char*) { return 0; }
void arc_close() {}
