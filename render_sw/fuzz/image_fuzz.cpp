// Every image reader over the same bytes, then cut-outs of whatever decoded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/msg.h"
#include "render_sw/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the reader so that each one meets its own header.
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  ImageData* image = nullptr;
  switch (pick % 3) {
    case 0: image = img_decode_pbm(data, size); break;
    case 1: image = img_decode_pcx(data, size); break;
    default: image = img_decode_tx(data, size); break;
  }
  if (image) {
    // Cut-outs from the last 4 bytes, negative and oversized ones included.
    int8_t p[4] = {0, 0, 0, 0};
    if (size >= 4) memcpy(p, data + size - 4, 4);
    uint8_t* whole = img_cut_columns(image, 0, 0, image->width, image->height);
    uint8_t* cut = img_cut_columns(image, p[0], p[1], p[2], p[3]);
    mem_free(whole);
    mem_free(cut);
    mem_free(image);
  }
  msg_reset_reports();
  msg_error_count = 0;
  return 0;
}
