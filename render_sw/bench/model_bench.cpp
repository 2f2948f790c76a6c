// Drawing a 2,000-triangle model over a 640 x 480 view: transform, back faces,
// depth sort and column fill of a sphere close to the eye.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/model.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/model_writer.h"
#include "render_sw/tests/game/sw_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/texture.h"

namespace {

// A sphere of 20 rings of 50 segments: 2,000 triangles over 1,071 vertices.
MdlModel sphere() {
  MdlModel m;
  // Packed coordinates run from 8 to 248, so this scale makes the sphere 240 / 32 = 7.5 across.
  m.scale[0] = m.scale[1] = m.scale[2] = 1.0f / 32;
  m.skin_w = m.skin_h = 64;
  MdlBytes skin(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) skin[size_t(i)] = uint8_t(16 + (i * 7) % 200);
  m.skins.push_back({{skin}});
  constexpr int rings = 20, segments = 50;
  MdlPose pose;
  // Both bounds are inclusive, giving 21 * 51 = 1,071 vertices. The last segment repeats the
  // position of the first so that the skin can end at column 63 there instead of jumping back to
  // 0.
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      double a = M_PI * r / rings, b = 2 * M_PI * s / segments;
      pose.verts.push_back({uint8_t(128 + 120 * std::sin(a) * std::cos(b)), uint8_t(128 + 120 * std::sin(a) * std::sin(b)),
                            uint8_t(128 + 120 * std::cos(a)), 0});
      m.skin_verts.push_back({0, s * 63 / segments, r * 63 / rings});
    }
  // A ring holds 51 vertices, so at(1, 0) is 51.
  auto at = [](int r, int s) { return r * (segments + 1) + s; };
  auto add = [&](int i0, int i1, int i2) {
    // The winding whose face normal points outward.
    const MdlPacked &p0 = pose.verts[size_t(i0)], &p1 = pose.verts[size_t(i1)], &p2 = pose.verts[size_t(i2)];
    // Takes the cross product of the edges p1 to p2 and p0 to p1, then its dot product with the
    // direction from the centre (128, 128, 128) to p0.
    long ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
    long bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
    long nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    long out = nx * (p0[0] - 128) + ny * (p0[1] - 128) + nz * (p0[2] - 128);
    // Swapping two corners flips the normal. At r = 0 the second triangle of each quad has two
    // equal corners, so out is 0 and the order stays.
    if (out < 0) std::swap(i1, i2);
    m.triangles.push_back({1, i0, i1, i2});
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      add(at(r, s), at(r + 1, s), at(r + 1, s + 1));
      add(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    }
  m.frames.push_back({{pose}});
  return m;
}

void BM_DrawModel640(benchmark::State& state) {
  // The last argument 0 keeps a driver already set in the environment. This has to come before the
  // video starts.
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (plat_video_init() != 1) {
    state.SkipWithError("no video");
    return;
  }
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  if (vm_register_predefined_skills() != 0) {
    state.SkipWithError("no skills");
    return;
  }
  world_has_map = 1;
  static SwLevel level;
  level.build_level();
  static Model model{};
  MdlBytes bytes = sphere().bytes();
  if (!model_parse_file(bytes.data(), bytes.size(), &model) || model_build_frames(&model) < 1) {
    state.SkipWithError("model refused");
    return;
  }
  // The texture points to the frame and the model, and static storage keeps those pointers valid
  // after the function returns.
  static TextureFrame frame{};
  static Texture texture;
  obj_texture_init(&texture);
  texture.scale_x = texture.scale_y = 1024;
  texture.flags |= TEX_MULTI | TEX_MODEL;
  texture.frames = &frame;
  texture.title_model = &model;
  obj_set_texture(level.post, &texture, 0);
  qsc_screen_width = 640;
  qsc_screen_height = 480;
  if (!sw_init(640, 480)) {
    state.SkipWithError("no view");
    return;
  }
  *vm_skill_player_x = 2 * U;
  *vm_skill_player_y = 8 * U + 4 * U;
  *vm_skill_player_z = 3 * U;
  world_player_region = level.a;
  world_update_floor_ceil(level.a);
  // One whole frame is drawn untimed, and its views stay open until after the loop, so model_draw
  // runs within them.
  sw_render_frame();
  model_col_first = 0;
  model_col_last = 639;
  // Replaces the limits the frame left with the full 480 rows in each of the 640 columns.
  for (int c = 0; c < 640; ++c) {
    model_clip_top[c] = 0;
    model_clip_bottom[c] = 479;
  }
  for (auto _ : state) {
    model_draw(level.post);
    benchmark::ClobberMemory();
  }
  // Counts the triangles submitted, including those facing away.
  state.SetItemsProcessed(state.iterations() * 2000);
  sw_end_views();
  model_free_parts(&model);
}
BENCHMARK(BM_DrawModel640)->Unit(benchmark::kMicrosecond);

}  // namespace
