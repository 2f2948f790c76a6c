// The plane, the window and the presentation under SDL's offscreen driver:
// what reaches the renderer's output, letterboxed, for a known plane and palette.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_internal.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "core/sys.h"

namespace {

class Presentation : public testing::Test {
 protected:
  void SetUp() override {
    eng_display_flags = 0;  // windowed
    opt.res_w = 1024;
    opt.res_h = 768;
    opt.vsync = 1;
    opt.show_fps = 0;
    opt.key_panel = 87;
    plat_set_fps_shown(-1);
    ASSERT_EQ(plat_video_init(), 1) << SDL_GetError();
  }
  void TearDown() override {
    plat_video_shutdown();
    plat_free_plane();
  }

  // The renderer's whole output after the last presentation, as XRGB pixels.
  std::vector<uint32_t> read_output(int* w, int* h) {
    SDL_Renderer* r = plat_video().renderer;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode;
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    std::vector<uint32_t> out;
    if (!s) return out;
    SDL_Surface* x = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(s);
    *w = x->w;
    *h = x->h;
    out.resize(static_cast<size_t>(x->w) * x->h);
    for (int y = 0; y < x->h; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * x->w], static_cast<uint8_t*>(x->pixels) + y * x->pitch, x->w * 4);
    SDL_DestroySurface(x);
    return out;
  }

  static void grey_ramp_palette(uint8_t* p) {
    for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i & 63);
  }
};

TEST_F(Presentation, PaletteExpandsSixBitsAndFindsDarkestAndBrightest) {
  uint8_t pal[768];
  for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = 20;
  pal[0] = pal[1] = pal[2] = 0;  // index 0 takes no part in the search
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    pal[3 * i] = r;
    pal[3 * i + 1] = g;
    pal[3 * i + 2] = b;
  };
  set(5, 1, 1, 1);
  set(7, 1, 1, 1);     // as dark as 5: the first one counts
  set(9, 20, 63, 20);  // green weighs most
  set(11, 63, 20, 20);
  set(12, 63, 20, 63);
  set(13, 20, 63, 20);  // as bright as 9
  set(200, 0x7F, 0, 0); // stray high bits are not colour
  plat_palette_apply(pal);
  const PlatformVideo& v = plat_video();
  EXPECT_EQ(v.palette[0], 0xFF000000u);
  EXPECT_EQ(v.palette[1], 0xFF515151u);  // 20 -> 80 | 1
  EXPECT_EQ(v.palette[9], 0xFF51FF51u);  // 63 -> 252 | 3
  EXPECT_EQ(v.palette[5], 0xFF040404u);
  EXPECT_EQ(v.palette[200], 0xFFFF0000u);
  EXPECT_EQ(v.darkest, 5);
  EXPECT_EQ(v.brightest, 9);
}

TEST_F(Presentation, PlaneIsReusedWhenLargeEnoughAndClearedOnEveryChange) {
  ASSERT_EQ(plat_set_resolution(640, 480), 0);
  const PlatformVideo& v = plat_video();
  uint8_t* first = v.pixels;
  EXPECT_EQ(plat_plane_pitch(), 640);
  EXPECT_EQ(v.size, 2u * 640 * 480);
  std::memset(first, 7, 640 * 480);
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  EXPECT_EQ(v.pixels, first) << "a smaller plane reuses the buffer";
  EXPECT_EQ(plat_plane_pitch(), 320);
  EXPECT_EQ(plat_plane_height(), 200);
  EXPECT_EQ(first[100], 0) << "the plane is cleared";
  ASSERT_EQ(plat_set_resolution(1024, 768), 0);
  EXPECT_GE(v.size, 2u * 1024 * 768);
  EXPECT_GE(v.third_size, 2u * 1024 * 768);
  EXPECT_NE(v.mask, nullptr);
  EXPECT_EQ(plat_set_resolution(0, 200), -1);
  EXPECT_EQ(plat_set_resolution(-5, -5), -1);
}

