/*
 * Walks the directory of an archive one entry at a time, and packs or unpacks single entries. The
 * walk fetches no bytes itself: a caller starts it, asks how many header bytes it wants, supplies
 * them and steps, so the in-memory reader and the stdio reader share the same bounds decisions.
 * The entries it fills then feed the lookup and the decoder, which limit the recorded sizes again
 * to the bytes really present. Appending builds the same layout, packing the data first because
 * the header needs the packed size.
 */
#include "core/common/qar_format.h"

#include <cstring>

#include "core/common/lzss.h"
#include "core/common/text.h"

namespace {

uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// With a limit of 0 the readers never step the walk, so even an empty file then ends as Walking.
int clamp_max(int max_entries) {
  if (max_entries < 0) return 0;
  return max_entries > QAR_MAX_ENTRIES ? QAR_MAX_ENTRIES : max_entries;
}

}  // namespace

QarWalk qar_walk_start(uint64_t file_size) { return QarWalk{0, file_size, QarEnd::Walking}; }

size_t qar_walk_want(const QarWalk& walk) {
  if (walk.end != QarEnd::Walking || walk.offset >= walk.file_size) return 0;
  uint64_t left = walk.file_size - walk.offset;
  return left < QAR_ENTRY_HEADER ? size_t(left) : QAR_ENTRY_HEADER;
}

bool qar_walk_next(QarWalk* walk, const uint8_t* header, size_t have, ArchiveEntry* entry) {
  if (walk->end != QarEnd::Walking) return false;
  if (walk->offset >= walk->file_size) {
    walk->end = QarEnd::FileEnd;
    return false;
  }
  size_t want = qar_walk_want(*walk);
  // Extra bytes are ignored, so once the next test passes have is exactly one header and offset +
  // have is where the data starts.
  if (have > want) have = want;
  // With 5 bytes left the name is cut; with 15 the name is whole but the sizes are not. A short
  // read by the caller ends the walk the same way.
  if (have < QAR_ENTRY_HEADER) {
    // Sizes the file does not hold would have to be made up.
    walk->end = have < QAR_NAME_FIELD ? QarEnd::NameCut : QarEnd::SizesCut;
    return false;
  }
  uint64_t data = walk->offset + have;
  // Tested before the cast to 32 bits below, which would wrap.
  if (data > UINT32_MAX) {
    walk->end = QarEnd::TooLarge;
    return false;
  }
  size_t name_length = 0;
  while (name_length < QAR_NAME_FIELD && header[name_length]) ++name_length;
  // The array is longer than the name field, so this fill also terminates a name of 13 characters.
  std::memset(entry->name, 0, sizeof entry->name);
  std::memcpy(entry->name, header, name_length);
  entry->packed_size = get_be32(header + QAR_NAME_FIELD);
  entry->unpacked_size = get_be32(header + QAR_NAME_FIELD + 4);
  entry->data_offset = uint32_t(data);
  // A full header was present, so data is at most file_size and the subtraction cannot wrap. In a
  // 30-byte file, a first entry claiming 10 packed bytes has 9 after its header: it is still
  // returned, and the next step gives false.
  if (entry->packed_size > walk->file_size - data) walk->end = QarEnd::DataCut;
  else walk->offset = data + entry->packed_size;
  return true;
}

bool qar_damaged(QarEnd end) { return end != QarEnd::Walking && end != QarEnd::FileEnd; }

void qar_describe_damage(QarEnd end, const ArchiveEntry* last, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  // sizeof does not evaluate last, so a null one is fine here.
  char name[4 * sizeof last->name];
  text_printable(last ? last->name : "?", name, sizeof name);
  switch (end) {
    case QarEnd::NameCut:
    case QarEnd::SizesCut: std::snprintf(out, size, "its directory ends past the file's end"); break;
    case QarEnd::DataCut: std::snprintf(out, size, "entry %s is cut short", name); break;
    case QarEnd::TooLarge: std::snprintf(out, size, "its directory runs past 4 GB"); break;
    case QarEnd::Walking:
    case QarEnd::FileEnd: break;
  }
}

bool qar_name_fills_field(const ArchiveEntry& entry) { return std::strlen(entry.name) >= QAR_NAME_FIELD; }

int qar_parse_directory(std::span<const uint8_t> file, ArchiveEntry* entries, int max_entries, QarEnd* end) {
  int max = clamp_max(max_entries);
  int count = 0;
  QarWalk walk = qar_walk_start(file.size());
  // The count is tested first, so a full array stops the loop before entries[count] would lie
  // outside it.
  while (count < max && qar_walk_next(&walk, file.data() + walk.offset, qar_walk_want(walk), &entries[count]))
    ++count;
  if (end) *end = walk.end;
  return count;
}

