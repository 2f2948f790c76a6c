// The one road by which the engine reads resources: the patch store, the open
// archive, then the file system (case-insensitive, DOS short names, search folders).
#pragma once
#include <cstdint>
#include <cstdio>

// Loads a resource whole; the buffer has two zero bytes after the data and is
// freed by the caller with mem_free. Null (and length 0) when not found.
uint8_t* file_load_resource(const char* name, int32_t* length);
