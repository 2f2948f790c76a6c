// The .QAR resource archive: no header, entries back to back, each a 13-byte
// name field, the packed and unpacked sizes (u32, big-endian) and the packed data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

constexpr int QAR_MAX_ENTRIES = 2048;
constexpr size_t QAR_NAME_FIELD = 13;
constexpr size_t QAR_ENTRY_HEADER = 21;  // name field and the two sizes
// Resources are handed out with i32 lengths in buffers of size + 2; an entry
// claiming more than this is unreadable.
constexpr uint32_t QAR_MAX_UNPACKED = 0x7FFFFFFDu;

struct ArchiveEntry {
  char name[16];          // NUL-terminated, at most 13 characters
  uint32_t data_offset;   // position of the packed data in the file
  uint32_t packed_size;
  uint32_t unpacked_size;
};

// Reads the directory of an archive held in memory into entries (at most
// max_entries, never more than QAR_MAX_ENTRIES); gives the count. A name field
// cut short ends the directory; an entry whose data runs past the end is kept
// (it decodes short) and ends it. Offsets beyond 4 GB end it too.
int qar_parse_directory(std::span<const uint8_t> file, ArchiveEntry* entries, int max_entries);

// The same over an open file, from its current position; leaves the position
// undefined. Gives the count, or -1 for a null file.
int qar_read_directory(std::FILE* file, ArchiveEntry* entries, int max_entries);

// Whether the entry's sizes can be handed out at all (unpacked size bounded).
bool qar_entry_readable(const ArchiveEntry& entry);

// The buffer an entry decodes into needs at most this many data bytes: the
// unpacked size, but never more than its packed bytes can produce. 0 for an
// unreadable entry.
size_t qar_decode_capacity(const ArchiveEntry& entry);
// The same for an archive of file_size bytes: only the packed bytes the file
// really holds count.
size_t qar_decode_capacity(const ArchiveEntry& entry, uint64_t file_size);

// Index of the first entry whose name equals name without regard to ASCII case, or -1.
int qar_find(const ArchiveEntry* entries, int count, const char* name);

// ASCII case-insensitive equality of two names.
bool qar_name_equal(const char* a, const char* b);

// Decodes one entry of an archive held in memory into out (resized to the bytes
// produced, which is fewer than the unpacked size when the data ends early).
// False for an unreadable entry (out is emptied).
bool qar_decode_entry(std::span<const uint8_t> file, const ArchiveEntry& entry, std::vector<uint8_t>* out);

// Appends one entry (name of 1 to 13 characters, no path separator) with data
// packed by lzss_encode. False, with the archive unchanged, for a bad name or
// data too large for the format.
bool qar_append_entry(std::vector<uint8_t>* archive, const char* name, std::span<const uint8_t> data);
