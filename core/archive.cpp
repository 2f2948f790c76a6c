/*
 * Keeps one archive open, with its directory in arc_directory, and decodes entries through the
 * single arc_decoder. arc_open closes the old archive before it reads the new directory, and later
 * calls address entries by their index in it. Since whole loads and streamed reads share the
 * decoder, each use draws a new ticket from take_decoder, and arc_stream_read goes on only while
 * its ticket is still the latest.
 */
#include "core/archive.h"

#include <sys/stat.h>

#include <cstring>

#include "core/files.h"
#include "core/msg.h"

ArchiveDirectory arc_directory;
LzssDecoder arc_decoder;

namespace {

// Advances whenever the decoder is taken for a new entry; a stream holds the
// value it started with.
uint32_t decoder_ticket = 0;

uint32_t take_decoder() {
  // Zero stands for a failed start, so the counter steps from 0xffffffff over 0 to 1.
  if (++decoder_ticket == 0) ++decoder_ticket;
  return decoder_ticket;
}

// Positions the decoder at the entry's data; false when it cannot be read.
bool seek_entry(const ArchiveEntry& e) {
  if (!arc_directory.file || !qar_entry_readable(e)) return false;
  if (fseeko(arc_directory.file, off_t(e.data_offset), SEEK_SET) != 0) return false;
  lzss_set_file_input(&arc_decoder, arc_directory.file, e.packed_size);
  return true;
}

}  // namespace

int arc_read_directory() {
  arc_directory.count = 0;
  if (!arc_directory.file) return -1;
  struct stat st;
  arc_directory.file_size = fstat(fileno(arc_directory.file), &st) == 0 ? uint64_t(st.st_size) : 0;
  int n = qar_read_directory(arc_directory.file, arc_directory.entries, QAR_MAX_ENTRIES);
  arc_directory.count = n < 0 ? 0 : n;
  return n;
}

int arc_open(const char* name) {
  if (!name) return -1;
  if (std::strcmp(name, arc_directory.name) == 0) return 0;
  arc_close();
  // An empty name gets this far only when an archive was open, so passing one closes it.
  if (!name[0]) return 0;
  std::FILE* f = file_open_nocase(name, nullptr, 0);
  if (!f) return -1;
  arc_directory.file = f;
  std::strncpy(arc_directory.name, name, sizeof arc_directory.name - 1);
  arc_directory.name[sizeof arc_directory.name - 1] = 0;
  return arc_read_directory();
}

int arc_file_damage(const char* name, char* why, size_t size) {
  if (size) why[0] = 0;
  std::FILE* f = name && name[0] ? file_open_nocase(name, nullptr, 0) : nullptr;
  if (!f) return 0;
  static ArchiveEntry entries[QAR_MAX_ENTRIES];
  QarEnd end = QarEnd::Walking;
  int n = qar_read_directory(f, entries, QAR_MAX_ENTRIES, &end);
  std::fclose(f);
  if (!qar_damaged(end)) return 0;
  qar_describe_damage(end, n > 0 ? &entries[n - 1] : nullptr, why, size);
  return 1;
}

void arc_close() {
  if (arc_directory.file) std::fclose(arc_directory.file);
  arc_directory.file = nullptr;
  arc_directory.file_size = 0;
  file_stream_close();
  arc_directory.name[0] = 0;
  arc_directory.count = 0;
  // Nobody holds this ticket: drawing it makes that of a running stream stale.
  take_decoder();
}

int arc_find(const char* name) {
  if (!arc_directory.file) return -1;
  return qar_find(arc_directory.entries, arc_directory.count, name);
}

uint8_t* arc_load_entry(int index, int32_t* length) {
  if (length) *length = 0;
  if (index < 0 || index >= arc_directory.count) return nullptr;
  const ArchiveEntry& e = arc_directory.entries[index];
  // Taken before the seek, since seek_entry repoints the decoder and a running stream could not go
  // on after that.
  take_decoder();
  if (!seek_entry(e)) return nullptr;
  size_t cap = qar_decode_capacity(e, arc_directory.file_size);
  uint8_t* buffer = static_cast<uint8_t*>(mem_alloc(cap + 2));
  if (!buffer) return nullptr;
  int32_t got = lzss_decode(&arc_decoder, buffer, int32_t(cap), true);
  if (length) *length = got;
  return buffer;
}

uint32_t arc_stream_start(int index) {
  if (index < 0 || index >= arc_directory.count) return 0;
  uint32_t ticket = take_decoder();
  if (!seek_entry(arc_directory.entries[index])) return 0;
  // Asks for no bytes but passes the reset flag, so that later reads can pass false and carry on
  // from the entry's start.
  lzss_decode(&arc_decoder, nullptr, 0, true);
  return ticket;
}

int32_t arc_stream_read(uint32_t ticket, uint8_t* dst, int32_t count) {
  // decoder_ticket is 0 until its first use, so ticket 0 has to be refused by itself.
  if (!ticket || ticket != decoder_ticket || !arc_directory.file) return 0;
  return lzss_decode(&arc_decoder, dst, count, false);
}
