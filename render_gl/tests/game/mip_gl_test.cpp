// Distant texels under -GL: a long hall whose floor is striped, every other
// row (or column) of its picture light and dark grey, looked along from one
// end. However far a band of the floor lies, it shows the picture's mean
// colour on the whole, and never spreads wider than the picture's own two
// colours do: the smaller sizes of a texture average its colours, where
// keeping one texel of each block would show one stripe's colour alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/gl.h"
#include "render_gl/tests/game/demo_run.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/texel_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

constexpr int kStripeW = 320, kStripeH = 200;
// The stripes' palette entries: greys of 6-bit level index / 4 (no colour
// ranges, so nothing is shaded).
constexpr uint8_t kStripeLight = 240, kStripeDark = 80;

class MipGl : public testing::Test, public TexelLevel {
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
    // The hall: 0..32 x 0..1024, floor 0, ceiling 8.
    hall = region("hall", 0, 8 * U);
    Region* outside = region("outside", 0, 0);
    room({vertex(0, 0), vertex(32 * U, 0), vertex(32 * U, 1024 * U), vertex(0, 1024 * U)}, hall, outside);
    level_link_world();
    dress_all();
    palette_ = Palette{};
    for (int i = 1; i < 256; ++i) palette_.rgb[3 * i] = palette_.rgb[3 * i + 1] = palette_.rgb[3 * i + 2] = uint8_t(i / 4);
    qsc_dither = 0;
    qsc_screen_width = kStripeW;
    qsc_screen_height = kStripeH;
    ASSERT_NE(sw_init(kStripeW, kStripeH), nullptr);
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

  // The hall's floor striped: texel (column, row) light where `across` of
  // them is odd, at 4 texels a unit.
  void stripe_floor(bool by_row) {
    Texture* t = line_texture(64, 64, 4 * U);
    Bitmap* b = t->frames[0].bitmap;
    for (int c = 0; c < 64; ++c)
      for (int r = 0; r < 64; ++r) b->pixels[c * 64 + r] = ((by_row ? r : c) & 1) ? kStripeLight : kStripeDark;
    obj_region_set_floor_texture(hall, t, 0);
  }

  // One frame from the hall's south end, 3 units up, looking north; the window read back.
  std::vector<uint8_t> frame(int* w, int* h) {
    *vm_skill_player_x = 16 * U;
    *vm_skill_player_y = 1 * U;
    *vm_skill_player_z = 3 * U;
    *input_skill_player_angle = 1608;  // a quarter turn, in 1/1024 radian
    world_player_region = hall;
    world_update_floor_ceil(hall);
    sw_render_frame();
    demo_world_pass();
    sw_end_views();
    plat_present();
    SDL_GetWindowSizeInPixels(plat_video().window, w, h);
    return demo_read_window(*w, *h);
  }

  Region* hall = nullptr;
  Palette palette_{};
  bool video_ = false;
};

double grey(uint8_t index) { return double(((index / 4) << 2) | ((index / 4) >> 4)); }

TEST_F(MipGl, DistantStripesShowThePicturesMeanColourAndNoWiderSpread) {
  const double mean = (grey(kStripeLight) + grey(kStripeDark)) / 2, spread = (grey(kStripeLight) - grey(kStripeDark)) / 2;
  for (bool by_row : {true, false}) {
    stripe_floor(by_row);
    int ww = 0, wh = 0;
    std::vector<uint8_t> window = frame(&ww, &wh);
    ASSERT_FALSE(window.empty());
    int pic[4];
    demo_letterbox(ww, wh, kStripeW, kStripeH, pic);
    // Bands of the floor by how far below the horizon (the picture's
    // middle) they lie, in plane rows: each twice as far off as the one
    // before, from 8 to 60 units away, with dozens of stripes in each.
    for (int below = 32; below >= 8; below /= 2) {
      SCOPED_TRACE(testing::Message() << (by_row ? "rows" : "columns") << " striped, " << below << " to "
                                      << 2 * below << " plane rows below the horizon");
      double sum = 0, squares = 0;
      int count = 0;
      for (int wy = pic[1]; wy < pic[1] + pic[3]; ++wy) {
        double py = (wy - pic[1] + 0.5) * kStripeH / pic[3] - kStripeH / 2.0;
        // Window rows run down from the top: the floor lies below the middle.
        if (py < below || py >= 2 * below) continue;
        for (int wx = pic[0] + pic[2] / 4; wx < pic[0] + 3 * pic[2] / 4; ++wx) {
          const uint8_t* p = &window[(static_cast<size_t>(wy) * ww + wx) * 3];
          double v = (p[0] + p[1] + p[2]) / 3.0;
          sum += v, squares += v * v, ++count;
        }
      }
      ASSERT_GT(count, 100);
      double seen = sum / count, seen_spread = std::sqrt(std::max(0.0, squares / count - seen * seen));
      EXPECT_NEAR(seen, mean, 0.15 * spread) << "spread " << seen_spread;
      EXPECT_LE(seen_spread, spread * 1.05 + 2) << "mean " << seen;
    }
  }
}

}  // namespace