int qar_read_directory(std::FILE* file, ArchiveEntry* entries, int max_entries, QarEnd* end) {
  // Set before the early returns, so a null file or a failed seek is not reported as damage.
  if (end) *end = QarEnd::Walking;
  if (!file) return -1;
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  off_t size = ftello(file);
  if (size < 0) return 0;
  int max = clamp_max(max_entries);
  int count = 0;
  QarWalk walk = qar_walk_start(uint64_t(size));
  while (count < max) {
    uint8_t header[QAR_ENTRY_HEADER];
    size_t want = qar_walk_want(walk);
    if (want && fseeko(file, off_t(walk.offset), SEEK_SET) != 0) break;
    // At the file's end nothing is read, but the step is still made so that the walk can record
    // FileEnd.
    size_t have = want ? std::fread(header, 1, want, file) : 0;
    if (!qar_walk_next(&walk, header, have, &entries[count])) break;
    ++count;
  }
  if (end) *end = walk.end;
  return count;
}

bool qar_entry_readable(const ArchiveEntry& entry) { return entry.unpacked_size <= QAR_MAX_UNPACKED; }

// Keeps a false size from causing a huge allocation: 17 packed bytes give at most 144, whatever
// unpacked_size claims.
size_t qar_decode_capacity(const ArchiveEntry& entry) {
  if (!qar_entry_readable(entry)) return 0;
  uint64_t most = lzss_max_output(entry.packed_size);
  return size_t(entry.unpacked_size < most ? entry.unpacked_size : most);
}

size_t qar_decode_capacity(const ArchiveEntry& entry, uint64_t file_size) {
  // An offset at or past the end leaves 0 bytes, not a wrapped difference.
  uint64_t avail = entry.data_offset < file_size ? file_size - entry.data_offset : 0;
  if (avail > entry.packed_size) avail = entry.packed_size;
  uint64_t most = lzss_max_output(avail);
  size_t cap = qar_decode_capacity(entry);
  return most < cap ? size_t(most) : cap;
}

int qar_find(const ArchiveEntry* entries, int count, const char* name) {
  if (!entries || !name) return -1;
  for (int i = 0; i < count; ++i)
    if (text_equal_nocase(entries[i].name, name)) return i;
  return -1;
}

std::span<const uint8_t> qar_entry_data(std::span<const uint8_t> file, const ArchiveEntry& entry) {
  // subspan requires an offset within the span; one equal to the size is allowed and gives an
  // empty result.
  if (entry.data_offset > file.size()) return {};
  size_t avail = file.size() - entry.data_offset;
  return file.subspan(entry.data_offset, entry.packed_size < avail ? entry.packed_size : avail);
}

bool qar_decode_entry(std::span<const uint8_t> file, const ArchiveEntry& entry, std::vector<uint8_t>* out) {
  // out must not own the bytes that file refers to, since it is emptied before they are read.
  out->clear();
  if (!qar_entry_readable(entry)) return false;
  out->resize(qar_decode_capacity(entry, file.size()));
  out->resize(lzss_decode_buffer(qar_entry_data(file, entry), out->data(), out->size()));
  return true;
}

bool qar_append_entry(std::vector<uint8_t>* archive, const char* name, std::span<const uint8_t> data) {
  if (!name) return false;
  size_t len = std::strlen(name);
  if (len == 0 || len > QAR_NAME_MAX || std::strpbrk(name, "/\\")) return false;
  if (data.size() > QAR_MAX_UNPACKED) return false;
  std::vector<uint8_t> packed = lzss_encode(data);
  // Checked before the first insert, so a refusal leaves the archive as it was.
  if (packed.size() > UINT32_MAX || archive->size() + QAR_ENTRY_HEADER + packed.size() > UINT32_MAX)
    return false;
  // The zero fill pads the name; a 12-character one keeps byte 12 as its end mark.
  uint8_t header[QAR_ENTRY_HEADER] = {};
  std::memcpy(header, name, len);
  put_be32(header + 13, uint32_t(packed.size()));
  put_be32(header + 17, uint32_t(data.size()));
  // The name and data are already copied into header and packed, so growing the archive is
  // harmless even if they lay inside it.
  archive->insert(archive->end(), header, header + QAR_ENTRY_HEADER);
  archive->insert(archive->end(), packed.begin(), packed.end());
  return true;
}
