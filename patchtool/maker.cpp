/*
 * Builds the patch that turns an original held in memory into an edited file, and records it in a
 * store folder. The header and the diff's hunks grow in one text buffer, which is applied back to
 * the original and compared with the edited bytes. The index update is planned next, and only then
 * are the patch file and the index written, in that order. Failures and cancellation warn and
 * return 1; success returns 0.
 */
#include "patchtool/maker.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/patch_format.h"
#include "core/common/sha256.h"
#include "patchtool/diff.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"
#include "patchtool/progress.h"
#include "patchtool/store.h"

namespace {

const char* plural(unsigned long n) { return n == 1 ? "" : "s"; }

// Use it only before the first write to the store, or its message would be untrue.
int cancelled() {
  ptool_warn("velmorpatch: cancelled; the store is unchanged");
  return 1;
}

// The index stores the name as one word of at most 63 characters, and dravo
// looks a resource up by its name alone: any other name would be read back as
// a different resource, or never be asked for.
bool usable_index_name(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 63) return false;
  for (size_t k = 0; k < n; ++k) {
    // The character tests are undefined for negative values, which bytes above 127 would give
    // where char is signed.
    unsigned char ch = static_cast<unsigned char>(name[k]);
    if (std::isspace(ch) || std::iscntrl(ch) || ch == '/' || ch == '\\') return false;
  }
  return true;
}

// Frees the patch text on every return path.
struct Text {
  HunkBuffer buf{};
  ~Text() { ptool_hunk_free(&buf); }
};

}  // namespace

int ptool_check_index_name(const char* name) {
  if (usable_index_name(name)) return 1;
  ptool_warn("velmorpatch: \"%s\" cannot be a name in the index (1 to 63 characters, no spaces, no folder)", name);
  return 0;
}

