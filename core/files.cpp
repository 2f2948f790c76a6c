// Placeholder: stands for the file loader until it is built; every resource is missing.
#include "core/files.h"

uint8_t* file_load_resource(const char*, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}

FILE* file_open_nocase(const char* path, char* opened, size_t opened_size) {
  if (opened && opened_size) std::snprintf(opened, opened_size, "%s", path ? path : "");
  return path && path[0] ? std::fopen(path, "rb") : nullptr;
}

uint8_t* file_load_unpatched(const char*, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
