// Placeholder: stands for the file loader until it is built; every resource is missing.
#include "core/files.h"

uint8_t* file_load_resource(const char*, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
