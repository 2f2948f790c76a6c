// The automap: the anti-aliased line worked out by hand, clipping that gives
// the pixels of the whole walk, the map of a small level in every mode, the
// OpenGL overlay hand-off, and script values that make no sense.
#include <climits>
#include <tuple>

#include "render_sw/automap.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/screen2d_fixture.h"
#include "script/base/skill_cells.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/tests/game/world_builder.h"

namespace {

struct Pixel {
  int x, y, offset;  // colour = base + offset
};

// The line walked over every step with each pixel clipped on its own: what
// the clipped walk must reproduce.
void reference_line(std::vector<uint8_t>& plane, int pitch, int w, int h, int64_t x1, int64_t y1, int64_t x2,
                    int64_t y2, int colour, int ramp, int shift, int threshold) {
  auto plot = [&](int64_t x, int64_t y, int64_t c) {
    if (x >= 0 && x < w && y >= 0 && y < h) plane[size_t(y * pitch + x)] = uint8_t(c);
  };
  if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
  int64_t dx = x2 - x1, dy = y2 - y1, dir = dx < 0 ? -1 : 1, adx = dx < 0 ? -dx : dx;
  plot(x1, y1, colour);
  plot(x2, y2, colour);
  bool y_major = dy > adx;
  int64_t major = y_major ? dy : adx, minor = y_major ? adx : dy;
  uint32_t step = uint32_t(((uint64_t(minor) << 16) / uint64_t(major)) << 16), acc = 0;
  int64_t x = x1, y = y1;
  for (int64_t k = 1; k < major; ++k) {
    uint32_t before = acc;
    acc += step;
    bool wrapped = acc < before;
    if (y_major) x += wrapped ? dir : 0, ++y;
    else y += wrapped ? 1 : 0, x += dir;
    int64_t weight = acc >> shift;
    if (weight <= threshold) plot(x, y, colour + weight);
    int64_t other = weight ^ (ramp - 1);
    if (other <= threshold) plot(y_major ? x + dir : x, y_major ? y : y + 1, colour + other);
  }
}

struct Recorded {
  int32_t x1, y1, x2, y2, colour, kind;
};
std::vector<Recorded> recorded_lines;
std::vector<std::tuple<int, int, int, int>> recorded_begins;
int overlay_answer = 1;

}  // namespace

class Automap : public Screen2D, public WorldBuilder {
 protected:
  void SetUp() override {
    Screen2D::SetUp();
    sw_screen_width = 320;
    sw_screen_height = 200;
    automap_wall_levels = 8;
    automap_border_levels = 1;
  }
  void TearDown() override {
    plat_set_gl_renderer(PlatRenderer{});
    Screen2D::TearDown();
    sw_screen_width = sw_screen_height = 0;
  }
  static void whole_plane_box() {
    automap_left = automap_top = 0;
    automap_right = plat_plane_width();
    automap_bottom = plat_plane_height();
  }
  static void skill(Fixed* cell, Fixed value) {
    ASSERT_NE(cell, nullptr);
    *cell = value;
  }

