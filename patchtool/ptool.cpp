// Placeholder: stands for the patch tool's commands until they are built; it
// prints its usage.
#include "patchtool/ptool.h"

#include <cstdio>

int ptool_main(int, char**) {
  std::fputs("velmorpatch: usage: velmorpatch hash|extract|add|apply|list ...\n", stderr);
  return 2;
}
