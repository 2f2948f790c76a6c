/*
 * Lists, decodes and extracts the entries of an archive that is read whole into memory. Listing
 * and unpacking both step through a Walker, which holds the position, the entry count and the
 * damage flag and warns as it goes. Unpacking looks for the entry first and then decodes its data
 * from the same bytes; extraction writes that result to a file.
 */
#include "patchtool/qar.h"

#include <cstdlib>
#include <cstring>

#include "core/common/lzss.h"
#include "core/common/qar_format.h"
#include "core/common/text.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"

namespace {

// The game's own walk over an archive held in memory: the entries the runtime
// reads, in its order and up to its limit. Each odd entry it passes is named,
// and so is damage that ends it or entries past the limit.
struct Walker {
  const char* archive;
  std::span<const uint8_t> file;
  QarWalk walk;
  int count = 0;
  bool damaged = false;
  ArchiveEntry last{};
  Walker(const char* path, std::span<const uint8_t> bytes)
      : archive(path), file(bytes), walk(qar_walk_start(bytes.size())) {}
  bool next(ArchiveEntry* e) {
    // At the limit the walk stops without reading another entry; the warning is given only if the
    // walk still asks for bytes.
    if (count == QAR_MAX_ENTRIES) {
      if (qar_walk_want(walk))
        ptool_warn("velmorpatch: %s holds more than %d entries; the game reads the first %d", archive,
                   QAR_MAX_ENTRIES, QAR_MAX_ENTRIES);
      return false;
    }
    // A false result means the ordinary end of the archive or damage, and walk.end tells the two
    // apart.
    if (!qar_walk_next(&walk, file.data() + walk.offset, qar_walk_want(walk), e)) {
      if (qar_damaged(walk.end)) {
        damaged = true;
        char why[128];
        qar_describe_damage(walk.end, count ? &last : nullptr, why, sizeof why);
        ptool_warn("velmorpatch: %s is damaged: %s", archive, why);
      }
      return false;
    }
    if (qar_name_fills_field(*e)) {
      char shown[64];
      text_printable(e->name, shown, sizeof shown);
      ptool_warn("velmorpatch: %s in %s fills its 13-byte name field (no end mark)", shown, archive);
    }
    ++count;
    // Kept for the damage message: an entry whose data is cut short is still handed out, and the
    // damage is met on the next call, when last names that entry.
    last = *e;
    return true;
  }
};

}  // namespace

int ptool_walk_archive(const char* archive, PtoolEntryFn fn, void* data, bool* damaged) {
  if (damaged) *damaged = false;
  int64_t size = 0;
  PtoolBuf<uint8_t> bytes(ptool_read_file(archive, &size));
  if (!bytes) {
    ptool_warn("velmorpatch: cannot read %s", archive);
    return -1;
  }
  // The walker borrows the bytes, so the buffer has to outlive it.
  Walker w(archive, {bytes.get(), static_cast<size_t>(size)});
  ArchiveEntry e;
  while (w.next(&e))
    if (fn) fn(data, e.name, e.unpacked_size);
  if (damaged) *damaged = w.damaged;
  return w.count;
}

uint8_t* ptool_unpack_entry(const char* archive, const char* name, int64_t* length, bool whole_archive) {
  *length = 0;
  int64_t size = 0;
  PtoolBuf<uint8_t> bytes(ptool_read_file(archive, &size));
  if (!bytes) {
    ptool_warn("velmorpatch: cannot read %s", archive);
    return nullptr;
  }
  std::span<const uint8_t> file(bytes.get(), static_cast<size_t>(size));
  Walker w(archive, file);
  ArchiveEntry e;
  // The search ends at the first match, so a later entry of the same name is not used.
  bool found = false;
  while (!found && w.next(&e)) found = text_equal_nocase(e.name, name);
  // Walks the remaining entries for their warnings and the damage flag alone. They go into a
  // variable of their own because e must keep the entry that was found.
  if (found && whole_archive) {
    ArchiveEntry rest;
    while (w.next(&rest)) {
    }
  }
  if (!found) {
    ptool_warn("velmorpatch: no %s in %s", name, archive);
    return nullptr;
  }
  // Once an entry is found, only the extra walk above can have set this flag, so a plain extract
  // still unpacks an entry that stands before the damage.
  if (w.damaged) {
    ptool_warn("velmorpatch: %s cannot take a patch: dravo refuses a damaged archive", archive);
    return nullptr;
  }
  // Never more room than the packed bytes can fill: a forged unpacked size
  // must not cost gigabytes.
  size_t room = qar_decode_capacity(e, file.size());
  // The 4 extra bytes are zero from calloc and lie outside the room given to the decoder, so they
  // remain zero.
  PtoolBuf<uint8_t> out(static_cast<uint8_t*>(std::calloc(room + 4, 1)));
  if (!out) {
    ptool_warn("velmorpatch: out of memory unpacking %s", name);
    return nullptr;
  }
  size_t got = lzss_decode_buffer(qar_entry_data(file, e), out.get(), room);
  // room may be smaller than the claimed size, and a false claim shows here: an entry that claims
  // 100 bytes but decodes to 5 is refused.
  if (got < e.unpacked_size) {
    ptool_warn("velmorpatch: %s in %s unpacks short (%ld of %lu)", name, archive,
               static_cast<long>(got), static_cast<unsigned long>(e.unpacked_size));
    return nullptr;
  }
  *length = static_cast<int64_t>(got);
  return out.release();
}

int ptool_extract_to_file(const char* archive, const char* name, const char* out) {
  int64_t length = 0;
  PtoolBuf<uint8_t> data(ptool_unpack_entry(archive, name, &length));
  if (!data) return 1;
  if (!ptool_write_file(out, data.get(), static_cast<size_t>(length))) {
    ptool_warn("velmorpatch: cannot write %s", out);
    return 1;
  }
  ptool_log("velmorpatch: %s (%ld bytes)", out, static_cast<long>(length));
  return 0;
}
