// The drawn picture against a plain ray caster: every wall, floor, ceiling,
// sky, thing and ATTACH picture of the hand-built level gets a texture of one
// colour of its own, the view is drawn unlit, and each pixel must show the
// colour of what the ray through it meets first. Pixels on an edge of the ray
// caster's picture may differ; of the others, 99 in 100 must agree.
#include <deque>

#include "render_sw/draw.h"
#include "render_sw/palette.h"
#include "render_sw/tests/game/solid_colours.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

constexpr uint8_t kVoid = 1;   // rows nothing closes
constexpr uint8_t kSky = 250;

class Oracle : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
    paint_level();
  }

  // A texture of one bitmap (or one per side) filled with one colour each.
  struct Painted {
    std::vector<uint8_t> pixels;
    Bitmap bitmap{};
  };
  Bitmap* solid_bitmap(uint8_t colour, int w, int h) {
    Painted& p = painted_.emplace_back();
    p.pixels.assign(static_cast<size_t>(w) * h, colour);
    p.bitmap.width = w;
    p.bitmap.height = h;
    p.bitmap.pixels = p.pixels.data();
    return &p.bitmap;
  }
  Texture* solid_texture(std::vector<Bitmap*> frames, int sides = 1, uint32_t flags = 0) {
    Texture& t = textures_.emplace_back();
    obj_texture_init(&t);
    frames_.emplace_back(frames.size());
    std::vector<TextureFrame>& table = frames_.back();
    for (size_t i = 0; i < frames.size(); ++i) table[i] = TextureFrame{1, frames[i], 0, 0};
    t.frames = table.data();
    t.sides = sides;
    t.cycles = static_cast<int32_t>(frames.size()) / sides;
    t.flags = flags;
    return &t;
  }
  Texture* colour_texture(uint8_t colour, int w = 64, int h = 64, uint32_t flags = 0) {
    return solid_texture({solid_bitmap(colour, w, h)}, 1, flags);
  }

  // Every surface its own colour: floors 2 + 2k and ceilings 3 + 2k by region
  // index, walls from 40 by number, the things from 160, the sky 250.
  void paint_level() {
    for (Region* r = world_regions; r; r = r->next) {
      obj_region_set_floor_texture(r, colour_texture(static_cast<uint8_t>(2 + 2 * r->index)), 0);
      if (r->flags & REGION_CEIL_SKY) obj_region_set_ceil_texture(r, sky_texture(), 0);
      else obj_region_set_ceil_texture(r, colour_texture(static_cast<uint8_t>(3 + 2 * r->index)), 0);
    }
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING)) obj_set_texture(o, colour_texture(static_cast<uint8_t>(40 + o->number % 100)), 0);
    // The grille keeps its height of two units: 32 rows at SCALE 16.
    obj_set_texture(fence, colour_texture(static_cast<uint8_t>(40 + fence->number % 100), 64, 32), 0);
    obj_set_texture(post, colour_texture(160, 32, 48), 0);
    obj_set_texture(actor, colour_texture(161, 16, 64), 0);
  }
  Texture* sky_texture() { return colour_texture(kSky, 128, 32, TEX_SKY); }

  // The drawn view of a camera in map units (angle in 1/1024 radian).
  std::vector<uint8_t> draw(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r, int w = 320, int h = 200) {
    if (sw_screen_width != w) open_screen(w, h);
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = w * U;
    *input_skill_screen_hgt = h * U;
    place_player(x, y, z, angle, r);
    sw_render_frame();
    sw_end_views();
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + static_cast<size_t>(w) * h);
  }

  std::vector<uint8_t> expected(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r, int w = 320, int h = 200) {
    // The level's one lifted floor, the ramp L, rises from 0 at y 10 to 1 at
    // y 14.
    RayHeight level = [this](const Region* g, bool ceiling, double px, double py) {
      double h = ray_flat_height(g, ceiling, px, py);
      if (g == l && !ceiling) h += (py - 10) / 4;
      return h;
    };
    RayCaster rc;
    ray_caster_init(rc, ray_view_of(x, y, ray_eye(z, r, x, y, level), angle, r, w, h), level);
    return ray_solid_picture(rc, kVoid, kSky);
  }

  // Share of the expected picture's inner pixels that the drawn view shows alike.
  static double agreement(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& want, int w, int h,
                          std::string* why = nullptr) {
    return ray_agreement(drawn, want, ray_inner_pixels(want, w, h), why);
  }

  // Draws the camera and checks it against the ray caster.
  void expect_agrees(const char* what, Fixed x, Fixed y, Fixed z, Fixed angle, Region* r, int w = 320, int h = 200) {
    std::vector<uint8_t> drawn = draw(x, y, z, angle, r, w, h);
    std::vector<uint8_t> want = expected(x, y, z, angle, r, w, h);
    std::string why;
    double share = agreement(drawn, want, w, h, &why);
    ray_dump_pictures(what, drawn, want, w, h);
    EXPECT_GE(share, 0.99) << what << ":" << why;
  }

  std::deque<Painted> painted_;
  std::deque<Texture> textures_;
  std::deque<std::vector<TextureFrame>> frames_;
};

