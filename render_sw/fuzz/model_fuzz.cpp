// model_parse_file over the fuzzer's bytes, then the pose build and the free:
// counts, skin and frame sets, triangle indexes and truncation at any point.
#include <cstddef>
#include <cstdint>

#include "render_sw/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Model model{};
  if (model_parse_file(data, size, &model)) model_build_frames(&model);
  model_free_parts(&model);
  return 0;
}