// A DOS mode switch takes the plane as it finds it: a plane that the
// renderer's set-up resized (or that was freed and made again) since the last
// switch is switched all the same.
TEST_F(Presentation, AVideoModeSwitchFollowsThePlaneResizedElsewhere) {
  ASSERT_EQ(plat_set_resolution(640, 480), 0);
  plat_set_video_mode(13, 0);
  EXPECT_EQ(plat_plane_pitch(), 320);
  EXPECT_EQ(plat_plane_height(), 200);
  ASSERT_EQ(plat_set_resolution(640, 480), 0);  // a level's renderer set-up
  plat_set_video_mode(13, 0);
  EXPECT_EQ(plat_plane_pitch(), 320) << "switched again";
  EXPECT_EQ(plat_plane_height(), 200);
  plat_set_video_mode(25, 0);
  EXPECT_EQ(plat_plane_pitch(), 640);
  plat_free_plane();
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  plat_set_video_mode(25, 0);
  EXPECT_EQ(plat_plane_pitch(), 640) << "a plane made again at another size";
  EXPECT_EQ(plat_plane_height(), 480);
}

TEST_F(Presentation, DrawTargetSwitchesToTheThirdBufferAndBack) {
  plat_select_target(1);
  EXPECT_EQ(plat_draw_target(), nullptr) << "no plane yet";
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  EXPECT_EQ(plat_draw_target(), plat_plane_pixels());
  plat_select_target(1);
  EXPECT_EQ(plat_draw_target(), plat_video().third);
  EXPECT_NE(plat_draw_target(), plat_plane_pixels());
  plat_select_target(0);
  EXPECT_EQ(plat_draw_target(), plat_plane_pixels());
}

struct LetterboxCase {
  int plane_w, plane_h, win_w, win_h;
  int logical_w, logical_h;
  int image_x, image_y, image_w, image_h;  // where the plane lands in the window
};

class Letterbox : public Presentation, public testing::WithParamInterface<LetterboxCase> {};