  // A hall of 16 x 12 units with rock beyond its east and west sides, a
  // diagonal wall inside, things of MAP_COLOR 0, 1 and 40, an actor, a way and
  // the player in the middle facing north. Walls differ in SEEN and CLIPPED.
  void build_map() {
    Region* hall = region("hall", 0, 8 * U);
    Region* rock = region("rock", 4 * U, 4 * U);
    Vertex* sw = vertex(0, 0);
    Vertex* se = vertex(16 * U, 0);
    Vertex* ne = vertex(16 * U, 12 * U);
    Vertex* nw = vertex(0, 12 * U);
    constexpr uint32_t both = OBJ_SEEN | OBJ_CLIPPED;
    wall(sw, se, hall, hall, both);
    wall(se, ne, hall, rock, OBJ_SEEN);
    wall(ne, nw, hall, hall);
    wall(nw, sw, hall, rock, both);
    wall(vertex(4 * U, 4 * U), vertex(12 * U, 9 * U), hall, hall, OBJ_SEEN);
    wall(vertex(2 * U, 1 * U), vertex(6 * U, 1 * U), hall, hall, both | OBJ_INVISIBLE);
    no_colour = thing(3 * U, 10 * U, hall, U, U, both);
    no_colour->map_color = 0;
    plain = thing(6 * U, 10 * U, hall, U, U, both);
    forty = thing(9 * U, 10 * U, hall, U, U, both);
    forty->map_color = 40;
    actor = thing(12 * U, 10 * U, hall, U, U, both | OBJ_ACTOR);
    auto* way = static_cast<Way*>(mem_alloc(sizeof(Way)));
    way->number = 1;
    way->point_count = 3;
    way->points = static_cast<WayPoint*>(mem_alloc(3 * sizeof(WayPoint)));
    way->points[0] = {2 * U, 2 * U};
    way->points[1] = {8 * U, 3 * U};
    way->points[2] = {14 * U, 2 * U};
    obj_insert_way(way);
    skill(vm_skill_map_minx, 0);
    skill(vm_skill_map_maxx, 16 * U);
    skill(vm_skill_map_miny, 0);
    skill(vm_skill_map_maxy, 12 * U);
    skill(vm_skill_color_ways, 50 * U);
    skill(vm_skill_player_x, 8 * U);
    skill(vm_skill_player_y, 6 * U);
    skill(input_skill_player_angle, 1608);
  }
  // The renderer's view of the player facing east: depth along x, side along y.
  static void view_from_player() {
    for (Vertex* v = world_vertices; v; v = v->next) {
      v->view_depth = v->x - 8 * U;
      v->view_side = v->y - 6 * U;
    }
  }
  // The pixel of map point (x, y) in the current transform.
  static uint8_t at_map(Fixed x, Fixed y) { return at(automap_screen_x(x) >> 10, automap_screen_y(y) >> 10); }

  WorldObject *no_colour = nullptr, *plain = nullptr, *forty = nullptr, *actor = nullptr;
};

