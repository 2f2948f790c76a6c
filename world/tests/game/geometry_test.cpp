// Orientation and wall-order tests, slope offsets of lifted regions, the stack
// walk by height and the player's floor and ceiling skills.
#include <array>
#include <random>
#include <string>
#include <vector>

#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/wall_order.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

TEST(Orientation, SidesOfALine) {
  struct Row {
    Fixed ax, ay, bx, by, cx, cy;
    int side;
  };
  for (Row r : {Row{0, 0, 1024, 0, 512, 1024, -1}, Row{0, 0, 1024, 0, 512, -1024, 1},
                Row{0, 0, 0, 1024, -1024, 512, -1}, Row{0, 0, 0, 1024, 1024, 512, 1},
                Row{0, 0, 1024, 1024, 2048, 2048, 0}, Row{0, 0, 2047483647, 0, -2147483647, 5, -1},
                // A wall of 2000 units: the products pass 32 bits.
                Row{0, 0, 2000 * 1024, 0, 1000 * 1024, 1500 * 1024, -1},
                Row{0, 0, 2000 * 1024, 0, 1000 * 1024, -1500 * 1024, 1},
                Row{-1000000 * 1024, 0, 1000000 * 1024, 1, 0, 2000000 * 1024, -1}})
    EXPECT_EQ(move_orientation(r.ax, r.ay, r.bx, r.by, r.cx, r.cy), r.side)
        << r.cx << "," << r.cy;
}

class Geometry : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    world_has_map = 1;
    vm_skill_floor_hgt = &floor_hgt;
    vm_skill_ceil_hgt = &ceil_hgt;
    vm_skill_slope_y = &slope_y;
    vm_skill_slope_x = &slope_x;
    vm_skill_wdist_maxy = &maxy_dist;
  }
  void TearDown() override {
    vm_skill_floor_hgt = vm_skill_ceil_hgt = vm_skill_slope_y = vm_skill_slope_x = vm_skill_wdist_maxy = nullptr;
    LevelWorld::TearDown();
  }
  static Vertex* vertex(Fixed x, Fixed y, Fixed z = 0) {
    Vertex* v;
    obj_vertex_new(&v);
    v->x = x;
    v->y = y;
    v->z = z;
    return v;
  }
  static WorldObject* wall(Vertex* a, Vertex* b, Region* r) {
    WorldObject* o;
    static int n = 0;
    std::string name = "g" + std::to_string(++n);
    obj_new_object(name.c_str(), SYM_WALL, &o);
    o->vertex1 = a;
    o->vertex2 = b;
    o->region = o->left = r;
    return o;
  }
  static Region* part(const char* name, Fixed floor, Fixed ceil, uint32_t flags = 0) {
    EXPECT_EQ(obj_add_region_part(name), 0);
    world_last_region_part->floor_hgt = floor;
    world_last_region_part->ceil_hgt = ceil;
    world_last_region_part->flags = flags;
    return world_last_region_part;
  }
  Fixed floor_hgt = 0, ceil_hgt = 0, slope_y = 0, slope_x = 0, maxy_dist = 0;
};

TEST_F(Geometry, WallNearerToTheStartPoint) {
  Region* r = part("r", 0, 8192);
  WorldObject* near = wall(vertex(4096, -4096), vertex(4096, 4096), r);
  WorldObject* far = wall(vertex(8192, -4096), vertex(8192, 4096), r);
  move_start_x = move_start_y = 0;
  EXPECT_EQ(move_wall_nearer(far, near), 1);
  EXPECT_EQ(move_wall_nearer(near, far), 0);
  move_start_x = 12288;
  EXPECT_EQ(move_wall_nearer(near, far), 1) << "seen from the other side";
  move_start_x = 0;
}

