// Patch reader and applier over arbitrary bytes: the input is an original and a
// patch split at the first NUL; a patch whose header names that original is
// also tried, so the hunk checks are reached.
#include <cstring>
#include <string>
#include <vector>

#include "core/common/patch_format.h"

namespace {

void try_apply(const uint8_t* patch, size_t patch_size, const uint8_t* original, size_t original_size) {
  PatchHeader h;
  const char* message = nullptr;
  size_t cap = 1 << 16;
  if (patch_parse_header_buf(patch, patch_size, &h, &message) && h.out_size < cap) cap = size_t(h.out_size);
  std::vector<uint8_t> out(cap);
  message = nullptr;
  int64_t n = patch_apply(patch, patch_size, original, original_size, out.data(), cap, &message);
  if (n < 0 ? message == nullptr : (uint64_t(n) > cap)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t original_size = nul ? size_t(nul - data) : 0;
  const uint8_t* patch = nul ? nul + 1 : data;
  size_t patch_size = size - size_t(patch - data);
  try_apply(patch, patch_size, data, original_size);

  // The same hunks under a header that names this original (out side left as
  // the fuzzer wrote it when it parses, else the original again).
  Sha256Digest d;
  sha256_digest(data, original_size, &d);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(d, hex);
  std::string head = "VELMORPATCH 1\nin " + std::string(hex) + " " + std::to_string(original_size) + "\n";
  std::string rest(reinterpret_cast<const char*>(patch), patch_size);
  if (rest.compare(0, 4, "out ") != 0) head += "out " + std::string(hex) + " " + std::to_string(original_size) + "\n";
  std::string full = head + rest;
  try_apply(reinterpret_cast<const uint8_t*>(full.data()), full.size(), data, original_size);

  PatchIndexLine row;
  patch_parse_index_row(reinterpret_cast<const char*>(patch), patch_size, PATCH_ROW_SIZES_TOOL, &row);
  return 0;
}