TEST_F(Automap, ShortLinesWorkedOutByHand) {
  struct Case {
    int levels, x1, y1, x2, y2;
    std::vector<Pixel> pixels;
  };
  const std::vector<Case> cases = {
      // One level: a plain line.
      {1, 0, 0, 4, 1, {{0, 0, 0}, {4, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
      // Eight levels, threshold 5: the step is a quarter turn of the
      // accumulator, weights 2, 4, 6; weight 6 on the line is skipped.
      {8, 0, 0, 4, 1, {{0, 0, 0}, {4, 1, 0}, {1, 0, 2}, {1, 1, 5}, {2, 0, 4}, {2, 1, 3}, {3, 1, 1}}},
      // The same leftward.
      {8, 4, 0, 0, 1, {{4, 0, 0}, {0, 1, 0}, {3, 0, 2}, {3, 1, 5}, {2, 0, 4}, {2, 1, 3}, {1, 1, 1}}},
      // 32 levels, threshold 20: weights 8, 16, 24; complements 23, 15, 7.
      {32, 0, 0, 4, 1, {{0, 0, 0}, {4, 1, 0}, {1, 0, 8}, {2, 0, 16}, {2, 1, 15}, {3, 1, 7}}},
      // Given from its lower end, drawn from the upper one: steep, weights 2 and 5.
      {8, 5, 3, 4, 0, {{4, 0, 0}, {5, 3, 0}, {4, 1, 2}, {5, 1, 5}, {4, 2, 5}, {5, 2, 2}}},
      // Horizontal, vertical and diagonal lines are solid at any level count.
      {32, 2, 5, 5, 5, {{2, 5, 0}, {3, 5, 0}, {4, 5, 0}, {5, 5, 0}}},
      {8, 1, 4, 1, 1, {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}}},
      {8, 3, 0, 0, 3, {{3, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 3, 0}}},
      {8, 7, 7, 7, 7, {{7, 7, 0}}},
  };
  whole_plane_box();
  for (const Case& c : cases) {
    fill(0);
    automap_draw_line(c.x1 + 10, c.y1 + 10, c.x2 + 10, c.y2 + 10, 100, c.levels);
    std::vector<uint8_t> expected(plane().size(), 0);
    for (const Pixel& p : c.pixels) expected[size_t((p.y + 10) * plat_plane_pitch() + p.x + 10)] = uint8_t(100 + p.offset);
    EXPECT_TRUE(plane() == expected) << "levels " << c.levels << " (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << ","
                                     << c.y2 << ")";
  }
}

TEST_F(Automap, ClippedLinesKeepThePixelsOfTheWholeWalk) {
  struct Case {
    int levels, ramp, shift, threshold;
    int64_t x1, y1, x2, y2;
  };
  // Lines of a zoomed map: millions of pixels long, crossing the plane.
  const Case cases[] = {
      {8, 8, 29, 5, 160 - 2000000, 100 - 1200000, 160 + 2100000, 100 + 1260000},
      {32, 32, 27, 20, 3000000, -40, -2500000, 250},
      {8, 8, 29, 5, 150, -3000000, 170, 2900000},
      {16, 16, 28, 10, 160 - 900000, 100 + 1400000, 160 + 400000, 100 - 622222},
      {8, 8, 29, 5, -70000, 100, 70000, 101},  // shallower than one in 65536
  };
  whole_plane_box();
  int w = plat_plane_width(), h = plat_plane_height(), pitch = plat_plane_pitch();
  for (const Case& c : cases) {
    fill(0);
    automap_draw_line(int32_t(c.x1), int32_t(c.y1), int32_t(c.x2), int32_t(c.y2), 100, c.levels);
    std::vector<uint8_t> expected(plane().size(), 0);
    reference_line(expected, pitch, w, h, c.x1, c.y1, c.x2, c.y2, 100, c.ramp, c.shift, c.threshold);
    EXPECT_TRUE(plane() == expected) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    EXPECT_GT(count_not(0), 0);
  }
  // A box inside the plane clips too, and a line wholly outside it draws nothing.
  fill(0);
  automap_left = 100, automap_top = 50, automap_right = 120, automap_bottom = 60;
  automap_draw_line(80, 40, 140, 70, 100, 8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (at(x, y)) { EXPECT_TRUE(x >= 100 && x < 120 && y >= 50 && y < 60) << x << "," << y; }
    }
  }
  EXPECT_GT(count_not(0), 0);
  fill(0);
  automap_draw_line(10, 55, 99, 58, 100, 8);
  automap_draw_line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 100, 8);
  EXPECT_EQ(count_not(0), 0);
}

TEST_F(Automap, MapModesPickTheWallsSeenAndInRange) {
  build_map();
  skill(vm_skill_map_mode, 0);
  automap_draw(AUTOMAP_DRAW);
  EXPECT_EQ(count_not(kSentinel), 0) << "MAP_MODE 0 draws nothing";
  const std::pair<Fixed, const char*> modes[] = {
      {U / 4, "automap_mode_025_320"}, {U / 2, "automap_mode_05_320"}, {U, "automap_mode_1_320"}};
  for (auto [mode, golden] : modes) {
    fill(kSentinel);
    skill(vm_skill_map_mode, mode);
    automap_draw(AUTOMAP_DRAW);
    expect_golden(golden);
  }
  // In the last map: the east side to rock in COLOR_BORDER, the south side
  // between two open regions in COLOR_WALLS; things by MAP_COLOR, the actor in
  // COLOR_ACTORS, the way in COLOR_WAYS and the player's mark.
  EXPECT_EQ(at_map(16 * U, 6 * U), 17);
  EXPECT_EQ(at_map(8 * U, 0), 244);
  EXPECT_EQ(at_map(3 * U, 10 * U), kSentinel);
  EXPECT_EQ(at_map(6 * U, 10 * U), 13);
  EXPECT_EQ(at_map(9 * U, 10 * U), 40);
  EXPECT_EQ(at_map(12 * U, 10 * U), 3);
  EXPECT_EQ(at_map(2 * U, 2 * U), 50);
  EXPECT_EQ(at_map(8 * U, 6 * U), 7);
  EXPECT_EQ(at_map(4 * U, 1 * U), kSentinel) << "an INVISIBLE wall";
}