// The order of two walls from their ends, with the start point's side of
// each line worked out by the test or left to the order: the renderer works
// it out once for each wall it sorts. Start point (0, 0); best wall on x = 4.
TEST(WallOrder, EndsAndStartSidesGiveTheWallNearerToTheStart) {
  struct Row {
    const char* what;
    Fixed x1, y1, x2, y2;  // the candidate's ends (units)
    int nearer;
  };
  const WallEnds best{4096, -4096, 4096, 4096};
  const Row rows[] = {
      {"parallel, nearer", 2, -4, 2, 4, 1},
      {"parallel, beyond", 8, -4, 8, 4, 0},
      {"shared end, turning away", 4, 4, 8, 8, 0},
      {"shared end, turning back", 4, 4, 0, 8, 1},
      {"first end shared, turning back", 0, 8, 4, 4, 1},
      {"beyond the line, off to the side", 6, 8, 6, 12, 0},
      {"on the start's side, off to the side", 2, 20, 2, 30, 1},
      // Crossing the line below the wall: the candidate's own line has the
      // start and both of the wall's ends on one side.
      {"across the line, beside the wall", 2, -8, 6, -16, 0},
  };
  move_start_x = move_start_y = 0;
  for (const Row& r : rows) {
    WallEnds c{r.x1 * 1024, r.y1 * 1024, r.x2 * 1024, r.y2 * 1024};
    EXPECT_EQ(move_ends_nearer(best, c), r.nearer) << r.what;
    WallEnds b = best;
    b.start_side = move_ends_start_side(b);
    c.start_side = move_ends_start_side(c);
    EXPECT_EQ(move_ends_nearer(b, c), r.nearer) << r.what << ", sides known";
  }
  WallEnds b = best;
  b.start_side = move_ends_start_side(b);
  EXPECT_EQ(b.start_side, move_orientation(4096, -4096, 0, 0, 4096, 4096));
  EXPECT_NE(b.start_side, 0);
}

TEST_F(Geometry, RampOffsetAndSlopes) {
  // A ramp from y 0 (z 0) to y 4 (z 1): half way up it is half a unit high.
  Region* ramp = part("ramp", 0, 8192, REGION_FLOOR_ASCEND);
  wall(vertex(0, 0, 0), vertex(4096, 0, 0), ramp);
  wall(vertex(4096, 4096, 1024), vertex(0, 4096, 1024), ramp);
  level_link_world();
  EXPECT_EQ(world_slope_offset_at(2048, 2048, ramp), 512);
  EXPECT_EQ(world_region_slopes_at(2048, 2048, ramp), 512);
  EXPECT_EQ(slope_y, 256) << "one unit up over four";
  EXPECT_EQ(maxy_dist, 2048);
  player_x = 2048;
  player_y = 1024;
  EXPECT_EQ(world_update_floor_ceil(ramp), 256);
  EXPECT_EQ(floor_hgt, 256);
  EXPECT_EQ(ceil_hgt, 8192);
  ramp->flags = 0;
  EXPECT_EQ(world_slope_offset_at(2048, 2048, ramp), 0) << "no lift, no offset";
  EXPECT_EQ(world_region_slopes_at(2048, 2048, ramp), 0);
  EXPECT_EQ(maxy_dist, 2147483647);
}

