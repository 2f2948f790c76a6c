// The drawn picture against the ray caster, texel by texel: the texel level's
// surfaces are seen magnified (a texel larger than a pixel), and each pixel
// must show the shade-table colour of the texel the ray through it meets, at
// the light level that ray's depth gives. Where the model's texel, level or
// surface changes within half a pixel of the pixel's sample point, any of
// those colours will do; elsewhere the colour must be exact.
#include <algorithm>
#include <bitset>
#include <fstream>

#include "render_sw/model.h"
#include "render_sw/pick.h"
#include "render_sw/tests/game/model_writer.h"
#include "render_sw/tests/game/ray_caster.h"
#include "render_sw/tests/game/sw_world.h"
#include "render_sw/tests/game/texel_level.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"

namespace {

constexpr int kW = 320, kH = 200;

// The palette index a texel shows at a light, as the drawers shade it: a
// wall or thing by whole levels (16 and darker filled with colour 1, or level
// 15 for a thing), a floor or ceiling by its light (16 levels and darker
// filled, 0 unlit); never brighter than the texture's ALBEDO allows.
uint8_t shaded_colour(const RaySeen& s) {
  if (s.kind == RaySeen::NOTHING) return 1;  // rows nothing closes
  if (s.column < 0 || !s.bitmap) return 0;
  uint8_t texel = s.bitmap->pixels[static_cast<size_t>(s.column) * s.bitmap->height + s.row];
  // Between the bars of a TRANSPARENT wall's step or lintel lies the inside
  // of the floor or ceiling behind it: nothing is seen there.
  if (texel == 0 && s.kind == RaySeen::WALL && (s.object->flags & OBJ_TRANSPARENT)) return 1;
  if (!s.lit) return texel;
  bool flat = s.kind == RaySeen::FLOOR || s.kind == RaySeen::CEILING;
  const Texture* t = flat ? (s.kind == RaySeen::CEILING ? s.region->ceil_tex : s.region->floor_tex)
                          : (s.kind == RaySeen::THING ? s.object->texture : s.object->texture);
  int64_t light = static_cast<int64_t>(std::floor(s.light));
  if (flat) {
    light = std::max<int64_t>(light, std::max<int64_t>(-int64_t{t->albedo} * 16, -16384));
    if (light >= 16384) return 1;
    if (light == 0) return texel;
  }
  int64_t level = light >> 10;
  if (!flat) {
    level = std::max<int64_t>(level, -std::min<int64_t>(t->albedo >> 6, 16));
    if (level >= 16) {
      if (s.kind != RaySeen::THING) return 1;
      level = 15;
    }
    if (level == 0) return texel;
  }
  return pal_shade_centre[level * 256 + texel];
}

class TexelOracle : public SwWorld, public TexelLevel {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build();
    dress();
    start();
  }
  // The screen, the palette and the light, once the level is built.
  void start() {
    TexelLevel::fill_palette(&palette_);
    qsc_dither = 0;
    open_screen(kW, kH);
    pal_activate(&palette_);
    light_up();
  }
  void TearDown() override {
    pal_forget_palettes();
    qsc_dither = 1;
    *vm_skill_motion_blur = 0;
    *vm_skill_buffer_mode = 0;
    SwWorld::TearDown();
  }

