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
// The longest name the writer takes: a name that fills all 13 bytes of its
// field has no end mark (the readers take it all the same).
constexpr size_t QAR_NAME_MAX = 12;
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

// How a directory walk ended. Both programs take every entry whose header
// (name field and both sizes) the file holds: an entry whose data is cut short
// by the file's end is kept (it decodes short) and is the last; a header cut
// short is no entry.
enum class QarEnd : uint8_t {
  Walking,    // not ended (or stopped by the caller's entry limit)
  FileEnd,    // the last entry ends where the file ends: the archive is whole
  NameCut,    // the file ends inside an entry's name field (no entry)
  SizesCut,   // the file ends inside an entry's sizes (no entry)
  DataCut,    // the last entry's data runs past the file's end
  TooLarge,   // an entry lies beyond 4 GB, which no entry offset can name
};

// One directory walk over a file of a known size, whatever holds its bytes.
struct QarWalk {
  uint64_t offset;     // where the next entry starts
  uint64_t file_size;
  QarEnd end;
};

QarWalk qar_walk_start(uint64_t file_size);
// The bytes the next step needs at walk->offset (0 once the walk ended).
size_t qar_walk_want(const QarWalk& walk);
// Takes the entry whose header bytes (have of them, as many as the file holds
// up to qar_walk_want) lie at walk->offset; true with the entry and the walk
// moved past its data, false at the end (the walk has ended then).
bool qar_walk_next(QarWalk* walk, const uint8_t* header, size_t have, ArchiveEntry* entry);

// Whether a walk that ended so ended on damage rather than at the file's end.
bool qar_damaged(QarEnd end);
// What is wrong with an archive whose walk ended on damage ("its directory
// ends past the file's end", "entry DEMO.QSC is cut short"); last is the last
// entry the walk gave (null when none). Empty for an undamaged end.
void qar_describe_damage(QarEnd end, const ArchiveEntry* last, char* out, size_t size);
// Whether an entry's name fills its whole 13-byte field, with no end mark.
bool qar_name_fills_field(const ArchiveEntry& entry);

// Reads the directory of an archive held in memory into entries (at most
// max_entries, never more than QAR_MAX_ENTRIES); gives the count, and in *end
// (when given) how the walk ended.
int qar_parse_directory(std::span<const uint8_t> file, ArchiveEntry* entries, int max_entries,
                        QarEnd* end = nullptr);

// The same over an open file, from its start; leaves the position undefined.
// Gives the count, or -1 for a null file.
int qar_read_directory(std::FILE* file, ArchiveEntry* entries, int max_entries, QarEnd* end = nullptr);

// Whether the entry's sizes can be handed out at all (unpacked size bounded).
bool qar_entry_readable(const ArchiveEntry& entry);

// The buffer an entry decodes into needs at most this many data bytes: the
// unpacked size, but never more than its packed bytes can produce. 0 for an
// unreadable entry.
size_t qar_decode_capacity(const ArchiveEntry& entry);
// The same for an archive of file_size bytes: only the packed bytes the file
// really holds count.
size_t qar_decode_capacity(const ArchiveEntry& entry, uint64_t file_size);

// The packed bytes of an entry that an archive held in memory really has.
std::span<const uint8_t> qar_entry_data(std::span<const uint8_t> file, const ArchiveEntry& entry);

// Index of the first entry whose name equals name without regard to ASCII case, or -1.
int qar_find(const ArchiveEntry* entries, int count, const char* name);

// Decodes one entry of an archive held in memory into out (resized to the bytes
// produced, which is fewer than the unpacked size when the data ends early).
// False for an unreadable entry (out is emptied).
bool qar_decode_entry(std::span<const uint8_t> file, const ArchiveEntry& entry, std::vector<uint8_t>* out);

// Appends one entry (name of 1 to QAR_NAME_MAX characters, no path separator)
// with data packed by lzss_encode. False, with the archive unchanged, for a bad
// name or data too large for the format.
bool qar_append_entry(std::vector<uint8_t>* archive, const char* name, std::span<const uint8_t> data);