// On its walls a region's lift is the walls' own: its west wall, which runs
// along y, rises with y as the floor just inside it does, though the rule
// reads the walls it meets at x. The floor is raised by the lift, the
// ceiling (CEIL_DESCEND) lowered.
TEST_F(Geometry, TheLiftOnAWallMeetsTheFloorBesideIt) {
  // 4 x 4 units rising 1 unit from y 0 to y 4.
  Region* ramp = part("ramp", 1024, 8192, REGION_FLOOR_ASCEND | REGION_CEIL_DESCEND);
  Vertex *a = vertex(0, 0, 0), *b = vertex(4096, 0, 0), *c = vertex(4096, 4096, 1024), *d = vertex(0, 4096, 1024);
  wall(a, b, ramp);
  wall(b, c, ramp);
  wall(c, d, ramp);
  wall(d, a, ramp);
  level_link_world();
  EXPECT_EQ(world_lift_along(d, a, 0, 3072), 768) << "three quarters up the west wall";
  EXPECT_EQ(world_slope_offset_at(1, 3072, ramp), 768) << "just inside it";
  EXPECT_EQ(world_lift_along(b, c, 4096, 1024), 256);
  EXPECT_EQ(world_lift_along(c, d, 1024, 4096), 1024) << "the north wall lies level";
  EXPECT_EQ(world_surface_height_at(ramp, 0, 2048, 2048), 1024 + 512);
  EXPECT_EQ(world_surface_height_at(ramp, 1, 2048, 2048), 8192 - 512);
  EXPECT_EQ(world_lifted_height(ramp, 0, 100), 1124);
  EXPECT_EQ(world_lifted_height(ramp, 1, 100), 8092);
}

// An index of a stack's walls answers as the walk over all of them, at every
// point: a room with pillars (walls along y among them, ends shared, walls
// across the whole room) on a plane, bent, and after a wall's end moves; and
// it tells a plane from a surface a few 1/1024 off one.
TEST_F(Geometry, AnIndexOfAStacksWallsAnswersAsTheWalk) {
  Region* room = part("room", 0, 40 * 1024, REGION_FLOOR_ASCEND);
  auto height = [](Fixed x, Fixed y) { return x / 8 + y / 50; };  // 1/1024 off a plane at most
  std::vector<Vertex*> vertices;
  auto corner = [&](Fixed x, Fixed y) {
    vertices.push_back(vertex(x, y, height(x, y)));
    return vertices.back();
  };
  auto ring = [&](std::vector<Vertex*> v) {
    for (size_t i = 0; i < v.size(); ++i) wall(v[i], v[(i + 1) % v.size()], room);
  };
  ring({corner(0, 0), corner(40 * 1024, 0), corner(40 * 1024, 40 * 1024), corner(0, 40 * 1024)});
  for (int i = 0; i < 12; ++i) {
    Fixed x = (3 + 3 * (i % 4)) * 1024 + 137 * i, y = (4 + 9 * (i / 4)) * 1024;
    ring({corner(x, y), corner(x + 2048, y), corner(x + 2048, y + 3000), corner(x, y + 3000)});
  }
  // Two pillars side by side share an end; a bar runs across the room.
  ring({corner(20 * 1024, 30 * 1024), corner(22 * 1024, 30 * 1024), corner(22 * 1024, 31 * 1024)});
  ring({corner(22 * 1024, 30 * 1024), corner(25 * 1024, 30 * 1024), corner(22 * 1024, 32 * 1024)});
  ring({corner(1024, 36 * 1024), corner(39 * 1024, 36 * 1024), corner(39 * 1024, 37 * 1024)});
  level_link_world();
  std::vector<Fixed> xs;
  for (const Vertex* v : vertices)
    for (Fixed d : {-1, 0, 1}) xs.push_back(v->x + d);
  uint32_t seed = 12345;
  auto next = [&seed](int64_t n) { return static_cast<Fixed>((seed = seed * 1103515245 + 12345) % n); };
  for (int i = 0; i < 400; ++i) xs.push_back(next(44 * 1024) - 2048);
  auto expect_as_walk = [&](const WorldSlopeIndex& index, const char* what) {
    int checked = 0, differ = 0;
    for (Fixed x : xs)
      for (int k = 0; k < 6; ++k) {
        Fixed y = next(44 * 1024) - 2048;
        ++checked;
        if (world_slope_offset_indexed(index, x, y, room) != world_slope_offset_at(x, y, room) && differ++ < 4)
          ADD_FAILURE() << what << ": at " << x << "," << y << " " << world_slope_offset_indexed(index, x, y, room)
                        << " against " << world_slope_offset_at(x, y, room);
      }
    EXPECT_EQ(differ, 0) << what << " of " << checked;
  };
  WorldSlopeIndex index;
  world_slope_index_build(&index, room);
  EXPECT_TRUE(index.plane);
  expect_as_walk(index, "a plane");
  vertices[5]->z += 3;
  world_slope_index_build(&index, room);
  EXPECT_TRUE(index.plane) << "3/1024 off it";
  vertices[5]->z += 3;
  world_slope_index_build(&index, room);
  EXPECT_FALSE(index.plane) << "6/1024 off it";
  for (Vertex* v : vertices) v->z = static_cast<Fixed>((int64_t{v->x} * v->y >> 14) % 5000);
  world_slope_index_build(&index, room);
  EXPECT_FALSE(index.plane);
  expect_as_walk(index, "a bent surface");
  // A pillar's corner moves across the room.
  vertices[9]->x = 30 * 1024;
  move_grid_walls_moved();  // as a shift or a script's write tells the wall grids
  world_slope_index_build(&index, room);
  expect_as_walk(index, "a moved end");
  world_slope_index_build(&index, room);
  expect_as_walk(index, "the kept index");
  // Walls at random in a square of 64 x 64 1/1024 units, read at every x:
  // walls end on every strip's edges.
  Region* small = part("small", 0, 1024, REGION_FLOOR_ASCEND);
  for (int i = 0; i < 40; ++i)
    wall(vertex(next(64), next(64), next(900)), vertex(next(64), next(64), next(900)), small);
  level_link_world();
  world_slope_index_build(&index, small);
  int differ = 0;
  for (Fixed x = -2; x < 67; ++x)
    for (Fixed y = -2; y < 67; y += 3)
      differ += world_slope_offset_indexed(index, x, y, small) != world_slope_offset_at(x, y, small);
  EXPECT_EQ(differ, 0) << "walls at random";
}

