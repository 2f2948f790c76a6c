/*
 * Reads, changes and checks the index of a patch store. Index text goes through each_line, which
 * cuts it into lines and tries each as a row: loading copies the rows out, while planning finds
 * the bytes that a new row replaces. Writing puts out the text before those bytes, the row, and
 * the text after them, so it needs an update filled in by ptool_plan_index_update. It does not
 * look at the update's full flag; that is left to the caller. Listing compares each loaded row
 * with the header of its patch file.
 */
#include "patchtool/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/patch_format.h"
#include "patchtool/log.h"

namespace {

bool index_path(const char* store, char* out, size_t out_size) {
  int n = std::snprintf(out, out_size, "%s/index", store);
  // snprintf returns the length the whole path needs, so a value of out_size or more means that
  // the path was cut.
  return n > 0 && static_cast<size_t>(n) < out_size;
}

// The index's bytes: 1 with them (null for an empty file), 0 when there is no
// index, -1 when it is there but cannot be read.
int read_index(const char* store, PtoolBuf<uint8_t>* text, size_t* length) {
  *length = 0;
  char path[4096];
  if (!index_path(store, path, sizeof path)) return -1;
  struct stat st;
  // ENOTDIR comes up when a folder in the path is really a plain file. It counts as no index,
  // while other errors give -1 so that an existing index is not taken for an absent one.
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  int64_t size = 0;
  text->reset(ptool_read_file(path, &size));
  if (!*text) return -1;
  *length = static_cast<size_t>(size);
  return 1;
}

// Calls fn(start, end, row) for each line of the index text up to the rows'
// limit; end is past the line feed, row null for a line that is no row.
template <typename Fn>
int each_line(const uint8_t* text, size_t length, int max_rows, Fn fn) {
  int rows = 0;
  size_t start = 0;
  // Lines that are no rows do not count toward max_rows. Once the last allowed row has been passed
  // on, the lines after it are not visited.
  while (start < length && rows < max_rows) {
    const void* lf = std::memchr(text + start, '\n', length - start);
    // stop leaves the line feed out, for parsing, and end takes it in, for replacing the line. In
    // "ab\ncd" the first line has stop 2 and end 3, the second has 5 for both.
    size_t stop = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - text) : length;
    size_t end = lf ? stop + 1 : length;
    PatchIndexLine row;
    bool is_row = patch_parse_index_row(reinterpret_cast<const char*>(text + start), stop - start,
                                        PATCH_ROW_SIZES_TOOL, &row) == 1;
    if (is_row) ++rows;
    if (!fn(start, end, is_row ? &row : nullptr)) break;
    start = end;
  }
  return rows;
}

// Length 0 succeeds without touching bytes, which may be null when there is no index.
bool put(std::FILE* f, const void* bytes, size_t length) {
  return length == 0 || std::fwrite(bytes, 1, length, f) == length;
}

}  // namespace

int ptool_load_index(const char* store, StoreIndexRow* rows, int max_rows) {
  PtoolBuf<uint8_t> text;
  size_t length = 0;
  int found = read_index(store, &text, &length);
  if (found <= 0) return found;
  int count = 0;
  each_line(text.get(), length, max_rows, [&](size_t, size_t, const PatchIndexLine* row) {
    if (!row) return true;
    // count cannot pass max_rows, because each_line stops there.
    StoreIndexRow& r = rows[count++];
    sha256_to_hex(row->digest, r.digest);
    r.size = row->size;
    std::memcpy(r.name, row->name, sizeof r.name);
    return true;
  });
  return count;
}