  // The view drawn from a camera in map units (angle in 1/1024 radian).
  std::vector<uint8_t> draw(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    place_player(x, y, z, angle, r);
    return frame();
  }
  // The view drawn from where the player stands.
  std::vector<uint8_t> frame() {
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = kW * U;
    *input_skill_screen_hgt = kH * U;
    sw_render_frame();
    sw_end_views();
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + static_cast<size_t>(kW) * kH);
  }

  // What the model sees at every half pixel of the view from a camera at
  // height z.
  RayGrid model(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    RayHeight level = [this](const Region* g, bool ceiling, double px, double py) {
      return height(g, ceiling, px, py);
    };
    ray_caster_init(rc_, ray_view_of(x, y, ray_eye(z, r, x, y, level), angle, r, kW, kH), level);
    return ray_grid(rc_);
  }

  static bool same_surface(const RaySeen& a, const RaySeen& b) {
    return a.kind == b.kind && a.object == b.object && a.region == b.region && a.bitmap == b.bitmap;
  }
  // Two samples of one surface whose texels lie more than one apart: the
  // picture is minified there, and nine samples cannot tell its texels.
  static bool texels_skipped(const RaySeen& a, const RaySeen& b) {
    if (!same_surface(a, b) || a.column < 0 || b.column < 0) return false;
    auto apart = [](int p, int q, int size) {
      int d = std::abs(p - q) % size;
      return std::min(d, size - d) > 1;
    };
    return apart(a.column, b.column, a.bitmap->width) || apart(a.row, b.row, a.bitmap->height);
  }

  // The colours pixel (c, r) may show: for each surface its nine samples
  // meet, every texel whose column and row that surface shows at some
  // sample, at every light between the least and the most it has there, and
  // a 64th of a level either side (where the renderer's fixed-point light
  // may round across a level). On an edge each surface is carried on to all
  // nine samples, as the drawers carry a surface's texture to the pixel's
  // sample point.
  std::bitset<256> allowed_colours(const RaySeen* window[9], int c, int r) const {
    std::vector<const RaySeen*> surfaces;
    for (int k = 0; k < 9; ++k) {
      bool known = false;
      for (const RaySeen* s : surfaces) known = known || same_surface(*s, *window[k]);
      if (!known) surfaces.push_back(window[k]);
    }
    std::bitset<256> allowed;
    for (const RaySeen* surface : surfaces) {
      std::vector<RaySeen> seen;
      for (int k = 0; k < 9; ++k) {
        if (same_surface(*window[k], *surface)) seen.push_back(*window[k]);
        else if (surfaces.size() > 1)
          seen.push_back(ray_continue(rc_, *surface, c + (k % 3 - 1) * 0.5, r + (k / 3 - 1) * 0.5, true));
      }
      std::vector<int> columns, rows;
      double low = INFINITY, high = -INFINITY;
      for (const RaySeen& s : seen) {
        if (s.column < 0 && s.kind != RaySeen::NOTHING) continue;
        if (std::find(columns.begin(), columns.end(), s.column) == columns.end()) columns.push_back(s.column);
        if (std::find(rows.begin(), rows.end(), s.row) == rows.end()) rows.push_back(s.row);
        low = std::min(low, s.light - 16);
        high = std::max(high, s.light + 16);
      }
      if (columns.empty()) continue;
      // One light in each level the range touches, and its ends.
      std::vector<double> lights = {low, high};
      for (double l = std::floor(low / 1024) * 1024 + 1024; l < high; l += 1024) lights.push_back(l);
      for (int column : columns)
        for (int row : rows)
          for (double light : lights) {
            RaySeen t = *surface;
            t.column = column;
            t.row = row;
            t.light = light;
            t.lit = true;
            allowed.set(shaded_colour(t));
          }
    }
    return allowed;
  }

  // Pixels the drawn view gets wrong, among those where the picture is
  // magnified. `sure` counts the checked pixels that allow one colour only.
  struct Misses {
    int count = 0, sure = 0;
    std::string first;
  };
  // How the view's columns were drawn: each from its own ray, or at half
  // resolution, where the even columns are drawn and each odd one copies the
  // column on its left or, with a blend table, is the blend of its two
  // neighbours (the last column, without a right neighbour, copies).
  enum class Columns { kFull, kHalfCopied, kHalfBlended };

  // The palette colour nearest to the mean of two colours, by the sum of
  // the components' distances (the first of equals).
  uint8_t blend_of(uint8_t a, uint8_t b) const {
    const uint8_t* p = palette_.rgb;
    int mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = (p[3 * a + k] + p[3 * b + k]) / 2;
    int best = 0, best_distance = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d += std::abs(p[3 * i + k] - mean[k]);
      if (d < best_distance) best = i, best_distance = d;
    }
    return uint8_t(best);
  }

  Misses compare(const char* what, const std::vector<uint8_t>& drawn, const RayGrid& grid,
                 Columns columns = Columns::kFull) {
    Misses m;
    std::vector<uint8_t> wrong(drawn.size(), 0);
    auto sample = [&](int i, int j) -> const RaySeen& { return grid.at(i, j); };
    // The colours pixel (c, r) may show when drawn from its own ray; nothing
    // when its picture is minified there.
    auto own = [&](int c, int r, bool* minified) {
      const RaySeen& centre = sample(2 * c + 1, 2 * r + 1);
      const RaySeen* window[9];
      *minified = false;
      for (int k = 0; k < 9; ++k) {
        window[k] = &sample(2 * c + k % 3, 2 * r + k / 3);
        *minified = *minified || texels_skipped(*window[k], centre);
      }
      return *minified ? std::bitset<256>{} : allowed_colours(window, c, r);
    };
    for (int r = 1; r < kH; ++r)  // the renderer clears the top row
      for (int c = 0; c < kW; ++c) {
        const RaySeen& centre = sample(2 * c + 1, 2 * r + 1);
        bool minified = false;
        std::bitset<256> allowed;
        if (columns == Columns::kFull || c % 2 == 0) {
          allowed = own(c, r, &minified);
        } else if (columns == Columns::kHalfCopied || c + 1 == kW) {
          allowed = own(c - 1, r, &minified);
        } else {
          bool right_minified = false;
          std::bitset<256> left = own(c - 1, r, &minified), right = own(c + 1, r, &right_minified);
          minified = minified || right_minified;
          for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256 && left.test(a); ++b)
              if (right.test(b)) allowed.set(blend_of(uint8_t(b), uint8_t(a)));
        }
        if (minified) {
          wrong[static_cast<size_t>(r) * kW + c] = 64;
          continue;
        }
        m.sure += allowed.count() == 1;
        uint8_t d = drawn[static_cast<size_t>(r) * kW + c];
        if (allowed.test(d)) continue;
        wrong[static_cast<size_t>(r) * kW + c] = 255;
        if (m.count++ < 8)
          m.first += " (" + std::to_string(c) + "," + std::to_string(r) + ") drew " + std::to_string(d) + " want " +
                     std::to_string(shaded_colour(centre)) + " (kind " + std::to_string(centre.kind) + ", texel " +
                     std::to_string(centre.column) + "," + std::to_string(centre.row) + ", level " +
                     std::to_string(centre.light / 1024) + ");";
      }
    if (const char* dir = std::getenv("VELMOR_ORACLE_DUMP")) {
      std::vector<uint8_t> want(drawn.size());
      for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) want[static_cast<size_t>(r) * kW + c] = shaded_colour(sample(2 * c + 1, 2 * r + 1));
      const std::pair<const char*, const std::vector<uint8_t>*> planes[] = {
          {"drawn", &drawn}, {"want", &want}, {"wrong", &wrong}};
      for (auto [name, plane] : planes) {
        std::ofstream out(std::string(dir) + "/texel_" + what + "_" + name + ".pgm", std::ios::binary);
        out << "P5\n" << kW << " " << kH << "\n255\n";
        out.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
      }
    }
    return m;
  }

  void expect_exact(const Camera& c, Columns columns = Columns::kFull) {
    const char* what = c.name;
    std::vector<uint8_t> drawn = draw(c.x, c.y, c.z, c.angle, this->*c.region);
    grid_ = model(c.x, c.y, c.z, c.angle, this->*c.region);
    Misses m = compare(what, drawn, grid_, columns);
    EXPECT_GT(m.sure, kW * kH / 4) << what << ": too little of the view is magnified to tell";
    EXPECT_EQ(m.count, 0) << what << ":" << m.first;
  }

  // After expect_exact: down every tenth column of the view, the pick
  // touches the floor, ceiling or wall the model sees wherever it sees one
  // surface all about the pixel.
  void expect_picks_as_seen() {
    int checked = 0, misses = 0;
    std::string first;
    for (int c = 0; c < kW; c += 10)
      for (int r = 1; r < kH; ++r) {
        const RaySeen& centre = grid_.at(2 * c + 1, 2 * r + 1);
        bool one = true;
        for (int k = 0; k < 9; ++k) one = one && same_surface(grid_.at(2 * c + k % 3, 2 * r + k / 3), centre);
        if (!one || (centre.kind != RaySeen::FLOOR && centre.kind != RaySeen::CEILING && centre.kind != RaySeen::WALL))
          continue;
        ++checked;
        WorldObject* hit = pick_world_at(c, r, 1000 * U);
        bool wall = centre.kind == RaySeen::WALL;
        if (wall ? hit == centre.object : hit == nullptr && pick_hit_region == centre.region) continue;
        if (misses++ < 8)
          first += " (" + std::to_string(c) + "," + std::to_string(r) + ")" + (wall ? " a wall" : " a flat");
      }
    EXPECT_GT(checked, kH);
    EXPECT_EQ(misses, 0) << first;
  }

  Palette palette_{};
  RayCaster rc_;
  RayGrid grid_;
};