TEST_P(Letterbox, PlaneLandsScaledWithBlackBars) {
  const LetterboxCase& c = GetParam();
  opt.res_w = c.win_w;
  opt.res_h = c.win_h;
  ASSERT_EQ(plat_set_resolution(c.plane_w, c.plane_h), 0);
  const PlatformVideo& v = plat_video();
  ASSERT_NE(v.renderer, nullptr);
  EXPECT_EQ(v.logical_w, c.logical_w);
  EXPECT_EQ(v.logical_h, c.logical_h);
  uint8_t pal[768];
  grey_ramp_palette(pal);
  pal[3 * 1] = 63, pal[3 * 1 + 1] = 0, pal[3 * 1 + 2] = 0;    // red
  pal[3 * 2] = 0, pal[3 * 2 + 1] = 63, pal[3 * 2 + 2] = 0;    // green
  pal[3 * 3] = 0, pal[3 * 3 + 1] = 0, pal[3 * 3 + 2] = 63;    // blue
  pal[3 * 4] = 63, pal[3 * 4 + 1] = 63, pal[3 * 4 + 2] = 63;  // white
  plat_palette_apply(pal);
  // Four quadrants of distinct colours, so that the scaling and the placement both show.
  uint8_t* p = plat_plane_pixels();
  for (int y = 0; y < c.plane_h; ++y)
    for (int x = 0; x < c.plane_w; ++x)
      p[y * c.plane_w + x] = static_cast<uint8_t>(1 + (x >= c.plane_w / 2) + 2 * (y >= c.plane_h / 2));
  // SDL places the very first frame of a new renderer before its letterbox
  // is known; what stays on screen is every later frame.
  plat_present();
  plat_present();
  int w = 0, h = 0;
  std::vector<uint32_t> out = read_output(&w, &h);
  ASSERT_EQ(w, c.win_w);
  ASSERT_EQ(h, c.win_h);
  auto at = [&](int x, int y) { return out[static_cast<size_t>(y) * w + x] & 0xFFFFFF; };
  const uint32_t quadrant[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Each quadrant's corners, one pixel inside.
  for (int q = 0; q < 4; ++q) {
    int x0 = c.image_x + (q & 1) * c.image_w / 2, y0 = c.image_y + (q >> 1) * c.image_h / 2;
    int x1 = x0 + c.image_w / 2 - 1, y1 = y0 + c.image_h / 2 - 1;
    EXPECT_EQ(at(x0, y0), quadrant[q]) << "quadrant " << q;
    EXPECT_EQ(at(x1, y1), quadrant[q]) << "quadrant " << q;
  }
  // Bars: black just outside the image.
  if (c.image_y > 0) {
    EXPECT_EQ(at(w / 2, c.image_y - 1), 0u);
    EXPECT_EQ(at(w / 2, c.image_y + c.image_h), 0u);
    EXPECT_EQ(at(w / 2, 0), 0u);
  }
  if (c.image_x > 0) {
    EXPECT_EQ(at(c.image_x - 1, h / 2), 0u);
    EXPECT_EQ(at(c.image_x + c.image_w, h / 2), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Letterbox,
    testing::Values(
        // 320 x 200 is shown at 640 x 400: 1024 x 640 with bars above and below.
        LetterboxCase{320, 200, 1024, 768, 640, 400, 0, 64, 1024, 640},
        // 640 x 480 fills a 4:3 window.
        LetterboxCase{640, 480, 1024, 768, 640, 480, 0, 0, 1024, 768},
        // A 4:3 plane in a wide window: bars left and right.
        LetterboxCase{640, 480, 1000, 480, 640, 480, 180, 0, 640, 480}));

// Without OpenGL the software renderer shows the picture that this layer
// scales: every window pixel is the plane pixel under its centre, through the
// palette, or black outside the picture. The model places the picture with
// the scale that fits the logical size into the window, in floating point.
TEST_F(Presentation, EveryWindowPixelShowsThePlanePixelUnderItsCentre) {
  struct Case {
    int plane_w, plane_h, win_w, win_h;
  } cases[] = {{401, 301, 401, 301},  // shown as it is; a width that is no multiple of 8
               {30, 20, 97, 50},      // doubled to 60 x 40, then bars left and right
               {30, 20, 61, 90},      // bars above and below, an odd remainder
               {401, 301, 640, 500}};
  uint8_t pal[768];
  for (int i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i & 63);
    pal[3 * i + 1] = static_cast<uint8_t>((i >> 2) & 63);
    pal[3 * i + 2] = static_cast<uint8_t>((i * 5) & 63);
  }
  auto colour = [&](int i) {
    auto c8 = [](uint32_t c) { return (c << 2) | (c >> 4); };
    return c8(pal[3 * i]) << 16 | c8(pal[3 * i + 1]) << 8 | c8(pal[3 * i + 2]);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plane_w) + "x" + std::to_string(c.plane_h) + " in " + std::to_string(c.win_w) +
                 "x" + std::to_string(c.win_h));
    plat_video_shutdown();
    ASSERT_EQ(plat_video_init(), 1) << SDL_GetError();
    opt.res_w = c.win_w;
    opt.res_h = c.win_h;
    ASSERT_EQ(plat_set_resolution(c.plane_w, c.plane_h), 0);
    ASSERT_NE(plat_video().renderer, nullptr);
    EXPECT_STREQ(SDL_GetRendererName(plat_video().renderer), SDL_SOFTWARE_RENDERER);
    plat_palette_apply(pal);
    uint8_t* p = plat_plane_pixels();
    for (int y = 0; y < c.plane_h; ++y)
      for (int x = 0; x < c.plane_w; ++x) p[y * c.plane_w + x] = static_cast<uint8_t>(x * 7 + y * 13 + x * y);
    plat_present();
    int w = 0, h = 0;
    std::vector<uint32_t> out = read_output(&w, &h);
    ASSERT_EQ(w, c.win_w);
    ASSERT_EQ(h, c.win_h);
    double lw = c.plane_w <= 400 ? 2 * c.plane_w : c.plane_w, lh = c.plane_h <= 300 ? 2 * c.plane_h : c.plane_h;
    double scale = std::min(w / lw, h / lh);
    int pw = static_cast<int>(std::floor(lw * scale + 1e-9)), ph = static_cast<int>(std::floor(lh * scale + 1e-9));
    int px = (w - pw) / 2, py = (h - ph) / 2;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t want = 0;
        if (x >= px && x < px + pw && y >= py && y < py + ph) {
          int sx = static_cast<int>(std::floor((x - px + 0.5) * c.plane_w / pw));
          int sy = static_cast<int>(std::floor((y - py + 0.5) * c.plane_h / ph));
          want = colour(p[sy * c.plane_w + sx]);
        }
        uint32_t got = out[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
        if (got != want && ++wrong <= 5) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A window asked for larger than the display fits on it; the settings keep
// what was asked for.
TEST_F(Presentation, WindowFitsTheDisplayAndTheSettingIsKept) {
  SDL_Rect usable;
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) << SDL_GetError();
  struct Case {
    int want_w, want_h, got_w, got_h;
  } cases[] = {{usable.w + 576, usable.h + 432, usable.w, usable.h},
               {usable.w - 100, usable.h + 50, usable.w - 100, usable.h},
               {640, 480, 640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.want_w) + "x" + std::to_string(c.want_h));
    plat_video_shutdown();
    ASSERT_EQ(plat_video_init(), 1);
    opt.res_w = c.want_w;
    opt.res_h = c.want_h;
    ASSERT_EQ(plat_set_resolution(320, 200), 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(plat_video().window, &w, &h);
    EXPECT_EQ(w, c.got_w);
    EXPECT_EQ(h, c.got_h);
    EXPECT_EQ(opt.res_w, c.want_w);
    EXPECT_EQ(opt.res_h, c.want_h);
    // The panel's size sliders fit the same way.
    plat_apply_window_size();
    SDL_GetWindowSize(plat_video().window, &w, &h);
    EXPECT_EQ(w, c.got_w);
    EXPECT_EQ(h, c.got_h);
  }
}

TEST_F(Presentation, FpsCounterIsDrawnIntoThePlaneClippedAtItsEdge) {
  ASSERT_EQ(plat_set_resolution(20, 20), 0);
  uint8_t pal[768];
  grey_ramp_palette(pal);
  for (int i = 64 * 3; i < 768; ++i) pal[i] = 32;
  plat_palette_apply(pal);  // darkest 1, brightest 63
  std::memset(plat_plane_pixels(), 200, 400);
  plat_set_fps_shown(1);
  // The first measurement needs half a second of frames; a busy machine may
  // take longer to get there, so wait for it (bounded) rather than for a fixed time.
  uint64_t start = clock_ms();
  while (plat_video().fps_rate <= 0 && clock_ms() - start < 20000) plat_present();
  ASSERT_GT(plat_video().fps_rate, 0);
  std::memset(plat_plane_pixels(), 200, 400);
  plat_present();
  const uint8_t* p = plat_plane_pixels();
  // Scale 1 on a narrow plane: a 7-row box from (1, 1) to the plane's right
  // edge, where it is cut, in the darkest colour with digits in the brightest.
  int lit = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t c = p[y * 20 + x];
      bool in_box = x >= 1 && y >= 1 && y < 8;
      if (!in_box) {
        EXPECT_EQ(c, 200) << x << "," << y;
      } else {
        EXPECT_TRUE(c == 1 || c == 63) << x << "," << y << ": " << int(c);
        lit += c == 63;
      }
    }
  EXPECT_GE(lit, 8) << "at least the first digit is drawn";
  EXPECT_EQ(p[1 * 20 + 1], 1) << "the box's corner";
}

TEST_F(Presentation, ErrorBoxGoesToTheHook) {
  static std::string seen;
  plat_set_error_box_hook([](const char* title, const char* text) { seen = std::string(title) + "|" + text; });
  plat_error_box("VELMOR Orvane", "broken");
  plat_set_error_box_hook(nullptr);
  EXPECT_EQ(seen, "VELMOR Orvane|broken");
}

TEST_F(Presentation, WindowLinesNameTheSizesAndTheKind) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  ASSERT_EQ(plat_set_resolution(640, 480), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("dravo: window created 1024x768 for a 640x400 plane, windowed\n"), std::string::npos) << err;
  EXPECT_NE(err.find("dravo: window kept, mode now 640x480\n"), std::string::npos) << err;
}

