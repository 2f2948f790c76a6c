// The compositor under a real context (llvmpipe through SDL's offscreen
// driver): where the plane is shown, what index 0 lets through, the automap's
// lines and dots, the reuse of their vertices, and the mapping of mouse points.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/api.h"
#include "render_gl/compositor.h"
#include "render_gl/tests/gl_fixture.h"
#include "render_gl/world_frame.h"
#include "render_sw/sw.h"

namespace {

// Options and the software view the compositor reads, restored after each test.
struct SavedGlobals {
  int32_t widescreen_was = opt.widescreen, stretch_hud_was = opt.stretch_hud;
  ScreenView* view_was = sw_view;
  ScreenView screen_was = sw_screen;
  ViewSetup setup_was = sw_setup;
  int32_t half_cols_was = sw_half_cols, x_centre_was = sw_x_centre, x_step_was = sw_x_step, x_scale_was = sw_x_scale;
  int64_t y_scale_fine_was = sw_y_scale_fine;
  ~SavedGlobals() {
    sw_half_cols = half_cols_was;
    sw_x_centre = x_centre_was;
    sw_x_step = x_step_was;
    sw_x_scale = x_scale_was;
    sw_y_scale_fine = y_scale_fine_was;
    opt.widescreen = widescreen_was;
    opt.stretch_hud = stretch_hud_was;
    sw_view = view_was;
    sw_screen = screen_was;
    sw_setup = setup_was;
    gl_world_drawn = 0;
  }
};

void set_view(int x, int y, int w, int h) {
  sw_screen.view_x = x;
  sw_screen.view_y = y;
  sw_screen.view_width = w;
  sw_screen.view_height = h;
  sw_view = &sw_screen;
}

// A software view of w x h at the plane's corner looking along x, with the
// projection its set-up gives a right angle across (tangent 1.0), the
// vertical tangent and the tilt: its middle on the left edge of column
// w / 2 - 1, w / 2 pixels a unit of tangent across, the horizon on row
// (512 - tilt) / 1024 x h.
void set_software_view(int w, int h, int tilt, int vert_tan) {
  set_view(0, 0, w, h);
  sw_setup.cam_x = sw_setup.cam_y = sw_setup.eye_z = 0;
  sw_setup.cos = 1024;
  sw_setup.sin = 0;
  sw_setup.tan_half_arc = 1024;
  sw_setup.vert_tan = vert_tan;
  sw_setup.cam_tilt = tilt;
  sw_half_cols = w / 2;
  sw_x_centre = (w / 2 - 1) * 1024;
  sw_x_step = (1024 << 19) / (w / 2);
  sw_x_scale = static_cast<int32_t>((int64_t{1} << 39) / sw_x_step);
  sw_y_scale_fine = (int64_t{h} << 30) / std::max(vert_tan, 10);
  sw_setup.horizon = (512 - tilt) * h;
}

TEST(GlPictureRect, LetterboxOrTheWholeWindow) {
  SavedGlobals saved;
  struct Case {
    int ws, shud, window_w, window_h;
    int32_t rect[4];
  } cases[] = {
      {0, 0, 1280, 1024, {0, 112, 1280, 800}},
      {0, 0, 1920, 1080, {96, 0, 1728, 1080}},
      {1, 0, 1280, 1024, {0, 112, 1280, 800}},  // -WS alone keeps the 2D layers boxed
      {0, 1, 1280, 1024, {0, 112, 1280, 800}},
      {1, 1, 1280, 1024, {0, 0, 1280, 1024}},
  };
  for (const Case& c : cases) {
    opt.widescreen = c.ws;
    opt.stretch_hud = c.shud;
    int32_t r[4], box[4];
    gl_picture_rect(c.window_w, c.window_h, 320, 200, r);
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.rect, c.rect + 4))
        << c.window_w << "x" << c.window_h << " -WS " << c.ws << " -SHUD " << c.shud;
    gl_letterbox_rect(c.window_w, c.window_h, 320, 200, box);
    EXPECT_EQ(box[3], c.window_w == 1280 ? 800 : 1080) << "the letterbox ignores both options";
  }
}

