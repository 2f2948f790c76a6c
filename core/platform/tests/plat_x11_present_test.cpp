// The software renderer's frames on a real X server: what the window shows,
// read back from the server, against a conversion of the plane made here.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "core/platform/plat_x11.h"
#include "core/platform/tests/lsan_dbus.inc"
#include "core/platform/tests/x_window_pixels.h"
#include "frontend/ui/tests/xvfb_display.h"

namespace {

// A stand-in for the panel: it draws one rectangle with the renderer it was
// given while it is open.
struct FakePanel {
  SDL_Renderer* renderer = nullptr;
  bool open = false;
};
FakePanel fake_panel;
constexpr SDL_Rect kPanelRect = {24, 36, 90, 50};
constexpr uint32_t kPanelColour = 0x0AC81E;

int fake_setup(SDL_Window*, SDL_Renderer* renderer, void*) {
  fake_panel.renderer = renderer;
  return renderer != nullptr;
}
void fake_shutdown() { fake_panel.renderer = nullptr; }
int fake_is_open() { return fake_panel.open; }
void fake_set_open(int open) { fake_panel.open = open != 0; }
int fake_prepare() { return fake_panel.open && fake_panel.renderer; }
void fake_draw() {
  if (!fake_panel.open || !fake_panel.renderer) return;
  SDL_SetRenderDrawColor(fake_panel.renderer, 0x0A, 0xC8, 0x1E, 255);
  SDL_FRect r = {float(kPanelRect.x), float(kPanelRect.y), float(kPanelRect.w), float(kPanelRect.h)};
  SDL_RenderFillRect(fake_panel.renderer, &r);
}

class ShmPresentation : public testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_test::start_xvfb()) GTEST_SKIP() << "no Xvfb";
    // The driver is chosen by a hint, not by SDL_VIDEO_DRIVER: SDL reads the
    // environment once, when a test before this one first started any of
    // it (the mixer's audio, say), and sees no later change. The hint
    // overrides the run's offscreen driver and is reset in TearDown, so the
    // window tests after these open their windows offscreen again and not,
    // waiting for it, on the X server.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
    eng_display_flags = 0;
    opt.vsync = 0;
    opt.max_fps = 0;
    opt.show_fps = 0;
    plat_set_fps_shown(0);
    fake_panel = {};
    PlatPanel panel = {};
    panel.setup = fake_setup;
    panel.shutdown = fake_shutdown;
    panel.is_open = fake_is_open;
    panel.set_open = fake_set_open;
    panel.prepare_frame = fake_prepare;
    panel.draw_frame = fake_draw;
    plat_set_panel(panel);
    ASSERT_EQ(plat_video_init(), 1) << SDL_GetError();
    for (int i = 0; i < 256; ++i) {
      palette6[3 * i] = static_cast<uint8_t>(i & 63);
      palette6[3 * i + 1] = static_cast<uint8_t>((i * 5 + 7) & 63);
      palette6[3 * i + 2] = static_cast<uint8_t>((i * 11 + 3) & 63);
    }
  }
  void TearDown() override {
    plat_video_shutdown();
    plat_free_plane();
    plat_set_panel(PlatPanel{});
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  }

  // Opens a plane and its window of the given size; false when the images
  // could not be had (the test is then skipped: it would prove nothing).
  bool open(int plane_w, int plane_h, int window_w, int window_h) {
    opt.res_w = window_w;
    opt.res_h = window_h;
    if (plat_set_resolution(plane_w, plane_h) != 0 || !plat_video().window) return false;
    plat_palette_apply(palette6);
    // The server gives back only pixels on its screen: the window stays in its corner as it grows.
    SDL_SetWindowPosition(plat_video().window, 0, 0);
    SDL_SyncWindow(plat_video().window);
    return plat_shm_active();
  }

  void fill_plane(int frame) {
    const PlatformVideo& v = plat_video();
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x)
        v.pixels[static_cast<size_t>(y) * v.pitch + x] = static_cast<uint8_t>(x * 3 + y * 7 + frame * 41 + (x ^ y));
  }

  // The picture the window should show: the logical picture scaled to fit
  // and centred, each window pixel taking the plane pixel under its centre,
  // black outside; the panel's rectangle over it when open.
  std::vector<uint32_t> expected(int w, int h) {
    const PlatformVideo& v = plat_video();
    double scale = std::min(double(w) / v.logical_w, double(h) / v.logical_h);
    int pw = int(v.logical_w * scale + 1e-9), ph = int(v.logical_h * scale + 1e-9);
    int px = (w - pw) / 2, py = (h - ph) / 2;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = py; y < py + ph; ++y)
      for (int x = px; x < px + pw; ++x) {
        int sx = int((x - px + 0.5) * v.width / pw), sy = int((y - py + 0.5) * v.height / ph);
        const uint8_t* c = &palette6[3 * v.pixels[static_cast<size_t>(sy) * v.pitch + sx]];
        auto eight = [](uint8_t six) { return uint32_t(six << 2 | six >> 4); };
        out[static_cast<size_t>(y) * w + x] = eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
      }
    if (fake_panel.open)
      for (int y = kPanelRect.y; y < kPanelRect.y + kPanelRect.h; ++y)
        for (int x = kPanelRect.x; x < kPanelRect.x + kPanelRect.w; ++x) out[static_cast<size_t>(y) * w + x] = kPanelColour;
    return out;
  }

  // Presents a few frames of changing content (each image is written more
  // than once) and checks every one on the server. Between frames the panel
  // opens or closes when toggle_panel is set.
  void check_frames(int window_w, int window_h, int first_frame, bool toggle_panel = false) {
    for (int frame = first_frame; frame < first_frame + 3; ++frame) {
      if (toggle_panel) fake_panel.open = !fake_panel.open;
      fill_plane(frame);
      plat_present();
      check_window(window_w, window_h, frame);
    }
  }

  // What the window shows once the frame presented last is sent, against
  // the picture of the plane as it is now.
  void check_window(int window_w, int window_h, int frame) {
    ASSERT_EQ(plat_shm_finish(), 1);
    int w = 0, h = 0;
    std::vector<uint32_t> shown = xvfb_test::read_window(plat_video().window, &w, &h);
    ASSERT_EQ(w, window_w);
    ASSERT_EQ(h, window_h);
    std::vector<uint32_t> want = expected(w, h);
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (shown[i] != want[i] && wrong++ == 0) first = i;
    ASSERT_EQ(wrong, 0u) << "frame " << frame << ", first at (" << first % w << ", " << first / w << "): shown "
                         << std::hex << shown[first] << ", expected " << want[first];
  }

  uint8_t palette6[768] = {};
};

