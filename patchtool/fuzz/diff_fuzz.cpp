// Any pair of files: the diff's hunks, behind a header, apply back to the
// edited file exactly, whether the alignment is found in full or, with its
// work bounded to almost nothing, cut at lines each file holds once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/patch_format.h"
#include "core/common/sha256.h"
#include "patchtool/diff.h"
#include "patchtool/log.h"

namespace {
void quiet(void*, int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses where the original ends; the rest is the edited file.
  size_t cut = size > 1 ? 1 + data[0] * (size - 1) / 255 : 1;
  const uint8_t* a = data + 1;
  size_t na = cut - 1;
  const uint8_t* b = data + cut;
  size_t nb = size - cut;
  ptool_set_log_hook(quiet, nullptr);
  // An odd length bounds the alignment's work tightly.
  ptool_diff_set_budget(size % 2 ? 64 : 0);
  Sha256Digest da, db;
  sha256_digest(a, na, &da);
  sha256_digest(b, nb, &db);
  char ha[SHA256_HEX_SIZE], hb[SHA256_HEX_SIZE], header[256];
  sha256_to_hex(da, ha);
  sha256_to_hex(db, hb);
  int hn = std::snprintf(header, sizeof header, "VELMORPATCH 1\nin %s %zu\nout %s %zu\n", ha, na,
                         hb, nb);
  HunkBuffer text{};
  DiffStats stats{};
  if (!ptool_hunk_append(&text, header, static_cast<size_t>(hn)) ||
      ptool_diff(&text, a, na, b, nb, &stats) != 1)
    std::abort();
  std::vector<uint8_t> out(nb + 1);
  const char* message = nullptr;
  int64_t got = patch_apply(reinterpret_cast<const uint8_t*>(text.data), text.length, a, na,
                            out.data(), out.size(), &message);
  if (got != static_cast<int64_t>(nb) || (nb && std::memcmp(out.data(), b, nb) != 0)) std::abort();
  ptool_hunk_free(&text);
  ptool_diff_set_budget(0);
  ptool_set_log_hook(nullptr, nullptr);
  return 0;
}