// The actor stands in front of the solid part of room A's east wall, which
// starts to its right; the statue in front of the opening.
TEST_F(Oracle, ThingsInFrontOfAWallThatStartsToTheirRight) {
  expect_agrees("room", 2 * U, 8 * U, 3 * U, 0, a);
  expect_agrees("room_turned", 2 * U, 9 * U, 3 * U, 150, a);
}

// The actor walks across the view in front of the east wall.
TEST_F(Oracle, AnActorMovingAcrossTheView) {
  for (int step = 0; step <= 6; ++step) {
    actor->vertex1->y = (2 + 2 * step) * U;
    std::string what = "actor_" + std::to_string(step);
    expect_agrees(what.c_str(), 2 * U, 8 * U, 3 * U, 0, a);
  }
}

// Room B lies one unit higher behind a TRANSPARENT wall, under a lower
// ceiling: the step and the lintel show, room A keeps its own floor and
// ceiling in front of them.
TEST_F(Oracle, ATransparentWallBetweenRoomsWithDifferentFloors) {
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->region == a && o->left == b) o->flags |= OBJ_TRANSPARENT;
  post->vertex1->y = 12 * U;  // out of the way
  expect_agrees("transparent", 5 * U, 8 * U, 2 * U, 0, a);
  expect_agrees("transparent_far", 6 * U, 7 * U, 3 * U, 80, a);
}

// The grille as a FENCE: standing on the floor, raised half a unit (a
// negative POSITION) and sunk half a unit into it (a positive one).
TEST_F(Oracle, AFence) {
  fence->flags |= OBJ_TRANSPARENT;
  expect_agrees("fence", 6 * U, 600, 3 * U, 1608, a);
  fence->position = -U / 2;
  expect_agrees("fence_raised", 5 * U, 600, 3 * U, 1500, a);
  fence->position = U / 2;
  expect_agrees("fence_sunk", 5 * U, 600, 3 * U, 1500, a);
}

TEST_F(Oracle, ALiftedFloor) {
  expect_agrees("ramp", 6 * U, 4 * U, 3 * U, 1608, a);
  expect_agrees("ramp_side", 2 * U, 9 * U, 2 * U, 600, a);
}

// The bridge in room B: its deck's top and underside, seen from above and
// from below the deck.
TEST_F(Oracle, AStackedRegion) {
  expect_agrees("bridge", 20 * U, 8 * U, 3 * U, 0, b);
  expect_agrees("under_bridge", 19 * U, 7 * U, 3 * U / 2, 200, b);
}

// Room B's floor open to the sky, seen through the opening.
TEST_F(Oracle, ASkyFloor) {
  obj_region_set_floor_texture(b, sky_texture(), 0);
  ASSERT_TRUE(b->flags & REGION_FLOOR_SKY);
  expect_agrees("sky_floor", 13 * U, 8 * U, 2 * U, 0, a);
}

// Room A's west wall shows the sky in its place, the columns of the sky
// chosen by the view's angle as for a sky ceiling, not the wall's own.
TEST_F(Oracle, ASkyWall) {
  WorldObject* west = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1->x == 0 && o->vertex2->x == 0) west = o;
  ASSERT_NE(west, nullptr);
  obj_set_texture(west, sky_texture(), 0);
  expect_agrees("sky_wall", 12 * U, 8 * U, 3 * U, 3216, a);
  // Eight sides, an eighth of a turn each; the view's columns run from its
  // angle (right edge) to its angle plus PLAYER_ARC (left edge): looking west
  // the left of the view lies in the sixth side, its right in the fifth.
  std::vector<Bitmap*> sides;
  for (int i = 0; i < 8; ++i) sides.push_back(solid_bitmap(static_cast<uint8_t>(240 + i), 64, 32));
  obj_set_texture(west, solid_texture(sides, 8, TEX_SKY), 0);
  std::vector<uint8_t> plane = draw(12 * U, 8 * U, 3 * U, 3216, a);
  EXPECT_EQ(plane[100 * 320 + 40], 245);
  EXPECT_EQ(plane[100 * 320 + 280], 244);
}

