// FREEZE's capture of the view into a bitmap, and SCREENSHOT's beep.
#include <vector>

#include "render_sw/capture.h"
#include "render_sw/image.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

// Tests arm a target with capture_set_target, draw with frame(), then compare the target with the
// plane, which still holds the drawn view.
class Capture : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    box = region("box", 0, 8 * U);
    room({vertex(0, 0), vertex(16 * U, 0), vertex(16 * U, 16 * U), vertex(0, 16 * U)}, box);
    level_link_world();
    open_screen(320, 200);
  }
  // The capture target and the hook are globals. A test's target vector is gone by the time this
  // runs, so the capture must not stay armed into the next test.
  void TearDown() override {
    capture_set_target(nullptr, 0, 0, 1);
    eng_hook_screenshot = saved_hook;
    SwWorld::TearDown();
  }
  void frame() {
    place_player(3 * U, 5 * U, 3 * U, 700, box);
    sw_render_frame();
    sw_end_views();
  }
  // Takes view coordinates; the view's origin is added here, so an offset view needs no change in
  // the callers.
  uint8_t plane_at(int32_t view_col, int32_t view_row) const {
    return sw_screen.pixels[static_cast<size_t>(sw_screen.view_y + view_row) * sw_pitch + sw_screen.view_x + view_col];
  }
  // Every target pixel (column-major, bottom-up) against the view pixel it
  // samples; untouched pixels keep the sentinel.
  void expect_capture(const std::vector<uint8_t>& target, int32_t w, int32_t h, int32_t step, int32_t cols,
                      int32_t rows) {
    for (int32_t j = 0; j < w; ++j)
      for (int32_t i = 0; i < h; ++i) {
        // View row 0 lands on the last byte of a column: with h = 48, j = 1 and i = 0 this is byte
        // 48 + 47 = 95, and at step 4 it holds view pixel (4, 0).
        uint8_t got = target[static_cast<size_t>(j) * h + (h - 1 - i)];
        if (j < cols && i < rows)
          ASSERT_EQ(got, plane_at(j * step, i * step)) << j << "," << i;
        else
          ASSERT_EQ(got, kSentinel) << j << "," << i;
      }
  }
  static constexpr uint8_t kSentinel = 0xEE;
  Region* box = nullptr;
  void (*saved_hook)(int32_t) = eng_hook_screenshot;
};

// At step 4 the target spans 256 by 192 view pixels, which fit in 320 by 200, so no sentinel may
// remain.
TEST_F(Capture, StepSamplesTheViewIntoAColumnMajorBottomUpTarget) {
  std::vector<uint8_t> target(64 * 48, kSentinel);
  capture_set_target(target.data(), 64, 48, 4);
  frame();
  EXPECT_EQ(capture_armed, 0);
  expect_capture(target, 64, 48, 4, 64, 48);
}

TEST_F(Capture, StepZeroIsOneAndOnlyTheFirstFrameIsTaken) {
  std::vector<uint8_t> target(32 * 16, kSentinel);
  capture_set_target(target.data(), 32, 16, 0);
  EXPECT_EQ(capture_step, 1);
  frame();
  expect_capture(target, 32, 16, 1, 32, 16);
  std::vector<uint8_t> first = target;
  // The XOR changes every byte it touches, so a second copy would show up as a difference from the
  // first.
  for (size_t k = 0; k < sw_screen.view_height * static_cast<size_t>(sw_pitch); ++k) sw_screen.pixels[k] ^= 0x55;
  capture_copy_view();
  EXPECT_EQ(target, first);
}

// The view ends at column 310 and row 190, inside the screen, so reading past it would still find
// plane pixels; only the surviving sentinels prove the clipping.
TEST_F(Capture, AnOffsetViewIsNeverReadPastItsEdge) {
  *input_skill_screen_width = 40 * U;
  *input_skill_screen_hgt = 20 * U;
  *input_skill_screen_x = 270 * U;
  *input_skill_screen_y = 170 * U;
  std::vector<uint8_t> target(64 * 48, kSentinel);
  capture_set_target(target.data(), 64, 48, 1);
  frame();
  ASSERT_EQ(sw_screen.view_width, 40);
  ASSERT_EQ(sw_screen.view_height, 20);
  expect_capture(target, 64, 48, 1, 40, 20);
}

TEST_F(Capture, FreedTargetDisarmsTheCapture) {
  Bitmap bitmap{};
  bitmap.width = 16;
  bitmap.height = 16;
  bitmap.pixels = static_cast<uint8_t*>(mem_alloc(256));
  capture_set_target(bitmap.pixels, 16, 16, 2);
  ASSERT_EQ(capture_armed, 1);
  img_bitmap_free_pixels(&bitmap);
  EXPECT_EQ(capture_armed, 0);
  frame();  // under the address sanitizer a write here would be caught
  EXPECT_EQ(capture_target, nullptr);
}

TEST_F(Capture, NoPixelsArmNothing) {
  capture_set_target(nullptr, 64, 48, 4);
  EXPECT_EQ(capture_armed, 0);
}

// The hook is a plain function pointer without a context argument, so its results are kept at file
// scope and the count is reset by the test.
int screenshot_calls = 0;
int32_t screenshot_height = 0;
void count_screenshot(int32_t height) {
  ++screenshot_calls;
  screenshot_height = height;
}

TEST_F(Capture, ScreenshotBeepsAndCallsTheHook) {
  screenshot_calls = 0;
  eng_hook_screenshot = count_screenshot;
  frame();
  std::vector<uint8_t> before(sw_screen.pixels, sw_screen.pixels + 200 * static_cast<size_t>(sw_pitch));
  capture_screenshot();
  EXPECT_EQ(screenshot_calls, 1);
  EXPECT_EQ(screenshot_height, 200);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), sw_screen.pixels)) << "the plane is only read";
}

}  // namespace