TEST(GlViewRect, TheSoftwareViewInsideThePicture) {
  SavedGlobals saved;
  int32_t plane_w = gl_state.gl_plane_w, plane_h = gl_state.gl_plane_h;
  gl_state.gl_plane_w = 320;
  gl_state.gl_plane_h = 200;
  struct Case {
    int view[4];
    int32_t picture[4];
    int ok;
    int32_t rect[4];
  } cases[] = {
      // The view above a 40-row status bar, y counted from the bottom of the window.
      {{0, 0, 320, 160}, {0, 112, 1280, 800}, 1, {0, 272, 1280, 640}},
      {{16, 8, 288, 144}, {96, 0, 1728, 1080}, 1, {182, 259, 1555, 777}},
      {{0, 0, 0, 160}, {0, 112, 1280, 800}, 0, {}},
      {{0, 0, 1, 1}, {0, 0, 100, 100}, 0, {}},  // under one window pixel
  };
  for (const Case& c : cases) {
    set_view(c.view[0], c.view[1], c.view[2], c.view[3]);
    int32_t r[4] = {};
    ASSERT_EQ(gl_view_rect_in_picture(c.picture, r), c.ok) << c.view[2] << "x" << c.view[3];
    if (c.ok) {
      EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.rect, c.rect + 4));
    }
  }
  sw_view = nullptr;
  int32_t r[4];
  EXPECT_EQ(gl_view_rect_in_picture(cases[0].picture, r), 0) << "no view";
  gl_state.gl_plane_w = plane_w;
  gl_state.gl_plane_h = plane_h;
}

// A pixel of the OpenGL view to the point of the software view that sees the
// same ray: the OpenGL camera turns for tilt where the software view moves
// its horizon, and the software view's middle lies a column left. The
// expected points (in pixels) follow the ray through the pixel's centre from
// the turned camera into the software view's pinhole; one that lies less
// than a pixel outside the view is taken to its edge.
TEST(GlViewPoint, MapsTheTurnedCameraToTheSoftwareView) {
  SavedGlobals saved;
  opt.widescreen = opt.stretch_hud = 0;
  struct Case {
    int tilt, vert_tan, x, y, ok;
    double to_x, to_y;
  } cases[] = {
      {0, 2048, 0, 0, 1, 0.0, 0.5},  // half a pixel left of the view: its edge
      {0, 2048, 319, 199, 1, 318.5, 199.5},
      {0, 2048, 160, 100, 1, 159.5, 100.5},
      {256, 2048, 160, 100, 1, 159.5604, 100.6266},
      {256, 2048, 0, 0, 1, 39.9172, 16.9449},
      {256, 2048, 40, 40, 1, 56.0289, 42.6782},
      {-128, 2048, 280, 60, 1, 296.8181, 53.4327},
      {-128, 2048, 40, 160, 1, 52.0052, 155.8360},
      {5, 2048, 0, 0, 1, 1.0274, 1.4481},
      {200, 0, 300, 100, 1, 299.5003, 101.0240},  // the smallest vertical tangent
      {256, 2048, 319, 199, 0, 0, 0},  // falls outside: nothing picked
      {256, 2048, 160, 199, 0, 0, 0},
      {-256, 2048, 160, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    set_software_view(320, 200, c.tilt, c.vert_tan);
    int x = c.x, y = c.y;
    EXPECT_EQ(gl_view_point_to_gl(&x, &y), c.ok) << c.tilt << " at " << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_NEAR(x / 1024.0, c.to_x, 0.002) << c.tilt << " at " << c.x << "," << c.y;
      EXPECT_NEAR(y / 1024.0, c.to_y, 0.002) << c.tilt << " at " << c.x << "," << c.y;
    }
  }
  sw_view = nullptr;
  int x = 0, y = 0;
  EXPECT_EQ(gl_view_point_to_gl(&x, &y), 1) << "no view: the point is left";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(gl_view_point_to_gl(nullptr, &y), 1);
}

// Pixels read just before the swap, through the panel's hook.
std::vector<uint8_t> frame;
int frame_w = 0, frame_h = 0;
void read_frame() {
  frame.assign(size_t(frame_w) * frame_h * 4, 0);
  reinterpret_cast<GlReadPixels>(SDL_GL_GetProcAddress("glReadPixels"))(0, 0, frame_w, frame_h, GL_RGBA,
                                                                        GL_UNSIGNED_BYTE, frame.data());
}