TEST_F(ShmPresentation, PlaneSizedWindowShowsTheConvertedPlane) {
  if (!open(640, 480, 640, 480)) GTEST_SKIP() << "no shared-memory images: " << SDL_GetError();
  check_frames(640, 480, 0);
}

TEST_F(ShmPresentation, ScaledWindowIsLetterboxedAndFollowsResizes) {
  // A 320 x 200 plane is shown at 640 x 400: bars above and below in 800 x 600.
  if (!open(320, 200, 800, 600)) GTEST_SKIP() << "no shared-memory images: " << SDL_GetError();
  check_frames(800, 600, 0);
  // Larger (the images are made again), then narrower than the picture (bars at the sides).
  struct Size {
    int w, h;
  };
  int frame = 3;
  for (Size s : {Size{1000, 700}, Size{500, 700}}) {
    SDL_SetWindowSize(plat_video().window, s.w, s.h);
    SDL_SyncWindow(plat_video().window);
    SDL_PumpEvents();
    check_frames(s.w, s.h, frame);
    EXPECT_TRUE(plat_shm_active());
    frame += 3;
  }
}

TEST_F(ShmPresentation, PanelDrawnOverThePictureReachesTheWindow) {
  if (!open(320, 200, 800, 600)) GTEST_SKIP() << "no shared-memory images: " << SDL_GetError();
  ASSERT_EQ(fake_panel.renderer, plat_shm_renderer());
  fake_panel.open = true;
  check_frames(800, 600, 0);
  // It follows the renderer when the images are made again.
  SDL_SetWindowSize(plat_video().window, 1100, 800);
  SDL_SyncWindow(plat_video().window);
  SDL_PumpEvents();
  check_frames(1100, 800, 3);
  EXPECT_EQ(fake_panel.renderer, plat_shm_renderer());
  EXPECT_TRUE(fake_panel.open);
}

// A frame is sent after plat_present returns: the game may draw the next
// one into the plane at once, and the window still shows the frame presented.
TEST_F(ShmPresentation, ThePlaneDrawnOnAfterThePresentLeavesTheFrameShown) {
  if (!open(640, 480, 640, 480)) GTEST_SKIP() << "no shared-memory images: " << SDL_GetError();
  const uint64_t sender_before = plat_shm_sender_ns();
  for (int frame = 0; frame < 4; ++frame) {
    fill_plane(frame);
    plat_present();
    std::vector<uint8_t> presented(plat_video().pixels,
                                   plat_video().pixels + static_cast<size_t>(plat_video().pitch) * plat_video().height);
    fill_plane(frame + 100);
    plat_shm_finish();
    std::copy(presented.begin(), presented.end(), plat_video().pixels);
    check_window(640, 480, frame);
  }
  EXPECT_GT(plat_shm_sender_ns(), sender_before) << "the frames were not sent by the images' thread";
}

TEST_F(ShmPresentation, ThePanelOpeningAndClosingBetweenFramesIsShownEachFrame) {
  if (!open(320, 200, 800, 600)) GTEST_SKIP() << "no shared-memory images: " << SDL_GetError();
  check_frames(800, 600, 0, true);
  check_frames(800, 600, 3, true);
}

TEST_F(ShmPresentation, VsyncKeepsSdlsPresentation) {
  opt.vsync = 1;
  EXPECT_FALSE(open(320, 200, 640, 400));
  check_frames(640, 400, 0);
}

}  // namespace