// The index searches a strip's walls in the order of their lines' y; these
// stacks put walls where that order and the point's own order part: equal
// lines whose first wall in the walk decides, near-upright walls whose y
// sweeps over a strip, lines crossing inside strips, and walls of a far
// map whose products need more than 64 bits.
TEST_F(Geometry, AnIndexFindsTheWallsTheWalkFinds) {
  uint32_t seed = 777;
  auto next = [&seed](int64_t n) { return static_cast<Fixed>((seed = seed * 1103515245 + 12345) % n); };
  struct Stack {
    const char* what;
    Fixed x0, x1;  // the x read, every step from x0 to x1
    Fixed step;
    std::vector<std::array<Fixed, 6>> walls;  // x1, y1, z1, x2, y2, z2
    bool far = false;                           // points at random over the whole map's y
  };
  std::vector<Stack> stacks;
  {
    Stack s{"equal lines", -2, 4100, 7, {}};
    // One line drawn four times over, each wall from elsewhere and either
    // way, with heights of their own, and a floor and roof.
    for (int i = 0; i < 4; ++i)
      s.walls.push_back({Fixed(i % 2 ? 4096 - 512 * i : 512 * i), 2048, Fixed(100 * i + 50),
                         Fixed(i % 2 ? 512 * i : 4096 - 512 * i), 2048, Fixed(900 - 100 * i)});
    s.walls.push_back({0, 0, 0, 4096, 0, 300});
    s.walls.push_back({4096, 4096, 700, 0, 4096, 0});
    s.walls.push_back({0, 1024, 20, 4096, 3072, 20});
    s.walls.push_back({4096, 1024, 40, 0, 3072, 80});
    stacks.push_back(s);
  }
  {
    Stack s{"near-upright walls", -2, 300, 5, {}};
    for (int i = 0; i < 30; ++i) {
      Fixed x = next(290), y = next(4096);
      s.walls.push_back({x, y, next(900), Fixed(x + 1 + next(6)), Fixed(y + (i % 2 ? 3000 : -3000)), next(900)});
    }
    for (int i = 0; i < 10; ++i) s.walls.push_back({next(300), next(4096), next(900), next(300), next(4096), next(900)});
    stacks.push_back(s);
  }
  {
    Stack s{"a fan of crossing lines", -2, 2050, 29, {}};
    for (int i = 0; i < 40; ++i)
      s.walls.push_back({0, Fixed(40 * i), next(900), 2048, Fixed(1600 - 40 * i + next(9)), next(900)});
    stacks.push_back(s);
  }
  {
    Stack s{"a far map", -2, 2050, 101, {}, true};
    constexpr Fixed kFar = 2000000000;
    for (int i = 0; i < 20; ++i)
      s.walls.push_back({Fixed(-kFar + next(64)), Fixed(-kFar + next(kFar)), next(900), Fixed(kFar - next(64)),
                         Fixed(kFar - next(kFar)), next(900)});
    s.walls.push_back({-kFar, -kFar, 0, kFar, -kFar, 0});
    s.walls.push_back({kFar, kFar, 500, -kFar, kFar, 500});
    stacks.push_back(s);
  }
  std::vector<Region*> regions;
  for (size_t i = 0; i < stacks.size(); ++i) {
    regions.push_back(part(("s" + std::to_string(i)).c_str(), 0, 4096, REGION_FLOOR_ASCEND));
    for (const auto& w : stacks[i].walls) wall(vertex(w[0], w[1], w[2]), vertex(w[3], w[4], w[5]), regions.back());
  }
  level_link_world();
  for (size_t i = 0; i < stacks.size(); ++i) {
    const Stack& s = stacks[i];
    WorldSlopeIndex index;
    world_slope_index_build(&index, regions[i]);
    // The points: on and beside each wall's ends along y, and at random.
    std::vector<Fixed> ys;
    for (const auto& w : s.walls)
      for (Fixed d : {-1, 0, 1}) ys.push_back(w[1] + d), ys.push_back(w[4] + d);
    for (int k = 0; k < 20; ++k) ys.push_back(s.far ? static_cast<Fixed>(int64_t{next(2000000000)} * 2 - 2000000000) : next(4200) - 50);
    int checked = 0, differ = 0;
    for (Fixed x = s.x0; x <= s.x1; x += s.step)
      for (Fixed y : ys) {
        ++checked;
        Fixed fast = world_slope_offset_indexed(index, x, y, regions[i]), walk = world_slope_offset_at(x, y, regions[i]);
        if (fast != walk && differ++ < 4) ADD_FAILURE() << s.what << ": at " << x << "," << y << " " << fast << " against " << walk;
      }
    EXPECT_EQ(differ, 0) << s.what << " of " << checked;
  }
}