// A sky of four sides lies round the view once a full turn: looking up
// while turning, the top of the view shows each side for a quarter of the
// turn, in order.
TEST_F(Oracle, ASkyOfSeveralSidesGoesRoundOnce) {
  // A wide court of its own, far from the rest of the level, open to the sky.
  Region* court = region("court", 0, 4 * U, REGION_CEIL_SKY);
  room({vertex(100 * U, 0), vertex(140 * U, 0), vertex(140 * U, 40 * U), vertex(100 * U, 40 * U)}, court);
  level_link_world();
  std::vector<Bitmap*> sides;
  for (int i = 0; i < 4; ++i) sides.push_back(solid_bitmap(static_cast<uint8_t>(240 + i), 64, 32));
  obj_region_set_ceil_texture(court, solid_texture(sides, 4, TEX_SKY), 0);
  *input_skill_player_tilt = -400;  // the horizon near the bottom of the view
  std::vector<uint8_t> seen;
  for (int step = 0; step < 64; ++step)
    seen.push_back(draw(120 * U, 20 * U, 2 * U, step * 6433 / 64, court)[5 * 320 + 160]);
  int counts[4] = {}, changes = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_GE(seen[i], 240) << "step " << i << " shows no sky";
    ASSERT_LE(seen[i], 243) << "step " << i << " shows no sky";
    ++counts[seen[i] - 240];
    uint8_t next = seen[(i + 1) % seen.size()];
    if (next != seen[i]) {
      ++changes;
      EXPECT_EQ(next - 240, (seen[i] - 240 + 1) % 4) << "step " << i << ": the sides follow each other";
    }
  }
  EXPECT_EQ(changes, 4);
  for (int n : counts) EXPECT_NEAR(n, 16, 1);
}

// SKY_OFFS_Y lowers the sky: its rows stand that many rows lower in the view.
TEST_F(Oracle, SkyOffsetLowersTheSky) {
  Region* court = region("court", 0, 4 * U, REGION_CEIL_SKY);
  room({vertex(100 * U, 0), vertex(140 * U, 0), vertex(140 * U, 40 * U), vertex(100 * U, 40 * U)}, court);
  level_link_world();
  Painted& p = painted_.emplace_back();
  p.pixels.resize(64 * 64);
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) p.pixels[x * 64 + y] = static_cast<uint8_t>(200 + y / 2);
  p.bitmap.width = p.bitmap.height = 64;
  p.bitmap.pixels = p.pixels.data();
  obj_region_set_ceil_texture(court, solid_texture({&p.bitmap}, 1, TEX_SKY), 0);
  *input_skill_player_tilt = -300;
  std::vector<uint8_t> level = draw(120 * U, 20 * U, 2 * U, 600, court);
  *vm_skill_sky_offs_y = 12 * U;
  std::vector<uint8_t> lowered = draw(120 * U, 20 * U, 2 * U, 600, court);
  auto sky = [](uint8_t c) { return c >= 200 && c < 232; };
  int sky_end = 1;  // the court's wall below the sky
  while (sky_end < 200 && sky(level[sky_end * 320 + 160])) ++sky_end;
  ASSERT_GT(sky_end, 60);
  for (int y = 1; y + 12 < sky_end; ++y) EXPECT_EQ(lowered[(y + 12) * 320 + 160], level[y * 320 + 160]) << "row " << y;
}

// The statue carries a picture of its own a little in front of it, narrower
// and lower; a FLOOR picture lies centred on the floor under it.
TEST_F(Oracle, ADecalOnAThing) {
  post->attach = colour_texture(170, 16, 16);
  expect_agrees("decal", 2 * U, 8 * U, 3 * U, 0, a);
  post->attach = colour_texture(171, 48, 16, TEX_FLOOR);
  expect_agrees("decal_floor", 2 * U, 8 * U, 3 * U, 0, a);
}

