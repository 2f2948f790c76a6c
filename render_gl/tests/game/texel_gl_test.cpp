// The texel level of the software renderer's tests drawn by the OpenGL world
// in a hidden window, against the same ray caster: at every window pixel
// where the model meets one texel of one surface within half a plane pixel,
// the OpenGL picture shows that texel's colour (its range's hue: the line
// pictures give each texel class a hue of its own), and brighter texels where
// the model's light level is lower.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/context.h"
#include "render_gl/gl.h"
#include "render_gl/tests/game/demo_run.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/ray_caster.h"
#include "render_sw/tests/game/texel_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

constexpr int kPlaneW = 320, kPlaneH = 200;

// The hue class of a colour of the line pictures: the range its hue belongs
// to (0 grey, 1 green, 2 red, 3 blue, 4 yellow, 5 cyan, 6 purple, 7 orange),
// or -1 for a colour too dark to tell.
int hue_class(const uint8_t* rgb) {
  double r = rgb[0], g = rgb[1], b = rgb[2];
  double hi = std::max({r, g, b});
  if (hi < 40) return -1;
  r /= hi, g /= hi, b /= hi;
  static const double hues[8][3] = {{1, 1, 1},        {0.32, 1, 0.32}, {1, 0.25, 0.25}, {0.25, 0.38, 1},
                                    {1, 0.95, 0.19}, {0.2, 0.95, 0.95}, {0.83, 0.27, 1}, {1, 0.63, 0.13}};
  int best = -1;
  double best_d = 1e9;
  for (int k = 0; k < 8; ++k) {
    double d = (r - hues[k][0]) * (r - hues[k][0]) + (g - hues[k][1]) * (g - hues[k][1]) +
               (b - hues[k][2]) * (b - hues[k][2]);
    if (d < best_d) best_d = d, best = k;
  }
  return best_d < 0.05 ? best : -1;
}

