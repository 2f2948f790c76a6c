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

// One line of the index (no line feed needed): the original's digest in
// hexadecimal, its size in decimal, the resource name. 1 for a row; 0 for a
// comment, a blank line or anything malformed.
int patch_parse_index_row(const char* line, PatchIndexRow* row);

// The index line for a row ("%s %ld %s" and a line feed) into out; gives the
// length written, or -1 when it does not fit.
int patch_format_index_row(const PatchIndexRow& row, char* out, size_t size);

// The store's file name of the patch for an original: lower-case digest and ".patch".
void patch_file_name(const Sha256Digest& original, char out[72]);