// A statue of eight sides with a decal of eight sides: the decal shows the
// side the statue shows.
TEST_F(Oracle, ADecalFollowsTheThingsSide) {
  std::vector<Bitmap*> sides, decals;
  for (int i = 0; i < 8; ++i) {
    sides.push_back(solid_bitmap(static_cast<uint8_t>(180 + i), 32, 48));
    decals.push_back(solid_bitmap(static_cast<uint8_t>(190 + i), 16, 16));
  }
  post->flags |= OBJ_VISIBLE;
  obj_set_texture(post, solid_texture(sides, 8), 0);
  post->attach = solid_texture(decals, 8);
  struct Camera {
    Fixed x, y, angle;
  };
  for (Camera c : {Camera{2 * U, 8 * U, 0}, Camera{10 * U, 2 * U, 1608}, Camera{14 * U, 13 * U, 3900}}) {
    *vm_skill_player_x = c.x;
    *vm_skill_player_y = c.y;
    obj_select_side_frame(post);
    expect_agrees("decal_sides", c.x, c.y, 3 * U, c.angle, a);
  }
}

// A wall's texture runs from its second vertex (texel column OFFSET_X) to
// its first (SIZE_X + OFFSET_X), the other way round when its frame is
// mirrored. Room A's west wall runs from (0, 16) to (0, 0): seen from the
// room, its second vertex lies on the left.
TEST_F(Oracle, AWallsTextureRunsFromItsSecondVertexToItsFirst) {
  WorldObject* west = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1->x == 0 && o->vertex2->x == 0) west = o;
  ASSERT_TRUE(west && west->vertex2->y == 0);
  // Four bands of 16 texel columns; SCALE 4 lays the 64 columns once along
  // the 16 units of the wall.
  Painted& p = painted_.emplace_back();
  p.pixels.resize(64 * 64);
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) p.pixels[x * 64 + y] = static_cast<uint8_t>(220 + x / 16);
  p.bitmap.width = p.bitmap.height = 64;
  p.bitmap.pixels = p.pixels.data();
  Texture* bands = solid_texture({&p.bitmap});
  bands->scale_x = bands->scale_y = 4 * U;
  // The view columns of the four bands' middles (2, 6, 10 and 14 units from
  // the wall's second vertex), seen from 14 units away, above the statue.
  auto bands_seen = [&] {
    std::vector<uint8_t> plane = draw(14 * U, 8 * U, 3 * U, 3216, a);
    std::vector<int> seen;
    for (int column : {34, 117, 201, 284}) seen.push_back(plane[30 * 320 + column] - 220);
    return seen;
  };
  obj_set_texture(west, bands, 0);
  EXPECT_EQ(bands_seen(), (std::vector<int>{0, 1, 2, 3}));
  west->offset_x = 16 * U;  // sixteen texel columns on
  EXPECT_EQ(bands_seen(), (std::vector<int>{1, 2, 3, 0}));
  west->offset_x = 0;
  bands->frames[0].delay |= FRAME_MIRROR;
  obj_set_texture(west, bands, 0);
  ASSERT_TRUE(west->state1 & OBJ_S1_MIRRORED);
  EXPECT_EQ(bands_seen(), (std::vector<int>{3, 2, 1, 0}));
}

// The check catches a renderer that draws what lies behind over what lies in
// front: the same lists drawn from the nearest entry to the farthest.
TEST_F(Oracle, ReversedDrawingOrderIsCaught) {
  std::vector<uint8_t> right = draw(2 * U, 8 * U, 3 * U, 0, a);
  std::vector<uint8_t> want = expected(2 * U, 8 * U, 3 * U, 0, a);
  ASSERT_GE(agreement(right, want, 320, 200), 0.99);
  std::vector<WallEntry*> order;
  for (WallEntry* e = sw_draw_first; e; e = e->nearer) order.push_back(e);
  ASSERT_GT(order.size(), 2u);
  std::reverse(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->farther = i ? order[i - 1] : nullptr;
    order[i]->nearer = i + 1 < order.size() ? order[i + 1] : nullptr;
  }
  sw_draw_first = order.front();
  // The same lists drawn again, by the drawing steps of a view alone.
  sw_draw_flats();
  sw_draw_segments();
  sw_clear_top_row();
  std::vector<uint8_t> wrong(plat_plane_pixels(), plat_plane_pixels() + 320 * 200);
  EXPECT_LT(agreement(wrong, want, 320, 200), 0.99);
}

}  // namespace
