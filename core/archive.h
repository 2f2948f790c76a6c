// The open resource archive (.QAR): one at a time, its directory read when it
// opens, entries decoded with the one LZSS decoder, whole or in chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/common/lzss.h"
#include "core/common/qar_format.h"

struct ArchiveDirectory {
  ArchiveEntry entries[QAR_MAX_ENTRIES];
  int32_t count;
  char name[64];      // as it was opened, empty when none is open
  std::FILE* file;
  uint64_t file_size;
};

extern ArchiveDirectory arc_directory;
// The decoder shared by whole and streamed reads: a whole read resets it and
// so ends a streamed read from the archive.
extern LzssDecoder arc_decoder;

// Opens the archive of that name and gives its entry count; 0 for the name of
// the archive already open (compared exactly) or an empty name; -1 for a null
// name or a file that does not open (no archive is open then).
int arc_open(const char* name);
// Reads the directory of the newly opened file; the entry count, or -1 without a file.
int arc_read_directory();
// Whether the archive file of that name is damaged, its directory walk ending
// before the file's end: 1 with what is wrong in why ("entry DEMO.QSC is cut
// short"), 0 when it is whole or does not open. The open archive is untouched.
int arc_file_damage(const char* name, char* why, size_t size);
// Closes the archive and ends the current stream.
void arc_close();

// Index of the first entry named name (without regard to case), -1 when none or no archive.
int arc_find(const char* name);

// Decodes an entry whole into a new buffer (mem_alloc, two zero bytes after the
// data) and gives the bytes produced in *length; null for an unreadable entry
// (a size no buffer can hold) or a failed allocation.
uint8_t* arc_load_entry(int index, int32_t* length);

// Streamed reading: arc_stream_start positions the decoder at the entry and
// gives a ticket (0 when the entry is unreadable); arc_stream_read decodes up
// to count more bytes, giving 0 once a whole read or another stream took the
// decoder over.
uint32_t arc_stream_start(int index);
int32_t arc_stream_read(uint32_t ticket, uint8_t* dst, int32_t count);
