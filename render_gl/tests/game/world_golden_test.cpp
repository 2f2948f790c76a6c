// The demo's hall drawn through the OpenGL world and the compositor, as the
// platform draws a frame, compared with golden pictures in
// render_gl/tests/golden/ (binary PPM of the whole 1000 x 600 window, each
// block of 2 x 2 pixels kept as its mean). Small differences in rounding are
// allowed per channel. Regenerate them on purpose only:
// VELMOR_REGEN_GOLDEN=1 writes what this build draws (golden.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render_gl/tests/game/demo_frame.h"
#include "render_sw/tests/golden.h"
#include "script/base/skill_cells.h"

namespace {

constexpr int kChannelTolerance = 8;
// Pixels allowed beyond the tolerance: edges that another rasteriser may
// place one pixel over.
constexpr double kOutlierShare = 0.002;

std::string golden_path(const std::string& name) {
  return std::string(VELMOR_SOURCE_DIR) + "/render_gl/tests/golden/" + name + ".ppm";
}

// The window's picture with each block of 2 x 2 pixels as its mean.
std::vector<uint8_t> halved(const DemoFrame& f) {
  int w = f.window_w / 2, h = f.window_h / 2;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) sum += f.window_pixel(2 * x + k % 2, 2 * y + k / 2)[c];
        out[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
  return out;
}

void expect_golden(const std::string& name, const DemoFrame& f) {
  ASSERT_FALSE(f.window.empty()) << name << ": nothing read back";
  std::string path = golden_path(name);
  std::vector<uint8_t> picture = halved(f);
  const int pw = f.window_w / 2, ph = f.window_h / 2;
  if (golden_regenerate()) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out) << path;
    std::fprintf(out, "P6\n%d %d\n255\n", pw, ph);
    std::fwrite(picture.data(), 1, picture.size(), out);
    std::fclose(out);
    return;
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(in) << "missing golden " << path;
  int w = 0, h = 0, max = 0;
  ASSERT_EQ(std::fscanf(in, "P6 %d %d %d", &w, &h, &max), 3) << path;
  std::fgetc(in);
  std::vector<uint8_t> golden(static_cast<size_t>(w) * h * 3);
  size_t got = std::fread(golden.data(), 1, golden.size(), in);
  std::fclose(in);
  ASSERT_EQ(got, golden.size()) << path;
  ASSERT_EQ(w, pw) << name;
  ASSERT_EQ(h, ph) << name;
  size_t off = 0;
  int first_x = -1, first_y = -1;
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    bool differs = false;
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(golden[p * 3 + c]) - int(picture[p * 3 + c])) > kChannelTolerance) differs = true;
    if (differs && off++ == 0) first_x = static_cast<int>(p % w), first_y = static_cast<int>(p / w);
  }
  EXPECT_LE(off, static_cast<size_t>(kOutlierShare * w * h))
      << name << ": " << off << " pixels differ, the first at " << first_x << "," << first_y;
}

bool all_black(const DemoFrame& f, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = f.window_pixel(x, y);
      if (p[0] > 2 || p[1] > 2 || p[2] > 2) return false;
    }
  return true;
}

using WorldGolden = DemoWorld;

// Each fixed camera with the defaults; the letterbox bars stay black, and the
// view shows more than black.
TEST_F(WorldGolden, ThreeCamerasWithTheDefaults) {
  DEMO_START();
  for (const DemoCamera& camera : kDemoCameras) {
    SCOPED_TRACE(camera.name);
    DemoFrame f = demo_frame(camera);
    ASSERT_TRUE(f.world_pass);
    int pic[4];
    demo_letterbox(f.window_w, f.window_h, f.plane_w, f.plane_h, pic);
    EXPECT_TRUE(all_black(f, 0, 0, pic[0], f.window_h)) << "left bar";
    EXPECT_TRUE(all_black(f, pic[0] + pic[2], 0, f.window_w, f.window_h)) << "right bar";
    EXPECT_FALSE(all_black(f, pic[0], pic[1], pic[0] + pic[2], pic[1] + pic[3])) << "no world drawn";
    expect_golden(std::string("hall_") + camera.name, f);
  }
}