class TexelGl : public testing::Test, public TexelLevel {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    opt.widescreen = opt.stretch_hud = opt.ssao = opt.mipmaps = opt.smooth_fog = 0;
    gl_set_resolver(nullptr);
    gl_set_world_chosen(1);
    plat_set_gl_renderer(gl_renderer());
    if (!plat_video_init()) GTEST_SKIP() << "no SDL video";
    video_ = true;
    qsc_init_char_classes();
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    world_has_map = 1;
    qsc_nexus = 14;
    build();
    dress();
    fill_palette(&palette_);
    qsc_dither = 0;
    qsc_screen_width = kPlaneW;
    qsc_screen_height = kPlaneH;
    ASSERT_NE(sw_init(kPlaneW, kPlaneH), nullptr);
    if (!plat_gl_world_active()) GTEST_SKIP() << "no OpenGL window here";
    pal_activate(&palette_);
    light_up();
  }
  void TearDown() override {
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    world_has_map = 0;
    pal_forget_palettes();
    qsc_dither = 1;
    if (video_) {
      plat_video_shutdown();
      plat_free_plane();
    }
    gl_set_world_chosen(0);
    gl_set_resolver(nullptr);
  }

  // One frame as the platform runs it; the window read back.
  std::vector<uint8_t> frame(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r, int* w, int* h) {
    *vm_skill_player_x = x;
    *vm_skill_player_y = y;
    *vm_skill_player_z = z;
    *input_skill_player_angle = angle;
    world_player_region = r;
    world_update_floor_ceil(r);
    sw_render_frame();
    demo_world_pass();
    sw_end_views();
    plat_present();
    SDL_GetWindowSizeInPixels(plat_video().window, w, h);
    return demo_read_window(*w, *h);
  }

  // The luminance of a palette colour (8-bit components).
  double luminance(int colour) const {
    const uint8_t* c = &palette_.rgb[3 * colour];
    return 4 * (0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]);
  }

  void expect_texels(const Camera& c) {
    const char* what = c.name;
    Fixed x = c.x, y = c.y, z = c.z, angle = c.angle;
    Region* r = this->*c.region;
    int ww = 0, wh = 0;
    std::vector<uint8_t> window = frame(x, y, z, angle, r, &ww, &wh);
    ASSERT_FALSE(window.empty());
    RayCaster rc;
    RayHeight level = [this](const Region* g, bool ceiling, double px, double py) {
      return height(g, ceiling, px, py);
    };
    ray_caster_init(rc, ray_view_of(x, y, ray_eye(z, r, x, y, level), angle, r, kPlaneW, kPlaneH), level);
    RayGrid grid = ray_grid(rc);
    int pic[4];
    demo_letterbox(ww, wh, kPlaneW, kPlaneH, pic);
    int checked = 0, wrong_texel = 0, wrong_light = 0;
    std::string first;
    std::vector<uint8_t> dump(static_cast<size_t>(ww) * wh, 0);
    for (int wy = pic[1]; wy < pic[1] + pic[3]; ++wy)
      for (int wx = pic[0]; wx < pic[0] + pic[2]; ++wx) {
        // The window pixel's centre in plane pixels. The OpenGL view's middle
        // lies on the plane's middle, the software view's (and the model's)
        // on the left edge of the column left of it: model column = plane
        // column - 1.
        double px = (wx - pic[0] + 0.5) * kPlaneW / pic[2], py = (wy - pic[1] + 0.5) * kPlaneH / pic[3];
        int i = static_cast<int>(std::lround(2 * px - 1)), j = static_cast<int>(std::lround(2 * py + 1));
        if (j < 4 || i < 1 || i + 1 >= grid.width || j + 1 >= grid.height) continue;
        const RaySeen& centre = grid.at(i, j);
        bool sure = centre.column >= 0 && centre.kind != RaySeen::NOTHING;
        for (int k = 0; k < 9 && sure; ++k) {
          const RaySeen& s = grid.at(i + k % 3 - 1, j + k / 3 - 1);
          sure = s.kind == centre.kind && s.object == centre.object && s.region == centre.region &&
                 s.column == centre.column && s.row == centre.row;
        }
        if (!sure) continue;
        uint8_t texel = centre.bitmap->pixels[static_cast<size_t>(centre.column) * centre.bitmap->height + centre.row];
        if (texel == 0) continue;
        const uint8_t* p = &window[(static_cast<size_t>(wy) * ww + wx) * 3];
        int got = hue_class(p);
        if (got < 0) continue;
        ++checked;
        int want = (texel - kRangeFirst) / kRangeLength;
        // As bright as the shade tables make the texel a level either side of
        // the model's level, or near it.
        int level = static_cast<int>(std::floor(centre.light / 1024));
        auto lum = [&](int l) { return luminance(pal_shade_centre[std::clamp(l, -16, 15) * 256 + texel]); };
        double seen = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
        bool lit_right = seen >= lum(level + 2) - 12 && seen <= lum(std::max(level - 1, -16)) + 12;
        if (got == want && lit_right) continue;
        dump[static_cast<size_t>(wy) * ww + wx] = 255;
        (got == want ? wrong_light : wrong_texel) += 1;
        if (wrong_texel + wrong_light < 6)
          first += " (" + std::to_string(wx) + "," + std::to_string(wy) + ") hue " + std::to_string(got) + " want " +
                   std::to_string(want) + " luminance " + std::to_string(seen) + " level " +
                   std::to_string(centre.light / 1024) + " (kind " + std::to_string(centre.kind) + ", texel " +
                   std::to_string(centre.column) + "," + std::to_string(centre.row) + ");";
      }
    if (const char* dir = std::getenv("VELMOR_ORACLE_DUMP")) {
      std::ofstream out(std::string(dir) + "/gl_" + what + ".ppm", std::ios::binary);
      out << "P6\n" << ww << " " << wh << "\n255\n";
      out.write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size()));
      std::ofstream bad(std::string(dir) + "/gl_" + what + "_wrong.pgm", std::ios::binary);
      bad << "P5\n" << ww << " " << wh << "\n255\n";
      bad.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    }
    RecordProperty(std::string(what) + "_checked", checked);
    EXPECT_GT(checked, pic[2] * pic[3] / 8) << what << ": too few pixels to tell";
    EXPECT_EQ(wrong_texel, 0) << what << ": " << checked << " checked:" << first;
    EXPECT_EQ(wrong_light, 0) << what << ": " << checked << " checked:" << first;
  }

  Palette palette_{};
  bool video_ = false;
};

// From every camera of the software renderer's texel checks: walls faced
// squarely and askew, slopes above and below the eye, a slope's side wall
// faced squarely and one degree off, pictures at several distances, the
// grille's step and lintel.
TEST_F(TexelGl, EveryCameraShowsTheModelsTexels) {
  for (const Camera& c : {kTexelWallSquare, kTexelWall30, kTexelRampUp, kTexelSlopeDown, kTexelRampSide,
                          kTexelRampSide1Deg, kTexelOnRamp, kTexelThings, kTexelGrilleLow, kTexelGrilleHigh})
    expect_texels(c);
}

}  // namespace
