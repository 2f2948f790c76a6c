// LZSS decoder over arbitrary packed bytes: the first two bytes choose a chunk
// size; chunked decoding must give the same bytes as a whole decode and never
// more than the input can produce.
#include <cstring>
#include <memory>
#include <vector>

#include "core/common/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t chunk = (data[0] | data[1] << 8) % 300 + 1;
  std::span<const uint8_t> packed(data + 2, size - 2);
  size_t most = size_t(lzss_max_output(packed.size()));
  std::vector<uint8_t> whole(most + 64);
  size_t n = lzss_decode_buffer(packed, whole.data(), whole.size());
  if (n > most) __builtin_trap();
  auto dec = std::make_unique<LzssDecoder>();
  lzss_set_memory_input(dec.get(), packed.data(), packed.size());
  std::vector<uint8_t> part(static_cast<size_t>(chunk));
  size_t done = 0;
  for (bool first = true;; first = false) {
    int32_t got = lzss_decode(dec.get(), part.data(), chunk, first);
    if (got < 0 || got > chunk) __builtin_trap();
    if (got == 0) break;
    if (done + size_t(got) > n || std::memcmp(part.data(), whole.data() + done, size_t(got)) != 0) __builtin_trap();
    done += size_t(got);
  }
  if (done != n) __builtin_trap();
  // Whatever was decoded packs and unpacks back to itself.
  std::vector<uint8_t> again = lzss_encode(std::span<const uint8_t>(whole.data(), n));
  std::vector<uint8_t> back(n + 1);
  if (lzss_decode_buffer(again, back.data(), n) != n || std::memcmp(back.data(), whole.data(), n) != 0)
    __builtin_trap();
  return 0;
}