// Each option at the first camera: its own golden, and a picture that
// differs from the default one (an option that changes nothing is a fault).
TEST_F(WorldGolden, EachOptionChangesThePictureAsItShould) {
  DEMO_START();
  const DemoCamera& camera = kDemoCameras[0];
  DemoFrame plain = demo_frame(camera);
  struct Option {
    const char* name;
    int32_t* flag;
  } options[] = {{"ws", &opt.widescreen}, {"ssao", &opt.ssao}, {"mipmaps", &opt.mipmaps}, {"smoothfog", &opt.smooth_fog}};
  for (const Option& option : options) {
    SCOPED_TRACE(option.name);
    *option.flag = 1;
    DemoFrame f = demo_frame(camera);
    *option.flag = 0;
    ASSERT_EQ(f.window.size(), plain.window.size());
    EXPECT_NE(f.window, plain.window) << "the option changed nothing";
    expect_golden(std::string("hall_grille_") + option.name, f);
    if (option.flag == &opt.widescreen) {
      // The world continues beyond the view to the window's edges.
      int pic[4];
      demo_letterbox(f.window_w, f.window_h, f.plane_w, f.plane_h, pic);
      EXPECT_FALSE(all_black(f, 0, 0, pic[0], f.window_h / 2)) << "-WS left the bars black";
      // Inside the view the picture keeps its scale and centre.
      size_t moved = 0;
      for (int y = pic[1]; y < pic[1] + pic[3]; ++y)
        for (int x = pic[0]; x < pic[0] + pic[2]; ++x)
          for (int c = 0; c < 3; ++c)
            if (std::abs(f.window_pixel(x, y)[c] - plain.window_pixel(x, y)[c]) > kChannelTolerance) {
              ++moved;
              break;
            }
      EXPECT_LE(moved, static_cast<size_t>(0.01 * pic[2] * pic[3])) << "-WS moved the view's picture";
    }
  }
  // Back to the defaults, the picture is the default one again.
  DemoFrame again = demo_frame(camera);
  EXPECT_EQ(again.window, plain.window);
}

// Automap lines through the compositor's overlay over the world: every width
// kind and a dot, clipped to the map box; the same lines in the next frame are
// not uploaded again, changed lines are.
TEST_F(WorldGolden, AutomapOverTheWorld) {
  DEMO_START();
  const DemoCamera& camera = kDemoCameras[1];
  auto lines = [](int shift) {
    return [shift] {
      ASSERT_EQ(plat_gl_overlay_begin(20, 20, 300, 170), 1);
      for (int kind = 0; kind < 5; ++kind) {
        int32_t y = (40 + 24 * kind + shift) * 1024;
        plat_gl_overlay_add(30 * 1024, y, 180 * 1024, y + 10 * 1024, 200 + kind * 10, kind);
      }
      // A dot of kind 4 and a line running out of the map box.
      plat_gl_overlay_add(240 * 1024, 60 * 1024, 240 * 1024, 60 * 1024, 255, 4);
      plat_gl_overlay_add(200 * 1024, 100 * 1024, 330 * 1024, 190 * 1024, 250, 0);
    };
  };
  DemoFrame f = demo_frame(camera, nullptr, lines(0));
  expect_golden("hall_statue_automap", f);
  int first = gl_upload_counts().automap_uploads;
  EXPECT_EQ(first, 1);
  demo_frame(camera, nullptr, lines(0));
  EXPECT_EQ(gl_upload_counts().automap_uploads, first) << "the same lines were uploaded again";
  demo_frame(camera, nullptr, lines(3));
  EXPECT_EQ(gl_upload_counts().automap_uploads, first + 1) << "changed lines were not uploaded";
  // Without the overlay begun, no lines are drawn: the picture is the world's.
  DemoFrame without = demo_frame(camera);
  EXPECT_NE(without.window, f.window);
}