TEST_F(Automap, MapRotTurnsWithTheViewAndDropsTheWays) {
  build_map();
  view_from_player();
  skill(vm_skill_map_mode, U);
  skill(vm_skill_map_rot, U);
  automap_draw(AUTOMAP_DRAW);
  expect_golden("automap_rot_320");
  // The camera sits at map point (0, 0), its mark pointing up the screen.
  EXPECT_EQ(at(automap_centre_x >> 10, automap_centre_y >> 10), 7);
  EXPECT_EQ(at_map(2 * U, 2 * U), kSentinel) << "the way is not drawn";
}

TEST_F(Automap, OverlayTakesTheLinesWhileTheOpenGlWorldIsShown) {
  build_map();
  skill(vm_skill_map_mode, U);
  PlatRenderer gl{};
  gl.has_context = [] { return 1; };
  gl.world_chosen = [] { return 1; };
  gl.overlay_begin = [](int x0, int y0, int x1, int y1, uint8_t*, int) {
    recorded_begins.emplace_back(x0, y0, x1, y1);
    return overlay_answer;
  };
  gl.overlay_add_line = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind) {
    recorded_lines.push_back({x0, y0, x1, y1, colour, kind});
  };
  plat_set_gl_renderer(gl);
  recorded_lines.clear();
  recorded_begins.clear();
  overlay_answer = 1;
  automap_draw(AUTOMAP_DRAW);
  EXPECT_EQ(count_not(kSentinel), 0) << "nothing goes into the plane";
  ASSERT_EQ(recorded_begins.size(), 1u);
  EXPECT_EQ(recorded_begins[0], std::make_tuple(0, 1, 319, 199));
  std::vector<std::pair<int, int>> kinds;
  for (const Recorded& r : recorded_lines) kinds.emplace_back(r.kind, r.colour);
  const std::vector<std::pair<int, int>> expected = {
      {1, 244}, {0, 17}, {1, 244}, {0, 17}, {1, 244},  // walls, in the object list's order
      {4, 3},   {3, 40}, {3, 13},                      // the actor and the things
      {2, 50},  {2, 50},                               // the way's two legs
      {5, 7}};                                         // the player
  EXPECT_EQ(kinds, expected);
  // The player's mark at the box centre, three 1/1024 pixel northward.
  const Recorded& mark = recorded_lines.back();
  EXPECT_EQ(std::make_tuple(mark.x1, mark.y1, mark.x2, mark.y2),
            std::make_tuple(319 * 512, 199 * 512, 319 * 512, 199 * 512 - 3));

  // Without an overlay this frame the map goes into the plane as usual.
  overlay_answer = 0;
  recorded_lines.clear();
  automap_draw(AUTOMAP_DRAW);
  EXPECT_TRUE(recorded_lines.empty());
  expect_golden("automap_mode_1_320");
}

TEST_F(Automap, PlayerMarkPointsByEighthsOfTheTurn) {
  skill(vm_skill_map_mode, U);
  PlatRenderer gl{};
  gl.has_context = [] { return 1; };
  gl.world_chosen = [] { return 1; };
  gl.overlay_begin = [](int, int, int, int, uint8_t*, int) { return 1; };
  gl.overlay_add_line = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind) {
    recorded_lines.push_back({x0, y0, x1, y1, colour, kind});
  };
  plat_set_gl_renderer(gl);
  const std::tuple<Fixed, int, int> marks[] = {
      {0, 1, 0},     {401, 1, 0},    {402, 1, -1},   {1608, 0, -3}, {3216, -1, 0}, {4020, -1, 1},
      {4824, 0, 3},  {5628, 1, 1},   {6029, 1, 1},   {6030, 1, 0},  {6432, 1, 0},  {-1608, 0, 3},
      {6433 + 804, 1, -1}};
  for (auto [angle, dx, dy] : marks) {
    recorded_lines.clear();
    skill(input_skill_player_angle, angle);
    automap_draw(AUTOMAP_DRAW);
    ASSERT_EQ(recorded_lines.size(), 1u);
    const Recorded& r = recorded_lines[0];
    EXPECT_EQ(std::make_pair(r.x2 - r.x1, r.y2 - r.y1), std::make_pair(dx, dy)) << "angle " << angle;
  }
}

