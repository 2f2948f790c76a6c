/*
 * Copies one rendered view into a bitmap that a caller supplied, and answers a screenshot request
 * with a short tone and a hook call. Arming leaves the target, its size and the step in shared
 * globals, and the next copy consumes them, so one arming gives at most one picture. A bitmap
 * freed in between has to be withdrawn first, or the copy would write through a stale pointer.
 */
#include "render_sw/capture.h"

#include <cstring>

#include "core/msg.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "render_sw/sw.h"

uint8_t* capture_target = nullptr;
int32_t capture_width = 0, capture_height = 0;
int32_t capture_step = 1;
uint8_t capture_armed = 0;

namespace {
void screenshot_hook_default(int32_t) {}
}  // namespace

void (*eng_hook_screenshot)(int32_t screen_height) = screenshot_hook_default;

void capture_set_target(uint8_t* pixels, int32_t width, int32_t height, int32_t step) {
  capture_target = pixels;
  capture_width = width;
  capture_height = height;
  capture_step = step < 1 ? 1 : step;
  // A null bitmap or an empty size also cancels a capture armed earlier.
  capture_armed = pixels && width > 0 && height > 0 ? 1 : 0;
  if (!capture_armed) capture_target = nullptr;
}

void capture_forget(const uint8_t* pixels) {
  if (pixels && pixels == capture_target) {
    capture_target = nullptr;
    capture_armed = 0;
  }
}

void capture_copy_view() {
  if (!capture_armed) return;
  uint8_t* target = capture_target;
  // Disarming comes before the checks below, so a missing view uses up the request.
  capture_armed = 0;
  capture_target = nullptr;
  if (!target || !sw_view || !sw_row_ptrs || !sw_col_x) return;
  // Rows and columns are those of the view the row and column tables were
  // last set for, so an offset or smaller view is never read past its edge.
  const int32_t step = capture_step;
  // Rounding down keeps i * step inside the view: 200 rows at step 3 give 66, and the last row
  // read is 195.
  const int32_t rows = sw_screen.view_height / step;
  int32_t columns = sw_screen.view_width / step;
  if (columns > capture_width) columns = capture_width;
  const int32_t rows_drawn = rows < capture_height ? rows : capture_height;
  for (int32_t i = 0; i < rows_drawn; ++i) {
    const uint8_t* row = sw_row_ptrs[i * step];
    if (!row) continue;
    // With a capture height of 50, view row 0 of column 2 lands at 2 * 50 + 49 = 149.
    for (int32_t j = 0; j < columns; ++j)
      target[static_cast<int64_t>(j) * capture_height + (capture_height - 1 - i)] = row[sw_col_x[j * step]];
  }
  plat_gl_pixels_changed(target);  // the OpenGL copy of the bitmap is uploaded again
}

void capture_screenshot() {
  const int64_t size = int64_t{sw_screen_width} * sw_screen_height;
  if (size <= 0) return;
  auto* copy = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(size)));
  if (!copy) return;
  if (sw_screen.pixels)
    for (int32_t y = 0; y < sw_screen_height; ++y)
      std::memcpy(copy + static_cast<int64_t>(y) * sw_screen_width,
                  sw_screen.pixels + static_cast<int64_t>(y) * sw_pitch, static_cast<size_t>(sw_screen_width));
  mem_free(copy);
  plat_speaker_tone(330);
  clock_busy_wait_ms(100);
  plat_speaker_off();
  eng_hook_screenshot(sw_screen_height);
}
