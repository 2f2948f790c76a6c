#include "patchtool/qar.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/common/lzss.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"

namespace {

struct Entry {
  char name[13];
  uint32_t packed;
  uint32_t unpacked;
  size_t data;  // offset of the packed bytes
};

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Steps through the entries of an archive held in memory. The walk ends at the
// end of the file, at a name that fills all 13 bytes of its field, or at an
// entry whose packed size runs past the end.
struct Walker {
  const uint8_t* bytes;
  size_t size;
  size_t offset = 0;

  bool next(Entry* e) {
    if (offset + 20 >= size) return false;
    const uint8_t* p = bytes + offset;
    size_t len = 0;
    while (len < 13 && p[len]) ++len;
    if (len == 13) return false;
    std::memcpy(e->name, p, len);
    e->name[len] = '\0';
    e->packed = be32(p + 13);
    e->unpacked = be32(p + 17);
    e->data = offset + 21;
    if (e->packed > size - e->data) return false;
    offset = e->data + e->packed;
    return true;
  }
};

}  // namespace

int ptool_walk_archive(const char* archive, PtoolEntryFn fn, void* data) {
  int64_t size = 0;
  PtoolBuf<uint8_t> bytes(ptool_read_file(archive, &size));
  if (!bytes) {
    ptool_warn("velmorpatch: cannot read %s", archive);
    return -1;
  }
  Walker w{bytes.get(), static_cast<size_t>(size)};
  Entry e;
  int count = 0;
  while (w.next(&e)) {
    if (fn) fn(data, e.name, e.unpacked);
    ++count;
  }
  return count;
}

uint8_t* ptool_unpack_entry(const char* archive, const char* name, int64_t* length) {
  *length = 0;
  int64_t size = 0;
  PtoolBuf<uint8_t> bytes(ptool_read_file(archive, &size));
  if (!bytes) {
    ptool_warn("velmorpatch: cannot read %s", archive);
    return nullptr;
  }
  Walker w{bytes.get(), static_cast<size_t>(size)};
  Entry e;
  bool found = false;
  while (!found && w.next(&e)) found = strcasecmp(e.name, name) == 0;
  if (!found) {
    ptool_warn("velmorpatch: no %s in %s", name, archive);
    return nullptr;
  }
  // Never more room than the packed bytes can fill: a forged unpacked size
  // must not cost gigabytes.
  uint64_t room = e.unpacked;
  if (room > lzss_max_output(e.packed)) room = lzss_max_output(e.packed);
  PtoolBuf<uint8_t> out(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(room) + 4, 1)));
  if (!out) {
    ptool_warn("velmorpatch: out of memory unpacking %s", name);
    return nullptr;
  }
  size_t got = lzss_decode_buffer(std::span<const uint8_t>(bytes.get() + e.data, e.packed),
                                  out.get(), static_cast<size_t>(room));
  if (got < e.unpacked) {
    ptool_warn("velmorpatch: %s in %s unpacks short (%ld of %lu)", name, archive,
               static_cast<long>(got), static_cast<unsigned long>(e.unpacked));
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
