// The "VELMORPATCH 1" line-patch format shared by the runtime and the patch
// tool: a three-line header naming the original and the result by SHA-256
// digest and size, then hunks "@ offset removed added", the added bytes and a
// line feed. Also the rows of the store's index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common/sha256.h"

constexpr uint64_t PATCH_MAX_SIZE = 2147483647;
constexpr size_t PATCH_HEADER_LINE_MAX = 159;  // characters before the line feed
constexpr size_t PATCH_HUNK_LINE_MAX = 95;
constexpr int PATCH_NAME_MAX = 63;

struct PatchHeader {
  Sha256Digest in_digest;
  uint64_t in_size;
  Sha256Digest out_digest;
  uint64_t out_size;
};

struct PatchIndexRow {
  Sha256Digest digest;  // of the original
  int32_t size;         // of the original
  char name[PATCH_NAME_MAX + 1];
};

// Parses the header at *cursor (bytes up to end) and leaves *cursor after the
// `out` line. 1, or 0 with *message set (a static text) and *cursor unchanged.
int patch_parse_header(const uint8_t** cursor, const uint8_t* end, PatchHeader* header, const char** message);
int patch_parse_header_buf(const uint8_t* data, size_t length, PatchHeader* header, const char** message);

// Applies a patch to the original into out (capacity bytes, at least the out
// size). Gives the result's length, or -1 with *message set. Every check runs
// before the result is trusted: sizes, both digests, every hunk's bounds.
int64_t patch_apply(const uint8_t* patch, size_t patch_length, const uint8_t* original, size_t original_length,
                    uint8_t* out, size_t capacity, const char** message);
// The same for an original whose digest the caller has computed already.
int64_t patch_apply_known(const uint8_t* patch, size_t patch_length, const uint8_t* original,
                          size_t original_length, const Sha256Digest& original_digest, uint8_t* out, size_t capacity,
                          const char** message);
// The same for a maker that holds the text the patch must give: the result is
// compared with those bytes, which the `out` digest was made from, instead of
// being digested again.
int64_t patch_apply_expecting(const uint8_t* patch, size_t patch_length, const uint8_t* original,
                              size_t original_length, const Sha256Digest& original_digest, const uint8_t* expected,
                              size_t expected_length, uint8_t* out, size_t capacity, const char** message);

// What one index row holds, as both programs read it.
struct PatchIndexLine {
  Sha256Digest digest;  // of the original
  int64_t size;         // of the original
  char name[PATCH_NAME_MAX + 1];
};

// The rows of the index the runtime reads; the patch tool keeps more.
constexpr int PATCH_INDEX_ROWS_READ = 256;

// Index lines are read through a 256-byte line buffer: a line of more than
// this many characters before its line feed is never a row.
constexpr size_t PATCH_INDEX_LINE_MAX = 254;

// The sizes a reader takes as rows: the runtime keeps i32 sizes and takes no
// negative one; the patch tool takes any i64 (its check shows such rows).
struct PatchRowSizes {
  int64_t min;
  int64_t max;
};
constexpr PatchRowSizes PATCH_ROW_SIZES_RUNTIME = {0, INT32_MAX};
constexpr PatchRowSizes PATCH_ROW_SIZES_TOOL = {INT64_MIN, INT64_MAX};

// One line of the index (length bytes, its line feed left out; a final
// carriage return is allowed): 64 hexadecimal digits (either case), a decimal
// size (an optional sign) within sizes, and a name of 1 to 63 characters,
// separated by white space; words after the name are ignored. 1 for a row; 0
// for a comment ("#"), a blank line, an over-long line or anything malformed.
int patch_parse_index_row(const char* line, size_t length, const PatchRowSizes& sizes, PatchIndexLine* row);

// The index line for a row ("%s %ld %s" and a line feed, the digest in lower
// case) into out; gives the length written, or -1 when it does not fit.
int patch_format_index_row(const Sha256Digest& digest, int64_t size, const char* name, char* out, size_t out_size);

constexpr size_t PATCH_FILE_NAME_SIZE = 71;  // 64 digits, ".patch" and the terminator
// The store's file name of the patch for an original: lower-case digest and ".patch".
void patch_file_name(const Sha256Digest& original, char out[PATCH_FILE_NAME_SIZE]);

// The checks of applying that come before any room for the result is taken:
// the header, the original's size and digest (given, so that it is hashed only
// once), and an out size the patch could produce at all (never more than the
// original and the patch's bytes together). 1 with the header, or 0 with a
// message of patch_apply's.
int patch_check_before_apply(const uint8_t* patch, size_t patch_length, size_t original_length,
                             const Sha256Digest& original_digest, PatchHeader* header, const char** message);