int ptool_make_patch(const char* store, const uint8_t* original, size_t original_size,
                     const char* index_name, const char* edited_path) {
  if (!ptool_check_index_name(index_name)) return 1;
  int64_t edited_size = 0;
  PtoolBuf<uint8_t> edited(ptool_read_file(edited_path, &edited_size));
  if (!edited) {
    ptool_warn("velmorpatch: cannot read %s", edited_path);
    return 1;
  }
  size_t e_size = static_cast<size_t>(edited_size);
  ptool_progress(0.03);
  // Sizes are compared first, so memcmp never reads past the shorter buffer.
  if (e_size == original_size && std::memcmp(edited.get(), original, e_size) == 0) {
    ptool_warn("velmorpatch: %s is identical to the original", edited_path);
    return 1;
  }

  Sha256Digest in_digest, out_digest;
  sha256_digest(original, original_size, &in_digest);
  sha256_digest(edited.get(), e_size, &out_digest);
  char in_hex[SHA256_HEX_SIZE], out_hex[SHA256_HEX_SIZE];
  sha256_to_hex(in_digest, in_hex);
  sha256_to_hex(out_digest, out_hex);

  Text text;
  char header[256];
  // At most 193 characters, with 64-digit digests and 20-digit sizes, so hn stays below 256 and is
  // a valid length to append.
  int hn = std::snprintf(header, sizeof header, "VELMORPATCH 1\nin %s %lu\nout %s %lu\n", in_hex,
                         static_cast<unsigned long>(original_size), out_hex,
                         static_cast<unsigned long>(e_size));
  DiffStats stats{};
  ptool_progress(0.1);
  ptool_progress_span(0.1, 0.9);
  // The header must come first because the diff appends its hunks after it. A failed append gives
  // 0, the same as a diff that ran out of memory.
  const int diffed = ptool_hunk_append(&text.buf, header, static_cast<size_t>(hn))
                         ? ptool_diff(&text.buf, original, original_size, edited.get(), e_size, &stats)
                         : 0;
  // Set back before the result is examined, so the early returns leave the full span too.
  ptool_progress_span(0, 1);
  // Tested before !diffed, which is false for -1 and would let an incomplete text through.
  if (diffed < 0) return cancelled();
  if (!diffed) {
    ptool_warn("velmorpatch: out of memory building the diff");
    return 1;
  }
  const unsigned long e = static_cast<unsigned long>(stats.middle_original);
  const unsigned long c = static_cast<unsigned long>(stats.middle_edited);
  // Neither case is an error: the patch may be larger than needed, but it still has to pass the
  // check below.
  if (stats.alignment == DIFF_ONE_HUNK)
    ptool_warn("velmorpatch: warning: %lu x %lu changed lines is too large to align; the edits go as one hunk and "
               "may carry unchanged lines between them",
               e, c);
  else if (stats.alignment == DIFF_ALIGNED_ROUGHLY)
    ptool_warn("velmorpatch: warning: %lu x %lu changed lines is too large to align line by line; the edits are "
               "aligned at lines each file holds once and may carry unchanged lines between them",
               e, c);

  // Applied back before anything is written.
  {
    // The extra byte keeps the request above zero for an empty edited file, where malloc(0) may
    // return null and look like exhausted memory.
    PtoolBuf<uint8_t> check(static_cast<uint8_t*>(std::malloc(e_size + 1)));
    if (!check) {
      ptool_warn("velmorpatch: out of memory building the diff");
      return 1;
    }
    ptool_prefault(check.get(), e_size);
    const char* message = nullptr;
    int64_t got = patch_apply_expecting(reinterpret_cast<const uint8_t*>(text.buf.data), text.buf.length,
                                        original, original_size, in_digest, edited.get(), e_size, check.get(),
                                        e_size + 1, &message);
    if (got < 0) {
      ptool_warn("velmorpatch: internal error, the diff does not reproduce %s (%s)", edited_path,
                 message ? message : "different bytes");
      return 1;
    }
  }

  ptool_progress(0.95);
  // The last point where a cancel is honoured; from here on the store may change.
  if (ptool_cancel_requested()) return cancelled();

  StoreIndexUpdate update;
  if (ptool_plan_index_update(store, in_digest, &update) < 0) {
    ptool_warn("velmorpatch: cannot read %s/index", store);
    return 1;
  }
  // A patch that no index row names would never be used: refuse it before the
  // store changes.
  if (update.full) {
    ptool_warn("velmorpatch: index full (%d rows)", kPtoolMaxRows);
    return 1;
  }

  char patch_path[4200];
  // The path depends on the store and the original's digest, not on index_name, so a second edit
  // of the same original overwrites the first patch.
  bool fits = ptool_patch_path(store, in_digest, patch_path, sizeof patch_path);
  if (fits) mkdir(store, 0777);  // an existing folder is fine
  // Written before the index, so a failure here leaves the index as it was. A folder that mkdir
  // could not create also shows up here.
  if (!fits || !ptool_write_file(patch_path, text.buf.data, text.buf.length)) {
    ptool_warn("velmorpatch: cannot write %s", fits ? patch_path : store);
    return 1;
  }
  if (!ptool_write_index_update(store, update, in_digest, static_cast<int64_t>(original_size), index_name)) {
    ptool_warn("velmorpatch: cannot write %s/index", store);
    return 1;
  }
  int count = update.rows;
  // The patch and its row are already written, so this only warns and the result is still 0.
  if (update.read_as > PATCH_INDEX_ROWS_READ)
    ptool_warn("velmorpatch: warning: %s is row %d of %s/index, and dravo reads only the first %d rows: it will "
               "not use this patch",
               index_name, update.read_as, store, PATCH_INDEX_ROWS_READ);

  ptool_progress(1);
  ptool_log("velmorpatch: %s (%ld bytes)", index_name, static_cast<long>(original_size));
  ptool_log("  original sha256 %s", in_hex);
  ptool_log("  patch           %s", patch_path);
  ptool_log("                  %u hunk%s, %lu byte%s of new text", stats.hunks,
            plural(stats.hunks), static_cast<unsigned long>(stats.new_bytes),
            plural(stats.new_bytes));
  ptool_log("  index           %s/index (%d row%s)", store, count,
            plural(static_cast<unsigned long>(count)));
  return 0;
}