int ptool_plan_index_update(const char* store, const Sha256Digest& original, StoreIndexUpdate* update) {
  update->text.reset();
  update->length = 0;
  if (read_index(store, &update->text, &update->length) < 0) return -1;
  const uint8_t* text = update->text.get();
  size_t length = update->length;
  bool found = false;
  // dravo takes fewer lines for rows than the tool (no negative sizes): the
  // row's place is counted as it counts.
  int read_before = 0;
  int rows = each_line(text, length, kPtoolMaxRows, [&](size_t start, size_t end, const PatchIndexLine* row) {
    // After a match the walk runs on without looking at further rows: the first match must stand,
    // but the rows behind it still belong in the count.
    if (!row || found) return true;
    if (row->digest == original) {
      found = true;
      update->line_start = start;
      update->line_end = end;
      return true;
    }
    PatchIndexLine read;
    // end lies past the line feed, which has to come off again before the line is parsed.
    size_t stop = end > start && text[end - 1] == '\n' ? end - 1 : end;
    read_before += patch_parse_index_row(reinterpret_cast<const char*>(text + start), stop - start,
                                         PATCH_ROW_SIZES_RUNTIME, &read) == 1;
    return true;
  });
  // With 255 rows that dravo reads ahead of it, the row is number 256.
  update->read_as = read_before + 1;
  // Replacing a row adds none, so an index of 4096 rows still takes a patch for an original it
  // already holds.
  update->full = !found && rows >= kPtoolMaxRows;
  if (!found) {
    // An empty span at the end of the text makes the write an append that drops nothing.
    update->line_start = update->line_end = length;
    ++rows;
  }
  update->rows = rows;
  return 1;
}

int ptool_write_index_update(const char* store, const StoreIndexUpdate& update, const Sha256Digest& original,
                             int64_t size, const char* name) {
  char path[4096];
  char row[PATCH_INDEX_LINE_MAX + 2];
  int n = patch_format_index_row(original, size, name, row, sizeof row);
  // Both results are checked before fopen, which empties the file, so a row that cannot be
  // formatted leaves the index as it was.
  if (!index_path(store, path, sizeof path) || n < 0) return 0;
  const uint8_t* text = update.text.get();
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = put(f, text, update.line_start);
  // An appended row starts a line of its own.
  if (ok && update.line_start == update.length && update.length && text[update.length - 1] != '\n')
    ok = std::fputc('\n', f) != EOF;
  ok = ok && put(f, row, static_cast<size_t>(n));
  // The formatted row brings its own line feed, so the rest begins past the old line's.
  size_t rest = update.length - update.line_end;
  ok = ok && put(f, text ? text + update.line_end : nullptr, rest);
  // fclose writes out what is still buffered, so a full disk may show only here. It runs after a
  // failed write too, to release the file.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

bool ptool_patch_path(const char* store, const Sha256Digest& original, char* out, size_t out_size) {
  char name[PATCH_FILE_NAME_SIZE];
  patch_file_name(original, name);
  int n = std::snprintf(out, out_size, "%s/%s", store, name);
  return n > 0 && static_cast<size_t>(n) < out_size;
}

const char* ptool_check_store(const char* store, const StoreIndexRow& row) {
  Sha256Digest digest;
  char path[4200];
  int64_t size = 0;
  PtoolBuf<uint8_t> patch;
  // A digest that does not parse or a path that does not fit leaves patch null and is reported
  // like a missing file.
  if (sha256_from_hex(row.digest, &digest) && ptool_patch_path(store, digest, path, sizeof path))
    patch.reset(ptool_read_file(path, &size));
  if (!patch) return "   [PATCH FILE MISSING]";
  PatchHeader header;
  const char* message = nullptr;
  if (!patch_parse_header_buf(patch.get(), static_cast<size_t>(size), &header, &message))
    return "   [NOT A PATCH]";
  // The sign is tested before the cast, which would turn a size of -1 into 18446744073709551615.
  if (!(digest == header.in_digest) || row.size < 0 || header.in_size != static_cast<uint64_t>(row.size))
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
  // An index that holds only comments also counts 0 rows and ends here, with success.
  if (count == 0) {
    ptool_log("velmorpatch: no index in %s", store);
    return 0;
  }
  ptool_log("%-64s %9s  %s", "sha256 of original", "size", "name");
  int bad = 0;
  for (int k = 0; k < count; ++k) {
    const StoreIndexRow& row = rows.get()[k];
    const char* status = ptool_check_store(store, row);
    // An empty status means that the patch fits. Bad rows are only counted here, so the whole list
    // is printed before the result is given.
    if (*status) ++bad;
    ptool_log("%s %9ld  %s%s", row.digest, static_cast<long>(row.size), row.name, status);
  }
  if (bad) {
    ptool_warn("velmorpatch: %d row%s in %s cannot apply", bad, bad == 1 ? "" : "s", store);
    return 1;
  }
  return 0;
}