TEST_F(Geometry, StackRegionByHeight) {
  Region* top = part("top", 3072, 8192);
  Region* under = part("under", 0, 2048);
  top->below = under;
  level_link_world();
  EXPECT_EQ(world_stack_region_at_height(top, 0, 0, 4096), top);
  EXPECT_EQ(world_stack_region_at_height(top, 0, 0, 2048), top) << "at the lower ceiling";
  EXPECT_EQ(world_stack_region_at_height(top, 0, 0, 1024), under);
  EXPECT_EQ(world_update_floor_ceil(nullptr), 0);
}

// The walls around a point as the rules read them, over the walls in the
// order given: the nearest straddling wall on either side of the point.
struct NearestWalls {
  static int64_t rounded(int64_t p) { return (p + 512) >> 10; }
  static int64_t away_from_zero(int64_t v) { return v >= -4 && v <= 4 ? (v < 0 ? -4 : 4) : v; }
  static bool straddles(int64_t a, int64_t b) { return (a < 0) != (b < 0); }
  // Along y: the offset above the point of the wall's line at x.
  static int64_t above(const WorldObject* w, int64_t x, int64_t y) {
    int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
    return y1 - y - rounded((x1 - x) * (y2 - y1)) * 1024 / away_from_zero(x2 - x1);
  }
  static int64_t right(const WorldObject* w, int64_t x, int64_t y) {
    int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
    return away_from_zero(x1 - x - rounded((y1 - y) * (x2 - x1)) * 1024 / away_from_zero(y2 - y1));
  }
  static int64_t z_at_x(const WorldObject* w, int64_t x) {
    int64_t x1 = w->vertex1->x, z1 = w->vertex1->z, x2 = w->vertex2->x, z2 = w->vertex2->z;
    return z1 - rounded((x1 - x) * (z2 - z1)) * 1024 / away_from_zero(x2 - x1);
  }

