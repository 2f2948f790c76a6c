#include "core/common/qar_format.h"

#include <cstring>

#include "core/common/lzss.h"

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

void fill_entry(ArchiveEntry* e, const uint8_t* header, uint32_t data_offset) {
  std::memset(e->name, 0, sizeof e->name);
  for (size_t i = 0; i < QAR_NAME_FIELD && header[i]; ++i) e->name[i] = char(header[i]);
  e->packed_size = get_be32(header + 13);
  e->unpacked_size = get_be32(header + 17);
  e->data_offset = data_offset;
}

int clamp_max(int max_entries) {
  if (max_entries < 0) return 0;
  return max_entries > QAR_MAX_ENTRIES ? QAR_MAX_ENTRIES : max_entries;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

int qar_parse_directory(std::span<const uint8_t> file, ArchiveEntry* entries, int max_entries) {
  int max = clamp_max(max_entries);
  int count = 0;
  size_t pos = 0;
  const size_t size = file.size();
  while (pos < size) {
    if (size - pos < QAR_NAME_FIELD) break;
    if (count >= max) break;
    // The sizes cut short: the entry is stored with what the file holds.
    uint8_t header[QAR_ENTRY_HEADER] = {};
    size_t have = size - pos < QAR_ENTRY_HEADER ? size - pos : QAR_ENTRY_HEADER;
    std::memcpy(header, file.data() + pos, have);
    size_t data = pos + have;
    if (data > UINT32_MAX) break;
    ArchiveEntry* e = &entries[count++];
    fill_entry(e, header, uint32_t(data));
    if (have < QAR_ENTRY_HEADER) break;
    if (e->packed_size > size - data) break;
    pos = data + e->packed_size;
  }
  return count;
}

int qar_read_directory(std::FILE* file, ArchiveEntry* entries, int max_entries) {
  if (!file) return -1;
  int max = clamp_max(max_entries);
  int count = 0;
  for (;;) {
    uint8_t header[QAR_ENTRY_HEADER] = {};
    if (std::fread(header, 1, QAR_NAME_FIELD, file) != QAR_NAME_FIELD) break;
    if (count >= max) break;
    size_t have = QAR_NAME_FIELD + std::fread(header + QAR_NAME_FIELD, 1, 8, file);
    long data = std::ftell(file);
    if (data < 0 || uint64_t(data) > UINT32_MAX) break;
    ArchiveEntry* e = &entries[count++];
    fill_entry(e, header, uint32_t(data));
    if (have < QAR_ENTRY_HEADER) break;
    // Seeking past the end is allowed; the next read then finds the end.
    if (fseeko(file, off_t(e->packed_size), SEEK_CUR) != 0) break;
  }
  return count;
}

bool qar_entry_readable(const ArchiveEntry& entry) { return entry.unpacked_size <= QAR_MAX_UNPACKED; }

size_t qar_decode_capacity(const ArchiveEntry& entry) {
  if (!qar_entry_readable(entry)) return 0;
  uint64_t most = lzss_max_output(entry.packed_size);
  return size_t(entry.unpacked_size < most ? entry.unpacked_size : most);
}

size_t qar_decode_capacity(const ArchiveEntry& entry, uint64_t file_size) {
  uint64_t avail = entry.data_offset < file_size ? file_size - entry.data_offset : 0;
  if (avail > entry.packed_size) avail = entry.packed_size;
  uint64_t most = lzss_max_output(avail);
  size_t cap = qar_decode_capacity(entry);
  return most < cap ? size_t(most) : cap;
}

bool qar_name_equal(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

int qar_find(const ArchiveEntry* entries, int count, const char* name) {
  if (!entries || !name) return -1;
  for (int i = 0; i < count; ++i)
    if (qar_name_equal(entries[i].name, name)) return i;
  return -1;
}

bool qar_decode_entry(std::span<const uint8_t> file, const ArchiveEntry& entry, std::vector<uint8_t>* out) {
  out->clear();
  if (!qar_entry_readable(entry)) return false;
  if (entry.data_offset > file.size()) return true;
  size_t avail = file.size() - entry.data_offset;
  size_t packed = entry.packed_size < avail ? entry.packed_size : avail;
  out->resize(qar_decode_capacity(entry, file.size()));
  size_t got = lzss_decode_buffer(file.subspan(entry.data_offset, packed), out->data(), out->size());
  out->resize(got);
  return true;
}

bool qar_append_entry(std::vector<uint8_t>* archive, const char* name, std::span<const uint8_t> data) {
  if (!name) return false;
  size_t len = std::strlen(name);
  if (len == 0 || len > QAR_NAME_FIELD || std::strpbrk(name, "/\\")) return false;
  if (data.size() > QAR_MAX_UNPACKED) return false;
  std::vector<uint8_t> packed = lzss_encode(data);
  if (packed.size() > UINT32_MAX || archive->size() + QAR_ENTRY_HEADER + packed.size() > UINT32_MAX)
    return false;
  uint8_t header[QAR_ENTRY_HEADER] = {};
  std::memcpy(header, name, len);
  put_be32(header + 13, uint32_t(packed.size()));
  put_be32(header + 17, uint32_t(data.size()));
  archive->insert(archive->end(), header, header + QAR_ENTRY_HEADER);
  archive->insert(archive->end(), packed.begin(), packed.end());
  return true;
}