// Counts the automap vertex uploads.
int buffer_uploads = 0;
void(APIENTRY* real_automap_buffer_data)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
void APIENTRY counting_automap_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ++buffer_uploads;
  real_automap_buffer_data(target, size, data, usage);
}
SDL_FunctionPointer upload_counting_resolver(const char* name) {
  if (std::strcmp(name, "glBufferData") == 0) {
    real_automap_buffer_data = reinterpret_cast<decltype(real_automap_buffer_data)>(SDL_GL_GetProcAddress(name));
    return reinterpret_cast<SDL_FunctionPointer>(counting_automap_buffer_data);
  }
  return SDL_GL_GetProcAddress(name);
}

class GlCompositor : public GlWindowTest {
 protected:
  // A window of its own size and the renderer on it with a plane of that size.
  void open(int window_w, int window_h, int plane_w, int plane_h) {
    if (window_) SDL_DestroyWindow(window_);
    window_ = SDL_CreateWindow("compositor", window_w, window_h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_EQ(gl_init(window_, plane_w, plane_h), 1);
    SDL_GetWindowSizeInPixels(window_, &frame_w, &frame_h);
    plane_.assign(size_t(plane_w) * plane_h, 0);
    plane_w_ = plane_w;
    saved_panel_ = plat_panel();
    PlatPanel panel = saved_panel_;
    panel.draw_frame = read_frame;
    plat_set_panel(panel);
    panel_set_ = true;
    std::memset(palette_, 0, sizeof palette_);
    palette_[7 * 3 + 1] = 63;  // index 7: green
    for (int ch = 0; ch < 3; ++ch) palette_[15 * 3 + ch] = 63;  // index 15: white
  }
  void TearDown() override {
    if (panel_set_) plat_set_panel(saved_panel_);
    GlWindowTest::TearDown();
  }
  // Stands in for the world pass: the window cleared to one colour.
  static void fake_world(float r, float g, float b) {
    gl_viewport(0, 0, frame_w, frame_h);
    gl_clear_color(r, g, b, 1);
    gl_clear(GL_COLOR_BUFFER_BIT);
    gl_world_drawn = 1;
  }
  void present(const uint8_t* mask = nullptr) { gl_present(plane_.data(), plane_w_, palette_, mask); }
  static const uint8_t* at(int x, int y_from_bottom) {
    return &frame[(size_t(y_from_bottom) * frame_w + x) * 4];
  }
  static std::vector<int> rgb(int x, int y_from_bottom) {
    const uint8_t* p = at(x, y_from_bottom);
    return {p[0], p[1], p[2]};
  }
  // The summed brightness of a window column (or row) across a line: its width in pixels.
  static double coverage_down(int x, int y_from, int y_to) {
    double sum = 0;
    for (int y = y_from; y <= y_to; ++y) sum += at(x, y)[0] / 255.0;
    return sum;
  }
  static double coverage_across(int y, int x_from, int x_to) {
    double sum = 0;
    for (int x = x_from; x <= x_to; ++x) sum += at(x, y)[0] / 255.0;
    return sum;
  }

  std::vector<uint8_t> plane_;
  int plane_w_ = 0;
  uint8_t palette_[768];
  PlatPanel saved_panel_{};
  bool panel_set_ = false;
  SavedGlobals saved_;
};

const std::vector<int> kRgbBlack = {0, 0, 0}, kRgbBlue = {0, 0, 255}, kRgbGreen = {0, 255, 0}, kRgbWhite = {255, 255, 255};

TEST_F(GlCompositor, IndexZeroShowsTheWorldOnlyInsideTheView) {
  open(640, 480, 320, 200);
  // 640 x 400 at y 40; the view is the top 160 plane rows, window rows 120 to 439.
  set_view(0, 0, 320, 160);
  for (int x = 100; x < 110; ++x) plane_[50 * 320 + x] = 7;
  fake_world(0, 0, 1);
  present();
  EXPECT_EQ(rgb(320, 300), kRgbBlue) << "index 0 over the view";
  EXPECT_EQ(rgb(205, 338), kRgbGreen) << "plane row 50, column 102";
  EXPECT_EQ(rgb(320, 80), kRgbBlack) << "index 0 in the status bar";
  EXPECT_EQ(rgb(320, 20), kRgbBlue) << "the bars below the picture keep the world";

  // The mask marks a 2D layer's own black inside the view.
  std::vector<uint8_t> mask(plane_.size(), 0);
  for (int x = 150; x < 170; ++x) mask[size_t(80) * 320 + x] = 1;
  fake_world(0, 0, 1);
  present(mask.data());
  EXPECT_EQ(rgb(320, 278), kRgbBlack) << "plane row 80 under the mask";
  EXPECT_EQ(rgb(320, 300), kRgbBlue);
  EXPECT_EQ(gl_world_drawn, 0) << "the compositor ends the frame's world";
}

TEST_F(GlCompositor, WithoutTheWorldEveryIndexIsOpaque) {
  open(640, 480, 320, 200);
  set_view(0, 0, 320, 160);
  std::vector<uint8_t> mask(plane_.size(), 1);
  fake_world(0, 0, 1);
  gl_world_drawn = 0;  // e.g. RENDER_MODE 0: the window holds an old picture
  present(mask.data());
  EXPECT_EQ(rgb(320, 300), kRgbBlack) << "index 0 is palette entry 0";
  EXPECT_EQ(rgb(320, 20), kRgbBlack) << "the bars are cleared";
}

TEST_F(GlCompositor, StretchedHudFillsTheWindow) {
  opt.widescreen = opt.stretch_hud = 1;
  open(640, 480, 320, 200);
  std::fill(plane_.begin(), plane_.end(), 7);
  present();
  EXPECT_EQ(rgb(320, 2), kRgbGreen);
  EXPECT_EQ(rgb(320, 477), kRgbGreen);

  // The stretched view is mapped back into the letterboxed one the world is
  // drawn for, then into the software view (points in its pixels).
  set_software_view(320, 200, 0, 2048);
  struct Case {
    int x, y, ok;
    double to_x, to_y;
  } cases[] = {{160, 100, 1, 159.5, 100.6}, {160, 20, 1, 159.5, 4.6}, {319, 180, 1, 318.5, 196.6}, {160, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    ASSERT_EQ(gl_view_point_to_gl(&x, &y), c.ok) << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_NEAR(x / 1024.0, c.to_x, 0.002) << c.x << "," << c.y;
      EXPECT_NEAR(y / 1024.0, c.to_y, 0.002) << c.x << "," << c.y;
    }
  }
}

// 320 x 240 in 1280 x 960: four window pixels a plane pixel, line widths doubled.
TEST_F(GlCompositor, AutomapLinesAndDotsAtTheirWidths) {
  open(1280, 960, 320, 240);
  ASSERT_EQ(gl_overlay_begin(0, 0, 200, 240, plane_.data(), 320), 1);
  // Horizontal lines at plane rows 20, 60, 100 (kinds 0, 1, 2) from column 40 to 280.
  const double widths[3] = {4.0, 2.8, 2.0};
  for (int kind = 0; kind < 3; ++kind)
    gl_overlay_add_line(40 << 10, (20 + 40 * kind) << 10, 280 << 10, (20 + 40 * kind) << 10, 15 + 256, kind);
  // Dots (kinds 3 and 4) at their first point, a pixel centre; the second one is not drawn.
  gl_overlay_add_line((60 << 10) + 128, (160 << 10) + 128, 150 << 10, 220 << 10, 15, 3);
  gl_overlay_add_line((120 << 10) + 128, (160 << 10) + 128, 150 << 10, 220 << 10, 15, 4);
  present();

  for (int kind = 0; kind < 3; ++kind) {
    int row = 960 - int((20 + 40 * kind + 0.5) * 4);
    EXPECT_NEAR(coverage_down(400, row - 12, row + 12), widths[kind], 0.1) << "kind " << kind;
    EXPECT_EQ(rgb(400, row), kRgbWhite) << "colour 271 is index 15";
    EXPECT_LT(coverage_down(900, row - 12, row + 12), 0.01) << "kind " << kind << " beyond the clip rectangle";
  }
  const int dot_row = 317, dot3_x = 242, dot4_x = 482;
  EXPECT_NEAR(coverage_across(dot_row, dot3_x - 12, dot3_x + 12), 8.0, 0.1) << "radius 4.5";
  EXPECT_NEAR(coverage_across(dot_row, dot4_x - 12, dot4_x + 12), 10.0, 0.1) << "radius 5.5";
  EXPECT_NEAR(coverage_down(dot4_x, dot_row - 12, dot_row + 12), 10.0, 0.1);
  EXPECT_EQ(rgb(dot4_x + 4, dot_row), kRgbWhite);
  EXPECT_EQ(rgb(dot4_x + 7, dot_row), kRgbBlack);
  EXPECT_EQ(rgb(602, 77), kRgbBlack) << "the second point";
}

TEST_F(GlCompositor, TwoDLayersAfterTheAutomapStayOnTop) {
  open(1280, 960, 320, 240);
  plane_[size_t(20) * 320 + 100] = 7;  // drawn before the map: the line covers it
  ASSERT_EQ(gl_overlay_begin(0, 0, 320, 240, plane_.data(), 320), 1);
  gl_overlay_add_line(40 << 10, 20 << 10, 280 << 10, 20 << 10, 15, 0);
  plane_[size_t(20) * 320 + 200] = 7;  // drawn after it: shown over the line
  // A second begin in the same frame keeps the first copy and starts the lines again.
  ASSERT_EQ(gl_overlay_begin(0, 0, 320, 240, plane_.data(), 320), 1);
  gl_overlay_add_line(40 << 10, 20 << 10, 280 << 10, 20 << 10, 15, 0);
  present();
  int row = 960 - 82;
  EXPECT_EQ(rgb(100 * 4 + 2, row), kRgbWhite);
  EXPECT_EQ(rgb(200 * 4 + 2, row), kRgbGreen);

  // The overlay lasts one frame: lines added after the present are dropped.
  gl_overlay_add_line(40 << 10, 100 << 10, 280 << 10, 100 << 10, 15, 0);
  plane_[size_t(20) * 320 + 100] = 0;
  present();
  EXPECT_EQ(rgb(100 * 4 + 2, row), kRgbBlack);
  EXPECT_EQ(rgb(400, 960 - 402), kRgbBlack);
}

TEST_F(GlCompositor, TheSameAutomapUploadsOnce) {
  gl_set_resolver(upload_counting_resolver);
  open(640, 480, 320, 200);
  auto frame_with = [&](int colour) {
    ASSERT_EQ(gl_overlay_begin(0, 0, 320, 200, plane_.data(), 320), 1);
    for (int i = 0; i < 1500; ++i)  // past the first list and vertex capacities
      gl_overlay_add_line(i << 8, 10 << 10, (i << 8) + 4096, 150 << 10, colour, i % 5);
    present();
  };
  buffer_uploads = 0;
  frame_with(15);
  EXPECT_EQ(buffer_uploads, 1);
  frame_with(15);
  EXPECT_EQ(buffer_uploads, 1) << "unchanged lines keep their vertices";
  frame_with(7);
  EXPECT_EQ(buffer_uploads, 2) << "a changed line builds them again";
  palette_[7 * 3] = 63;
  frame_with(7);
  EXPECT_EQ(buffer_uploads, 3) << "so does a changed palette";
  ASSERT_EQ(gl_overlay_begin(0, 0, 320, 200, plane_.data(), 320), 1);
  present();
  EXPECT_EQ(buffer_uploads, 3) << "no lines: nothing uploaded";
}

TEST_F(GlCompositor, OverlayNeedsAContextAndAPlane) {
  uint8_t pixels[4] = {};
  EXPECT_EQ(gl_overlay_begin(0, 0, 2, 2, pixels, 2), 0) << "no context";
  open(640, 480, 320, 200);
  EXPECT_EQ(gl_overlay_begin(0, 0, 320, 200, nullptr, 320), 0);
  ASSERT_EQ(gl_overlay_begin(0, 0, 320, 200, plane_.data(), 0), 1) << "pitch 0: rows of the plane width";
  ASSERT_EQ(gl_resize_plane(640, 400), 1);
  gl_overlay_add_line(0, 0, 1024, 1024, 15, 0);  // the resize ended the overlay
  plane_.assign(640 * 400, 0);
  plane_w_ = 640;
  present();
  EXPECT_EQ(rgb(1, 439), kRgbBlack);
}

}  // namespace