  const WorldObject *over = nullptr, *under = nullptr, *east = nullptr, *west = nullptr;
  int64_t e = 0, f = 0, max_x = 0, min_x = 0;

  NearestWalls(const std::vector<const WorldObject*>& walls, int64_t x, int64_t y) {
    for (const WorldObject* w : walls) {
      if ((w->flags & OBJ_THING) || !w->vertex1 || !w->vertex2) continue;
      if (straddles(w->vertex1->x - x, w->vertex2->x - x)) {
        int64_t h = above(w, x, y);
        if (h > 0 && (!over || h < e)) over = w, e = h;
        if (h <= 0 && (!under || h > f)) under = w, f = h;
      }
      if (straddles(w->vertex1->y - y, w->vertex2->y - y)) {
        int64_t d = right(w, x, y);
        if (d >= 0 && (!east || d < max_x)) east = w, max_x = d;
        if (d < 0 && (!west || d > min_x)) west = w, min_x = d;
      }
    }
  }
  Region* region() const {
    if (!over || !under) return nullptr;
    Region* from_above = over->vertex2->x < over->vertex1->x ? over->region : over->left;
    Region* from_below = under->vertex2->x < under->vertex1->x ? under->left : under->region;
    return from_above == from_below ? from_above : nullptr;
  }
  int64_t lift(int64_t x) const {
    if (!over || !under) return 0;
    int64_t za = z_at_x(over, x), zb = z_at_x(under, x);
    return zb - rounded(f * (za - zb)) * 1024 / away_from_zero(e - f);
  }
};