TEST(PresentationStart, PanelKeyLine) {
  struct Case {
    int32_t key;
    const char* line;
  } cases[] = {{87, "dravo: F11 opens the debug panel\n"},
               {0, "dravo: debug panel unbound (-KPANEL=None)\n"},
               {72, "dravo: Keypad 8 opens the debug panel\n"},  // the first key of the table with the code
               {100, "dravo: ? opens the debug panel\n"}};
  for (const Case& c : cases) {
    opt.key_panel = c.key;
    ASSERT_EQ(plat_video_init(), 1);
    testing::internal::CaptureStderr();
    plat_log_panel_key();
    std::string err = testing::internal::GetCapturedStderr();
    plat_video_shutdown();
    EXPECT_EQ(err, c.line);
  }
  opt.key_panel = 87;
}

TEST(PresentationStart, NoPlaneMeansNothingToPresent) {
  plat_free_plane();
  plat_present();  // must not touch a missing plane
  EXPECT_EQ(plat_plane_pixels(), nullptr);
}

// The conversion stores whole groups of pixels once its output is aligned,
// 4 or 64 at a time: every start within a group and every width must come out
// the same as one pixel at a time, and nothing outside the picture is written.
// Both forms of the conversion are checked where the processor has the wide one.
TEST(ConvertPicture, EveryAlignmentAndWidthMatchesPixelByPixel) {
  uint32_t palette[256];
  // Every byte of an entry differs from its neighbours', the top one too.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x9E3779B1u) ^ (i << 24) ^ 0x00A5005Au;
  struct Case {
    int plane_w, plane_h, pic_w, pic_h;
  };
  const Case cases[] = {{1, 1, 1, 1},     {3, 2, 3, 2},     {7, 3, 7, 3},     {13, 5, 13, 5},
                        {64, 4, 64, 4},   {79, 2, 79, 2},   {200, 3, 200, 3}, {5, 3, 13, 7},
                        {8, 4, 17, 9},    {20, 10, 7, 4},   {70, 3, 211, 5},  {150, 2, 64, 3},
                        {100, 2, 70, 3},  {300, 2, 100, 2}, {61, 2, 64, 2},   {97, 3, 320, 2}};
  constexpr uint32_t kUntouched = 0x12345678;
  std::vector<int> forms = {0};
  if (plat_convert_wide(1)) forms.push_back(1);
  for (int wide : forms) {
    ASSERT_EQ(plat_convert_wide(wide), wide);
    for (const Case& c : cases) {
      const int pitch = c.plane_w + 3;  // rows apart by more than their width
      std::vector<uint8_t> plane(static_cast<size_t>(pitch) * c.plane_h);
      for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 37 + 11);
      for (int start = 0; start < 16; ++start) {
        const int out_w = c.pic_w + 21;
        std::vector<uint32_t> out(static_cast<size_t>(out_w) * c.pic_h + 16, kUntouched);
        // 64-byte alignment of the buffer, then start pixels into it.
        uint32_t* base = out.data();
        while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
        plat_convert_picture(plane.data(), c.plane_w, c.plane_h, pitch, palette, base + start, out_w * 4, c.pic_w,
                             c.pic_h);
        for (int y = 0; y < c.pic_h; ++y)
          for (int x = -start; x < out_w - start; ++x) {
            uint32_t got = base[static_cast<size_t>(y) * out_w + start + x];
            uint32_t want = kUntouched;
            if (x >= 0 && x < c.pic_w) {
              int sx = int((x + 0.5) * c.plane_w / c.pic_w), sy = int((y + 0.5) * c.plane_h / c.pic_h);
              want = palette[plane[static_cast<size_t>(sy) * pitch + sx]];
            }
            ASSERT_EQ(got, want) << (wide ? "wide: " : "") << c.plane_w << "x" << c.plane_h << " to " << c.pic_w
                                 << "x" << c.pic_h << ", start " << start << ", at " << x << ", " << y;
          }
      }
    }
  }
  plat_convert_wide(1);
}

}  // namespace
