// Reading the entries of a .QAR resource archive for extract and add -qar.
#pragma once
#include <cstdint>

using PtoolEntryFn = void (*)(void* data, const char* name, uint32_t unpacked_size);

// Calls fn with each entry's name and unpacked size, in archive order; gives
// the number of entries, or -1 ("cannot read") for an unreadable archive. An
// archive the game would refuse as damaged is named so after its entries, and
// *damaged (when given) is set.
int ptool_walk_archive(const char* archive, PtoolEntryFn fn, void* data, bool* damaged = nullptr);

// The first entry named name (without regard to case), decoded into a new
// buffer (free() it, 4 zero bytes after the data) of *length bytes; null after
// a "velmorpatch: " warning when it is missing, unreadable or unpacks short.
// With whole_archive, the walk goes on to the archive's end, and a damaged
// archive, which the game refuses, gives null too.
uint8_t* ptool_unpack_entry(const char* archive, const char* name, int64_t* length, bool whole_archive = false);

// Unpacks the entry into the file out; 0, or 1 after a warning.
int ptool_extract_to_file(const char* archive, const char* name, const char* out);