TEST_F(Automap, ToMapAfterAMapDrawUsesTheGfxBoxUnflipped) {
  build_map();
  skill(vm_skill_gfx_x, 10 * U);
  skill(vm_skill_gfx_y, 20 * U);
  skill(vm_skill_gfx_dx, 100 * U);
  skill(vm_skill_gfx_dy, 80 * U);
  Fixed x0 = 4 * U, y0 = 9 * U;
  vm_map_to_screen(&x0, &y0);
  skill(vm_skill_map_mode, U);
  automap_draw(AUTOMAP_DRAW);
  EXPECT_LT(automap_scale_y, 0);
  Fixed x = 4 * U, y = 9 * U;
  vm_map_to_screen(&x, &y);
  EXPECT_GT(automap_scale_y, 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(x0, y0));
  EXPECT_GT(y, automap_centre_y) << "map y grows downward in the GFX box";
}

TEST_F(Automap, MapBoundsWithoutExtentSpanTheDefaultRange) {
  skill(vm_skill_map_minx, -10000 * U);
  skill(vm_skill_map_maxx, 10000 * U);
  skill(vm_skill_map_miny, -10000 * U);
  skill(vm_skill_map_maxy, 10000 * U);
  automap_draw(AUTOMAP_TRANSFORM);
  Fixed sx = automap_scale_x, sy = automap_scale_y;
  EXPECT_GT(sx, 0);
  // The starting bounds of a level without a map, and one lone vertex.
  for (Fixed low : {10000 * U, 5 * U}) {
    skill(vm_skill_map_minx, low);
    skill(vm_skill_map_maxx, 5 * U);
    skill(vm_skill_map_miny, low);
    skill(vm_skill_map_maxy, 5 * U);
    automap_draw(AUTOMAP_TRANSFORM);
    EXPECT_EQ(std::make_pair(automap_scale_x, automap_scale_y), std::make_pair(sx, sy)) << low;
  }
}

TEST_F(Automap, ScriptValuesOutOfAnyRangeStayOnThePlane) {
  build_map();
  Fixed* cells[] = {vm_skill_map_scale,   vm_skill_map_edge_x1, vm_skill_map_edge_x2, vm_skill_map_edge_y1,
                    vm_skill_map_edge_y2, vm_skill_map_offsx,   vm_skill_map_offsy,   vm_skill_map_centerx,
                    vm_skill_map_centery, vm_skill_map_minx,    vm_skill_map_maxy,    vm_skill_gfx_dx,
                    vm_skill_gfx_dy,      vm_skill_gfx_x,       vm_skill_player_x,    vm_skill_color_ways,
                    pal_skill_color_walls, vm_skill_map_rot};
  const Fixed values[] = {INT32_MIN, -1, 0, 1, 100 * U, INT32_MAX};
  skill(vm_skill_map_mode, U);
  for (Fixed* cell : cells) {
    ASSERT_NE(cell, nullptr);
    Fixed saved = *cell;
    for (Fixed v : values) {
      *cell = v;
      for (int32_t levels : {INT32_MIN, 0, 8, INT32_MAX}) {
        automap_wall_levels = levels;
        for (int32_t mode : {AUTOMAP_DRAW, AUTOMAP_GFX_LINES, AUTOMAP_TRANSFORM}) automap_draw(mode);
      }
    }
    *cell = saved;
  }
  // The plane's rows beyond its width (when its pitch is wider) are never written.
  for (int y = 0; y < plat_plane_height(); ++y)
    for (int x = plat_plane_width(); x < plat_plane_pitch(); ++x)
      EXPECT_EQ(plat_plane_pixels()[y * plat_plane_pitch() + x], kSentinel);
}