// A thousand walls and more of every kind the rules meet: short and long, sloped,
// nearly upright (a width of a few 1/1024 counts as four), level, twins
// with the same ends (the first in order wins), ends on the lines through the
// points, and a wall that shares its end with a thing. The region under each
// point, the lift of a floor at it and the distances to the walls around it
// are what a walk of the walls in order finds: when the level is linked, after
// walls moved, after the thing moved its end unannounced, and after a wall
// was added to the world.
TEST_F(Geometry, AmongManyWallsTheWallsAroundAPointAreTheNearest) {
  Fixed max_x = 0, min_x = 0, min_y = 0;
  vm_skill_wdist_maxx = &max_x;
  vm_skill_wdist_minx = &min_x;
  vm_skill_wdist_miny = &min_y;
  std::mt19937 random(80);
  auto coordinate = [&](int units) { return static_cast<Fixed>(random() % (units * 1024)); };
  Region* lifted = part("lifted", 0, 8192, REGION_FLOOR_ASCEND);
  std::vector<Region*> others;
  for (int i = 0; i < 6; ++i) others.push_back(part(("plain" + std::to_string(i)).c_str(), 0, 8192));
  std::vector<WorldObject*> walls;
  constexpr int kWalls = 1200;
  for (int i = 0; i < kWalls; ++i) {
    Fixed x = coordinate(1000), y = coordinate(1000);
    Fixed dx, dy;
    switch (random() % 10) {
      case 0: dx = coordinate(1000) - 500 * 1024, dy = coordinate(1000) - 500 * 1024; break;  // long
      case 1: dx = static_cast<Fixed>(random() % 9) - 4, dy = coordinate(16); break;          // nearly upright
      case 2: dx = coordinate(16), dy = 0; break;                                             // level
      default: dx = coordinate(16) - 8 * 1024, dy = coordinate(16) - 8 * 1024; break;
    }
    Vertex* a = vertex(x, y, coordinate(8));
    Vertex* b = vertex(x + dx, y + dy, coordinate(8));
    if (i % 50 == 49) {
      // A twin of an earlier wall.
      const WorldObject* twin = walls[random() % walls.size()];
      a = vertex(twin->vertex1->x, twin->vertex1->y, coordinate(8));
      b = vertex(twin->vertex2->x, twin->vertex2->y, coordinate(8));
    }
    WorldObject* w = wall(a, b, lifted);
    (random() % 2 ? w->region : w->left) = others[random() % others.size()];
    walls.push_back(w);
  }
  // A short wall whose end a thing stands on: when the thing moves, so does the wall.
  WorldObject* carried = wall(vertex(100 * 1024, 100 * 1024, 0), vertex(104 * 1024, 100 * 1024, 4096), lifted);
  carried->left = others[1];
  walls.push_back(carried);
  WorldObject* thing;
  obj_new_object("stand", SYM_THING, &thing);
  thing->flags |= OBJ_THING;
  thing->vertex1 = carried->vertex1;
  thing->region = lifted;
  level_link_world();
  Region* head = world_stack_head(lifted);

  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<const WorldObject*> world, lists;
    for (const WorldObject* o = world_objects; o; o = o->next) world.push_back(o);
    for (const WorldObject* o = head->left_list; o; o = o->left_link) lists.push_back(o);
    for (const WorldObject* o = head->right_list; o; o = o->right_link) lists.push_back(o);
    for (int i = 0; i < 600; ++i) {
      Fixed x = coordinate(1000), y = coordinate(1000);
      if (i % 3 == 0) x = walls[random() % walls.size()]->vertex2->x;  // on the line through an end
      if (i % 3 == 1) {
        // Just beside a wall, the one that shares the thing's vertex among them.
        const WorldObject* w = i < 100 ? carried : walls[random() % walls.size()];
        x = static_cast<Fixed>((int64_t{w->vertex1->x} + w->vertex2->x) / 2);
        y = static_cast<Fixed>((int64_t{w->vertex1->y} + w->vertex2->y) / 2 + coordinate(2) - 1024);
      }
      NearestWalls in_world(world, x, y), in_lists(lists, x, y);
      ASSERT_EQ(world_region_at_point(x, y), in_world.region()) << x << "," << y;
      ASSERT_EQ(world_slope_offset_at(x, y, lifted), in_lists.lift(x)) << x << "," << y;
      world_region_slopes_at(x, y, lifted);
      ASSERT_EQ(max_x, in_lists.east ? in_lists.max_x : INT32_MAX) << x << "," << y;
      ASSERT_EQ(min_x, in_lists.west ? in_lists.min_x : INT32_MIN) << x << "," << y;
      ASSERT_EQ(min_y, in_lists.under ? in_lists.f : INT32_MIN) << x << "," << y;
    }
  };
  check("linked");
  for (int i = 0; i < 60; ++i) {
    WorldObject* w = walls[random() % walls.size()];
    w->vertex1->x += coordinate(40) - 20 * 1024;
    w->vertex2->y += coordinate(40) - 20 * 1024;
  }
  move_grid_walls_moved();
  check("walls moved");
  thing->vertex1->x += 300 * 1024;
  thing->vertex1->y += 300 * 1024;
  check("the thing moved its wall's end");
  wall(vertex(0, 500 * 1024), vertex(1000 * 1024, 501 * 1024), lifted)->left = others[0];
  check("a wall added to the world");
  level_link_world();
  check("linked again");
  vm_skill_wdist_maxx = vm_skill_wdist_minx = vm_skill_wdist_miny = nullptr;
}

}  // namespace
