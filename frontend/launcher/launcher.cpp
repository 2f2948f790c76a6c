// Placeholder: stands for the launcher window until it is built; it is unavailable.
#include "frontend/launcher/launcher.h"

char** launch_run(const char*, int* count) {
  if (count) *count = 1;
  return nullptr;
}