// Index 0 of the plane shows the world only inside the view and where no
// opaque 2D blit wrote it: in the status bar below the view and at a pixel the
// mask keeps, the window stays black.
TEST_F(WorldGolden, IndexZeroOutsideTheViewAndUnderTheMaskStaysBlack) {
  DEMO_START();
  // The view ends above the status bar.
  *input_skill_screen_hgt = 584 * 1024;
  const int masked_x = 375, masked_y = 270, bar_x = 250, bar_y = 595;
  DemoFrame f = demo_frame(kDemoCameras[0], nullptr, [&] {
    const PlatformVideo& v = plat_video();
    ASSERT_NE(v.compositor_mask, nullptr);
    // An opaque blit of index 0 into the view (as a panel's does), and an
    // index-0 pixel of the bar.
    v.pixels[masked_y * v.pitch + masked_x] = 0;
    v.compositor_mask[masked_y * v.pitch + masked_x] = 1;
    v.pixels[bar_y * v.pitch + bar_x] = 0;
  });
  ASSERT_TRUE(f.world_pass);
  ASSERT_LE(f.view_y + f.view_h, 584);
  int x, y;
  demo_plane_to_window(f, bar_x, bar_y, &x, &y);
  EXPECT_TRUE(all_black(f, x, y, x + 1, y + 1)) << "index 0 in the bar showed the world";
  demo_plane_to_window(f, masked_x, masked_y, &x, &y);
  EXPECT_TRUE(all_black(f, x, y, x + 1, y + 1)) << "a masked index 0 showed the world";
  // Beside it, unmasked index 0 shows the world.
  int bx, by;
  demo_plane_to_window(f, masked_x - 75, masked_y, &bx, &by);
  EXPECT_FALSE(all_black(f, bx - 3, by - 3, bx + 3, by + 3)) << "the world does not show through index 0";
  // Every index-0 pixel the real status bar left outside the view is black too.
  size_t bar_zeros = 0, bar_lit = 0;
  for (int py = f.view_y + f.view_h; py < f.plane_h; ++py)
    for (int px = 0; px < f.plane_w; ++px)
      if (f.presented[static_cast<size_t>(py) * f.plane_w + px] == 0) {
        ++bar_zeros;
        demo_plane_to_window(f, px, py, &x, &y);
        bar_lit += !all_black(f, x, y, x + 1, y + 1);
      }
  EXPECT_GE(bar_zeros, 1u);
  EXPECT_EQ(bar_lit, 0u);
  *input_skill_screen_hgt = 600 * 1024;
}

// With RENDER_MODE 0 no world pass runs: the window is cleared and the whole
// plane shown letterboxed through the palette, index 0 opaque.
TEST_F(WorldGolden, RenderModeZeroShowsThePlaneOpaque) {
  DEMO_START();
  ASSERT_NE(vm_skill_render_mode, nullptr);
  *vm_skill_render_mode = 0;
  DemoFrame f = demo_frame(kDemoCameras[0]);
  *vm_skill_render_mode = 1024;
  EXPECT_FALSE(f.world_pass);
  int pic[4];
  demo_letterbox(f.window_w, f.window_h, f.plane_w, f.plane_h, pic);
  EXPECT_TRUE(all_black(f, 0, 0, pic[0], f.window_h));
  size_t wrong = 0;
  for (int py = 0; py < f.plane_h; ++py)
    for (int px = 0; px < f.plane_w; ++px) {
      uint8_t index = f.presented[static_cast<size_t>(py) * f.plane_w + px];
      uint32_t rgb = f.palette[index];
      int x, y;
      demo_plane_to_window(f, px, py, &x, &y);
      const uint8_t* p = f.window_pixel(x, y);
      int expected[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
      for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - expected[c]) > 2) {
          ++wrong;
          break;
        }
    }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
