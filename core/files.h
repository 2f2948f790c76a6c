// The one road by which the engine reads resources: the patch store, the open
// archive, then the file system (case-insensitive, DOS short names, search folders).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Loads a resource whole; the buffer has two zero bytes after the data and is
// freed by the caller with mem_free. Null (and length 0) when not found.
uint8_t* file_load_resource(const char* name, int32_t* length);

// Opens a file for reading in binary mode without regard to the case of its
// base name; `opened` (optional) receives the path actually opened. Null when
// no single file matches.
FILE* file_open_nocase(const char* path, char* opened, size_t opened_size);
// As file_load_resource without the patch store: the archive, then the file system.
uint8_t* file_load_unpatched(const char* name, int32_t* length);
