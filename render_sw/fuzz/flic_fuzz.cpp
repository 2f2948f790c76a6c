// flic_open over a file of the fuzzer's bytes, in memory and streamed; every
// frame found is decoded into a small row-major and column-major target with
// the colour chunks on, so that clipping and packet bounds meet odd sizes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "render_sw/flic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[64];
  if (!path[0]) std::snprintf(path, sizeof path, "/tmp/flic-fuzz-%d.flc", int(getpid()));
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Flic flic{};
  if (flic_open(path, &flic)) {
    std::vector<uint8_t> rows(37 * 23), columns(200 * 320);
    const FlicTarget targets[2] = {{rows.data(), 37, 23, FLIC_ROW_MAJOR, 1},
                                   {columns.data(), 320, 200, FLIC_COLUMN_MAJOR, 1}};
    int shown = 0;
    for (const uint8_t* frame = flic_first_frame(&flic); frame && shown < 64;
         frame = flic_next_frame(&flic, frame), ++shown) {
      for (const FlicTarget& t : targets) flic_decode_frame(&flic, frame, &t, frame + 16);
    }
    flic_free_data(&flic);
  }
  if (flic_open(path, nullptr)) file_stream_close();
  return 0;
}
