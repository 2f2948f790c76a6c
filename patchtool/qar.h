// Reading the entries of a .QAR resource archive for extract and add -qar.
#pragma once
#include <cstdint>

using PtoolEntryFn = void (*)(void* data, const char* name, uint32_t unpacked_size);

// Calls fn with each entry's name and unpacked size, in archive order; gives
// the number of entries, or -1 ("cannot read") for an unreadable archive.
int ptool_walk_archive(const char* archive, PtoolEntryFn fn, void* data);

// The first entry named name (without regard to case), decoded into a new
// buffer (free() it, 4 zero bytes after the data) of *length bytes; null after
// a "velmorpatch: " warning when it is missing, unreadable or unpacks short.
uint8_t* ptool_unpack_entry(const char* archive, const char* name, int64_t* length);

// Unpacks the entry into the file out; 0, or 1 after a warning.
int ptool_extract_to_file(const char* archive, const char* name, const char* out);