// The hall's north wall at 8 units, faced squarely and at 30 degrees.
TEST_F(TexelOracle, AWallFacedSquarelyAndAtThirtyDegrees) {
  expect_exact(kTexelWallSquare);
  expect_exact(kTexelWall30);
}

// A paused start (MOVE_MODE 0): no player tick has written FLOOR_HGT and
// CEIL_HGT yet, and the first view keeps the eye just above the floor. Once a
// tick writes them, the next view from the same camera is seen from the eye
// the camera's region gives, though the camera itself never moved.
TEST_F(TexelOracle, TheEyeFollowsTheFloorAndCeilingOnceTheTickWritesThem) {
  for (const Camera* c : {&kTexelWallSquare, &kTexelOnRamp}) {
    SCOPED_TRACE(c->name);
    Region* r = this->*c->region;
    place_player(c->x, c->y, c->z, c->angle, r);
    *vm_skill_floor_hgt = *vm_skill_ceil_hgt = 0;
    frame();
    world_update_floor_ceil(r);
    Misses m = compare(c->name, frame(), model(c->x, c->y, c->z, c->angle, r));
    EXPECT_GT(m.sure, kW * kH / 4);
    EXPECT_EQ(m.count, 0) << m.first;
  }
}

}  // namespace

namespace {

// The ramp rising away from the eye (3.5 units up): where it lies above the
// eye it is seen above the horizon, from above. The sloped ceiling coming
// down toward the eye's height: where it lies below the eye it is seen below
// the horizon, from below.
TEST_F(TexelOracle, SlopesAboveAndBelowTheEye) {
  expect_exact(kTexelRampUp);
  expect_exact(kTexelSlopeDown);
}

// Floors and ceilings, flat and sloped, of pictures of other sides than the
// hall's 64: powers of two, the ramp's floor seen rising and the slope's
// ceiling coming down, and a side of 100 texels (at two a unit, so that it
// wraps round inside the hall) from both.
TEST_F(TexelOracle, FloorsAndCeilingsOfEverySide) {
  struct Case {
    int side;
    std::vector<const Camera*> cameras;
  };
  const Case cases[] = {{16, {&kTexelRampUp}}, {32, {&kTexelSlopeDown}}, {100, {&kTexelRampUp, &kTexelSlopeDown}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Texture* t = step_texture(c.side, (c.side == 100 ? 2 : 1) * U);
    for (Region* r = world_regions; r; r = r->next) {
      if (r->ceil_hgt <= r->floor_hgt) continue;
      obj_region_set_floor_texture(r, t, 0);
      obj_region_set_ceil_texture(r, t, 0);
    }
    for (const Camera* camera : c.cameras) expect_exact(*camera);
  }
}

// The ramp's west wall rising from 0 to 8, faced squarely and one degree off:
// its lower part is a wedge either way. From on the ramp, its floor seen
// across.
TEST_F(TexelOracle, ASlopesSideWall) {
  expect_exact(kTexelRampSide);
  expect_exact(kTexelRampSide1Deg);
  expect_exact(kTexelOnRamp);
}

// The pictures at 4, 8 and 16 units, each darker than the one before.
TEST_F(TexelOracle, PicturesAtSeveralDistances) {
  expect_exact(kTexelThings);
}

}  // namespace

namespace {

// The dais behind its grille, from below its floor (the eye at 3.5, its
// floor at 4) and from above it: between the bars of the step and the
// lintel nothing is seen, neither the dais's floor nor its ceiling; through
// the opening its back wall and, from above, its floor.
TEST_F(TexelOracle, AGrillesStepAndLintel) {
  expect_exact(kTexelGrilleLow);
  expect_exact(kTexelGrilleHigh);
}

}  // namespace

namespace {

// With MOTION_BLUR a moving camera is drawn at half horizontal resolution:
// the columns the scan skips copy their drawn neighbour, or, under a
// palette with BLUR (and BUFFER_MODE on), take the blend of both.
TEST_F(TexelOracle, MotionBlurWithAndWithoutABlendTable) {
  *vm_skill_motion_blur = 1024;
  Camera moved = kTexelWall30;
  draw(moved.x, moved.y, moved.z, moved.angle, hall);
  moved.y -= U / 2;
  expect_exact(moved, Columns::kHalfCopied);
  ASSERT_EQ(sw_half_res, 1);

  palette_.flags |= PAL_BLUR;
  pal_activate(&palette_);
  *vm_skill_buffer_mode = 1024;
  moved.y -= U / 2;
  expect_exact(moved, Columns::kHalfBlended);
  ASSERT_EQ(sw_half_res, 1);
}

// Scenes the hall has no room for, each a level of its own.
class TexelScene : public TexelOracle {
 protected:
  void SetUp() override { SwWorld::SetUp(); }
};

// Room B behind a CURTAIN grille: between the bars B's own floor and
// ceiling show (two texels a unit, two levels darker than A's), and
// nothing where B's floor and ceiling shut the grille off; the same through
// a plain TRANSPARENT grille, whose bars show only on its step and lintel.
// Room A's side walls carry an OFFSET_Y.
TEST_F(TexelScene, ACurtainGrilleLooksIntoTheRoomBehindIt) {
  build_grille_rooms(true);
  start();
  expect_exact(kTexelGrille);
  expect_exact(kTexelGrilleOblique);
}
TEST_F(TexelScene, AGrilleThatIsNoCurtainLooksIntoTheRoomBehindIt) {
  build_grille_rooms(false);
  start();
  expect_exact(kTexelGrille);
  expect_exact(kTexelGrilleOblique);
}

// A lift whose corners are not in one plane: its floor is the curved
// surface the vertex heights give, interpolated between its south and north
// walls, with its picture laid on the map below it.
TEST_F(TexelScene, ACurvedLiftsFloor) {
  build_curved_lift();
  start();
  expect_exact(kTexelCurvedLift);
}
// The same lift bringing its ceiling down, seen from below.
TEST_F(TexelScene, ACurvedLiftsCeiling) {
  build_curved_lift(true);
  start();
  expect_exact(kTexelCurvedCeiling);
}
// A floor raised along a ridge in its middle: from a low eye the ridge
// hides the floor's far side and the foot of the wall behind it; a ceiling
// brought down along one, seen from a high eye, hides the wall's top.
TEST_F(TexelScene, AHumpHidesWhatLiesBehindIt) {
  build_hump();
  start();
  expect_exact(kTexelHump);
  expect_picks_as_seen();
}
TEST_F(TexelScene, ACeilingsHumpHidesWhatLiesBehindIt) {
  build_hump(true);
  start();
  expect_exact(kTexelHumpCeiling);
  expect_picks_as_seen();
}

// A picture standing beyond the ridge is hidden where the ridge hides the
// floor behind it: its foot from a low eye, and under the ceiling's ridge
// its top from a high one; the rest of it shows.
TEST_F(TexelScene, AHumpHidesAPictureBeyondItsRidge) {
  build_hump(false, true);
  start();
  expect_exact(kTexelHump);
}
TEST_F(TexelScene, ACeilingsHumpHidesAPictureBeyondItsRidge) {
  build_hump(true, true);
  start();
  expect_exact(kTexelHumpCeiling);
}

// A model cube 2 units across standing beyond the ridge, 1.4 units above the
// eye at most, lies wholly below the sight line over the ridge (5.1 units
// high 11 units away, 6.2 high at the cube): nothing of it is drawn. On the
// near slope, in front of the ridge, it is.
TEST_F(TexelScene, AHumpHidesAModelBeyondItsRidge) {
  build_hump(false, true);
  start();
  Model model{};
  MdlModel cube = mdl_cube();
  MdlBytes bytes = cube.bytes();
  ASSERT_NE(model_parse_file(bytes.data(), bytes.size(), &model), nullptr);
  ASSERT_GT(model_build_frames(&model), 0);
  Texture texture{};
  obj_texture_init(&texture);
  texture.scale_x = texture.scale_y = 8 * U;
  texture.flags |= TEX_MULTI | TEX_MODEL;
  TextureFrame frame{};
  texture.frames = &frame;
  texture.title_model = &model;
  WorldObject* o = things.back();
  obj_set_texture(o, &texture, 0);
  ASSERT_EQ(o->size_y, 2 * U);
  // The pixels the model changes from the eye of kTexelHump.
  auto drawn_pixels = [&] {
    const Camera& c = kTexelHump;
    std::vector<uint8_t> with = draw(c.x, c.y, c.z, c.angle, this->*c.region);
    o->flags |= OBJ_INVISIBLE;
    std::vector<uint8_t> without = draw(c.x, c.y, c.z, c.angle, this->*c.region);
    o->flags &= ~OBJ_INVISIBLE;
    int changed = 0;
    for (size_t i = 0; i < with.size(); ++i) changed += with[i] != without[i];
    return changed;
  };
  EXPECT_EQ(drawn_pixels(), 0);
  o->vertex1->x = 8 * U;
  world_update_object_heights(o, 0);
  EXPECT_GT(drawn_pixels(), 200);
  model_free_parts(&model);
}

// A picture in front of a pillar's south face, next to the corner where
// the pillar's far east face begins, is seen whole; a picture behind a slab
// seen along its length is hidden by it.
TEST_F(TexelScene, PicturesBesideAPillarAndBehindASlab) {
  build_pillar_room();
  start();
  expect_exact(kTexelPillar);
}

}  // namespace
