/*
 * Runs the tool's file operations: hashing a file, making a patch from a plain file or an archive
 * entry, and applying a patch. Both ways of making a patch load the original into memory and end
 * in ptool_make_patch, whose result they return. Applying goes in strict order: read both inputs,
 * parse the header, check size and digest, allocate, apply, write. The functions share no state,
 * and PtoolBuf owns each loaded buffer across the early returns.
 */
#include "patchtool/commands.h"

#include <cstdint>
#include <cstdlib>

#include "core/common/patch_format.h"
#include "core/common/sha256.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"
#include "patchtool/maker.h"
#include "patchtool/qar.h"

int ptool_hash_file(const char* path) {
  int64_t size = 0;
  Sha256Digest digest;
  if (!ptool_digest_file(path, &digest, &size)) {
    ptool_warn("velmorpatch: cannot read %s", path);
    return 1;
  }
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(digest, hex);
  // The cast makes the argument match %ld, since int64_t is not long on every platform.
  ptool_log("%s %ld %s", hex, static_cast<long>(size), ptool_base_name(path));
  return 0;
}

int ptool_add_file(const char* store, const char* original, const char* edited, const char* name) {
  int64_t size = 0;
  PtoolBuf<uint8_t> data(ptool_read_file(original, &size));
  if (!data) {
    ptool_warn("velmorpatch: cannot read %s", original);
    return 1;
  }
  const char* index_name = name && *name ? name : ptool_base_name(original);
  return ptool_make_patch(store, data.get(), static_cast<size_t>(size), index_name, edited);
}

int ptool_add_archive_entry(const char* store, const char* archive, const char* name,
                            const char* edited) {
  // A rejected name ends the call before the archive is opened.
  if (!ptool_check_index_name(name)) return 1;
  int64_t size = 0;
  PtoolBuf<uint8_t> data(ptool_unpack_entry(archive, name, &size, true));
  if (!data) return 1;
  return ptool_make_patch(store, data.get(), static_cast<size_t>(size), name, edited);
}

int ptool_apply_patch_file(const char* patch, const char* original, const char* out) {
  int64_t patch_size = 0, original_size = 0;
  PtoolBuf<uint8_t> patch_bytes(ptool_read_file(patch, &patch_size));
  if (!patch_bytes) {
    ptool_warn("velmorpatch: cannot read %s", patch);
    return 1;
  }
  PtoolBuf<uint8_t> original_bytes(ptool_read_file(original, &original_size));
  if (!original_bytes) {
    ptool_warn("velmorpatch: cannot read %s", original);
    return 1;
  }
  PatchHeader header;
  const char* message = nullptr;
  if (!patch_parse_header_buf(patch_bytes.get(), static_cast<size_t>(patch_size), &header,
                              &message)) {
    ptool_warn("velmorpatch: %s: %s", patch, message);
    return 1;
  }
  // Size and digest before the result's room: a forged out size costs nothing.
  Sha256Digest original_digest;
  // Computed once here, then handed to both the check and the apply step.
  sha256_digest(original_bytes.get(), static_cast<size_t>(original_size), &original_digest);
  if (!patch_check_before_apply(patch_bytes.get(), static_cast<size_t>(patch_size),
                                static_cast<size_t>(original_size), original_digest, &header,
                                &message)) {
    ptool_warn("velmorpatch: %s refused: %s", patch, message);
    return 1;
  }
  // The extra byte keeps the request above zero: for an out_size of 0 it asks for 1 byte, where
  // malloc(0) may return null and be reported as out of memory.
  PtoolBuf<uint8_t> result(static_cast<uint8_t*>(std::malloc(header.out_size + 1)));
  if (!result) {
    ptool_warn("velmorpatch: %s refused: %s", patch, "out of memory");
    return 1;
  }
  int64_t length = patch_apply_known(patch_bytes.get(), static_cast<size_t>(patch_size),
                                     original_bytes.get(), static_cast<size_t>(original_size),
                                     original_digest, result.get(), header.out_size + 1, &message);
  // A negative length means refusal, so test it before the cast to size_t below, which would turn
  // -1 into a huge size.
  if (length < 0) {
    ptool_warn("velmorpatch: %s refused: %s", patch, message);
    return 1;
  }
  // The output is first touched here, so a refused patch leaves an existing file at that path as
  // it was.
  if (!ptool_write_file(out, result.get(), static_cast<size_t>(length))) {
    ptool_warn("velmorpatch: cannot write %s", out);
    return 1;
  }
  ptool_log("velmorpatch: %s (%ld bytes)", out, static_cast<long>(length));
  return 0;
}
