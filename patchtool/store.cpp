#include "patchtool/store.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/patch_format.h"
#include "core/common/sha256.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"

namespace {

// The next white-space separated word of s; its start and length.
const char* next_word(const char*& s, size_t* length) {
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  const char* start = s;
  while (*s && !std::isspace(static_cast<unsigned char>(*s))) ++s;
  *length = static_cast<size_t>(s - start);
  return start;
}

// A row is a 64-digit digest, a whole decimal size and a name of at most 63
// characters; anything after the name is ignored.
bool parse_row(const char* line, StoreIndexRow* row) {
  const char* s = line;
  size_t n;
  const char* digest = next_word(s, &n);
  if (n != 64) return false;
  for (size_t k = 0; k < 64; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(digest[k]))) return false;
  const char* size = next_word(s, &n);
  if (n == 0 || n > 24) return false;
  char number[32];
  std::memcpy(number, size, n);
  number[n] = '\0';
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(number, &end, 10);
  if (errno != 0 || *end != '\0' || end == number) return false;
  const char* name = next_word(s, &n);
  if (n == 0 || n > 63) return false;
  std::memcpy(row->digest, digest, 64);
  row->digest[64] = '\0';
  row->size = value;
  std::memcpy(row->name, name, n);
  row->name[n] = '\0';
  return true;
}

}  // namespace

int ptool_load_index(const char* store, StoreIndexRow* rows, int max_rows) {
  char path[4096];
  if (std::snprintf(path, sizeof path, "%s/index", store) >= static_cast<int>(sizeof path))
    return -1;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  int count = 0;
  char line[256];
  bool continued = false;
  while (count < max_rows && std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    // The tail of an over-long line is not a line of its own.
    bool skip = continued;
    continued = !whole && !std::feof(f);
    if (skip || continued) continue;
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    if (parse_row(line, &rows[count])) ++count;
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? -1 : count;
}

int ptool_write_index(const char* store, const StoreIndexRow* rows, int count) {
  char path[4096];
  if (std::snprintf(path, sizeof path, "%s/index", store) >= static_cast<int>(sizeof path))
    return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = true;
  for (int k = 0; k < count && ok; ++k)
    ok = std::fprintf(f, "%s %ld %s\n", rows[k].digest, static_cast<long>(rows[k].size),
                      rows[k].name) > 0;
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

const char* ptool_check_store(const char* store, const StoreIndexRow& row) {
  char path[4200];
  int n = std::snprintf(path, sizeof path, "%s/%s.patch", store, row.digest);
  int64_t size = 0;
  PtoolBuf<uint8_t> patch(n > 0 && n < static_cast<int>(sizeof path) ? ptool_read_file(path, &size)
                                                                      : nullptr);
  if (!patch) return "   [PATCH FILE MISSING]";
  PatchHeader header;
  const char* message = nullptr;
  if (!patch_parse_header_buf(patch.get(), static_cast<size_t>(size), &header, &message))
    return "   [NOT A PATCH]";
  Sha256Digest digest;
  if (!sha256_from_hex(row.digest, &digest) || !(digest == header.in_digest) || row.size < 0 ||
      header.in_size != static_cast<uint64_t>(row.size))
    return "   [PATCH IS FOR ANOTHER FILE]";
  return "";
}

int ptool_list_store(const char* store) {
  PtoolBuf<StoreIndexRow> rows(
      static_cast<StoreIndexRow*>(std::calloc(kPtoolMaxRows, sizeof(StoreIndexRow))));
  if (!rows) {
    ptool_warn("velmorpatch: out of memory reading %s/index", store);
    return 1;
  }
  int count = ptool_load_index(store, rows.get(), kPtoolMaxRows);
  if (count < 0) {
    ptool_warn("velmorpatch: cannot read %s/index", store);
    return 1;
  }
  if (count == 0) {
    ptool_log("velmorpatch: no index in %s", store);
    return 0;
  }
  ptool_log("%-64s %9s  %s", "sha256 of original", "size", "name");
  int bad = 0;
  for (int k = 0; k < count; ++k) {
    const StoreIndexRow& row = rows.get()[k];
    const char* status = ptool_check_store(store, row);
    if (*status) ++bad;
    ptool_log("%s %9ld  %s%s", row.digest, static_cast<long>(row.size), row.name, status);
  }
  if (bad) {
    ptool_warn("velmorpatch: %d row%s in %s cannot apply", bad, bad == 1 ? "" : "s", store);
    return 1;
  }
  return 0;
}
