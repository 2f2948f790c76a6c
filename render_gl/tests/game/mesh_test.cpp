// Region meshes: outlines of small text maps, the cache, stacks, bounds and colour tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render_gl/mesh.h"
#include "render_gl/tests/exact_cover.h"
#include "render_gl/tri_alloc.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// Loads small text maps into a live world, asks gl_region_outlines for the outlines of the regions
// and checks their triangles, holes, border marks, vertex links and messages. The outlines point
// back at regions and vertices of the world, and are cached between calls, so the fixture frees
// them before it clears or replaces that world. A test loads a map, adjusts the world's records if
// it needs to, builds the outlines and looks them up by region name. The later plain tests need no
// map: they fill in regions, walls, cameras and palettes by hand and compare the helpers' results
// with worked numbers.
class RegionMesh : public LevelWorld {
 protected:
  // The outlines go first, while the regions and vertices they point at still exist; the base
  // class then takes the world down.
  void TearDown() override {
    gl_flats_free();
    LevelWorld::TearDown();
  }
  // Pointers to outlines from an earlier load are dead after this call, so a test that loads twice
  // must look its regions up again. A map that fails to load ends this function before
  // level_link_world runs.
  void load(const std::string& text) {
    gl_flats_free();
    clear_world();
    write("level.qlv", text);
    ASSERT_EQ(map_load("level.qlv"), 0);
    level_link_world();
  }
  // Returns nullptr when the region has no outline, which is how the tests see that a region was
  // left out. With a count of 0 the array is not touched, so it may be null.
  static const RegionOutline* outline_of(const char* name, RegionOutline* all, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      if (!std::strcmp(all[i].region->name, name)) return &all[i];
    return nullptr;
  }
};

// Two rooms inside the outside region, itself ringed by "void"; "empty" has no
// walls. The void's ring is found clockwise and has the outside's area: the tie
// goes to the outside.
const char* kRooms =
    "VERTEX 0 0; VERTEX 10 0; VERTEX 10 10; VERTEX 0 10;\n"
    "VERTEX 20 0; VERTEX 30 0; VERTEX 30 10; VERTEX 20 10;\n"
    "VERTEX -10 -10; VERTEX 40 -10; VERTEX 40 20; VERTEX -10 20;\n"
    "REGION out 0 8; REGION room 0 8; REGION hall 0 8; REGION empty 0 8; REGION void 0 0;\n"
    "WALL r1 0 1 0 1; WALL r2 1 2 0 1; WALL r3 2 3 0 1; WALL r4 3 0 0 1;\n"
    "WALL h1 4 5 0 2; WALL h2 5 6 0 2; WALL h3 6 7 0 2; WALL h4 7 4 0 2;\n"
    "WALL o1 8 9 4 0; WALL o2 9 10 4 0; WALL o3 10 11 4 0; WALL o4 11 8 4 0;\n";

TEST_F(RegionMesh, ClosedRoomsGiveTwoTrianglesAndTheirBoxAndTheOutsideIsTheBorder) {
  load(kRooms);
  RegionOutline* all = nullptr;
  int32_t count = gl_region_outlines(&all);
  // Five regions are declared, and out, room, hall and void have walls.
  ASSERT_EQ(count, 4) << "the region without walls is left out";
  const RegionOutline* room = outline_of("room", all, count);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->polys.triangle_count, 2);
  EXPECT_EQ(room->min_x, 0);
  EXPECT_EQ(room->min_y, 0);
  // Map coordinates are held in units of 1/1024, so the corner at 10 is stored as 10240.
  EXPECT_EQ(room->max_x, 10240);
  EXPECT_EQ(room->max_y, 10240);
  EXPECT_EQ(room->wall_vertex_count, 4);
  // The links run parallel to the outline's vertices. A point that is itself a map vertex has that
  // vertex at both ends of its link; a point along a wall would have two different ones.
  for (int32_t i = 0; i < room->polys.vertex_count; ++i) {
    EXPECT_NE(room->links[i].from, nullptr);
    EXPECT_EQ(room->links[i].from, room->links[i].to) << "every corner is a map vertex";
  }
  const RegionOutline* out = outline_of("out", all, count);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->border, 1);
  EXPECT_EQ(room->border, 0);
  EXPECT_EQ(outline_of("void", all, count)->border, 0);
  // The outside's own ring and the two holes that room and hall leave in it.
  EXPECT_EQ(out->polys.contour_count, 3);
  EXPECT_EQ(outline_of("empty", all, count), nullptr);
  // The same world gives the cached array back.
  RegionOutline* again = nullptr;
  EXPECT_EQ(gl_region_outlines(&again), count);
  EXPECT_EQ(again, all);
}

TEST_F(RegionMesh, OneGapIsClosedTwoGapsGiveNoOutline) {
  const std::string vertices = "VERTEX 0 0; VERTEX 10 0; VERTEX 10 10; VERTEX 0 10; REGION out 0 8; REGION room 0 8;\n";
  // The wall from vertex 3 back to vertex 0 is missing, so the chain has one open start and one
  // open end, and joining them restores the square.
  load(vertices + "WALL r1 0 1 0 1; WALL r2 1 2 0 1; WALL r3 2 3 0 1;\n");
  RegionOutline* all = nullptr;
  int32_t count = gl_region_outlines(&all);
  const RegionOutline* room = outline_of("room", all, count);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->polys.triangle_count, 2);
  EXPECT_EQ(room->max_x, 10240);

  // Now r2 is missing as well: two loose walls leave four open ends. Loading also frees the
  // earlier outlines, so the room pointer from above must not be used again.
  load(vertices + "WALL r1 0 1 0 1; WALL r3 2 3 0 1;\n");
  // Capture starts after the load, so that the count of lines below sees the messages of the
  // outline builder and not those of the loader.
  testing::internal::CaptureStderr();
  count = gl_region_outlines(&all);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outline_of("room", all, count), nullptr);
  // The region left out is named once; the outside, whose walls are the
  // same two, is named too.
  EXPECT_NE(console.find("dravo: cannot triangulate region room; its floor and ceiling are not drawn\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 2) << console;
}

TEST_F(RegionMesh, WallsGivenTwiceMakeTheSameFloorAsOnce) {
  // A room with a square pillar; every wall is in the map twice.
  std::string walls;
  // Each entry gives the two vertices, then the region on the right and the region on the left of
  // the wall: the first four ring the room, the last four the pillar inside it.
  const char* rings[] = {"0 1 0 1", "1 2 0 1", "2 3 0 1", "3 0 0 1", "4 5 1 2", "5 6 1 2", "6 7 1 2", "7 4 1 2"};
  for (int copy = 0; copy < 2; ++copy)
    for (int w = 0; w < 8; ++w) walls += "WALL w" + std::to_string(copy * 8 + w) + " " + rings[w] + ";\n";
  load("VERTEX 0 0; VERTEX 30 0; VERTEX 30 30; VERTEX 0 30;\n"
       "VERTEX 10 10; VERTEX 20 10; VERTEX 20 20; VERTEX 10 20;\n"
       "REGION out 0 8; REGION room 0 8; REGION pillar 0 8;\n" +
       walls);
  RegionOutline* all = nullptr;
  int32_t count = gl_region_outlines(&all);
  for (const char* name : {"room", "pillar"}) {
    const RegionOutline* o = outline_of(name, all, count);
    ASSERT_NE(o, nullptr) << name;
    // Twice the area is summed because it stays a whole number for whole coordinates, so the
    // comparison below needs no tolerance.
    TriWide area2 = 0;
    for (int32_t t = 0; t < o->polys.triangle_count; ++t) {
      TriPoint p[3];
      // The triangle list holds three vertex indices per triangle, and the vertex list an x and a
      // y per vertex.
      for (int k = 0; k < 3; ++k) {
        int32_t v = o->polys.triangles[3 * t + k];
        p[k] = {o->polys.vertices[2 * v], o->polys.vertices[2 * v + 1]};
      }
      TriWide a = tri_contour_area2(p, 3);
      // Taking the absolute value makes the sum independent of each triangle's winding. A floor
      // laid twice would double the total instead of cancelling out.
      area2 += a < 0 ? -a : a;
    }
    // The room less the pillar, and the pillar, in square units of 1024 x 1024.
    TriWide units = std::string(name) == "room" ? 900 - 100 : 100;
    // For the room this is 2 * 800 * 1024 * 1024 = 1677721600.
    EXPECT_EQ(area2, 2 * units * 1024 * 1024) << name;
  }
}

TEST_F(RegionMesh, APillarInsideAnotherSharingAWallLeavesTheHallItsFloorInEveryWallOrder) {
  // The hall 0..30 with pillar A 10..20 x 10..20 and pillar B 15..20 x
  // 10..20 in it, both clockwise round their inside: their east walls are
  // the same edge in the same direction. The hall's floor is what an odd
  // number of its rings enclose: the two east walls cancel, and the part of
  // A that B covers is floor again.
  const char* vertices =
      "VERTEX 0 0; VERTEX 30 0; VERTEX 30 30; VERTEX 0 30;\n"
      "VERTEX 10 10; VERTEX 10 20; VERTEX 20 20; VERTEX 20 10;\n"
      "VERTEX 15 10; VERTEX 15 20;\n"
      "REGION out 0 8; REGION hall 0 8; REGION a 0 8; REGION b 0 8;\n";
  // The entries "6 7 2 1" and "6 7 3 1" are the shared east wall, once for each pillar, with the
  // hall on the left both times.
  std::vector<std::string> walls = {"0 1 0 1", "1 2 0 1", "2 3 0 1", "3 0 0 1", "4 5 2 1", "5 6 2 1",
                                    "6 7 2 1", "7 4 2 1", "8 9 3 1", "9 6 3 1", "6 7 3 1", "7 8 3 1"};
  // Takes the ring by value, so the scaled copy is returned and the argument stays as it was.
  auto scaled = [](FloorRing r) {
    for (TriPoint& p : r) p = {p.x * 1024, p.y * 1024};
    return r;
  };
  // The rings overlap on purpose: a point in B lies inside all three, an odd number, and so counts
  // as floor. The expected area is 900 - 100 + 50 = 850 square units.
  const std::vector<FloorRing> hall = {scaled(floor_rect(0, 0, 30, 30)), scaled(floor_rect(10, 10, 20, 20)),
                                       scaled(floor_rect(15, 10, 20, 20))};
  for (int order = 0; order < 6; ++order) {
    SCOPED_TRACE(order);
    std::string map = vertices;
    // Steps of 5 through 12 walls reach each wall exactly once, since 5 and 12 share no factor.
    // Order 0 visits 0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7, and a higher order shifts the start, so
    // neighbouring walls are never listed side by side.
    for (size_t w = 0; w < walls.size(); ++w)
      map += "WALL w" + std::to_string(w) + " " + walls[(w * 5 + size_t(order)) % walls.size()] + ";\n";
    load(map);
    testing::internal::CaptureStderr();
    RegionOutline* all = nullptr;
    int32_t count = gl_region_outlines(&all);
    std::string console = testing::internal::GetCapturedStderr();
    // Only a message about the hall fails the test; the other regions are not judged here.
    EXPECT_EQ(console.find("hall"), std::string::npos) << console;
    const RegionOutline* o = outline_of("hall", all, count);
    ASSERT_NE(o, nullptr);
    EXPECT_EXACT_COVER(o->polys, hall);
  }
}

// The border goes by outer area. The room's ring encloses 300 * 300 = 90000 and the outside's 310
// * 310 = 96100, so adding the pillar's 10000 to the room would give 100000 and move the border to
// the wrong region.
TEST_F(RegionMesh, DiamondPitsTouchingAPillarLeaveTheOutsideTheBorderInEveryWallOrder) {
  // A room with a square pillar in it and four diamond pits whose tips touch
  // the middles of the pillar's sides, in the outside region, itself ringed
  // by "void" (as the rooms of kRooms). The pillar and the pits are holes of
  // the room; were the pillar taken for an outline, the room would have more
  // outer area than the outside.
  const char* vertices =
      "VERTEX 0 0; VERTEX 300 0; VERTEX 300 300; VERTEX 0 300;\n"
      "VERTEX 100 100; VERTEX 200 100; VERTEX 200 200; VERTEX 100 200;\n"
      "VERTEX 150 100; VERTEX 130 80; VERTEX 150 60; VERTEX 170 80;\n"
      "VERTEX 150 200; VERTEX 170 220; VERTEX 150 240; VERTEX 130 220;\n"
      "VERTEX 100 150; VERTEX 80 170; VERTEX 60 150; VERTEX 80 130;\n"
      "VERTEX 200 150; VERTEX 220 130; VERTEX 240 150; VERTEX 220 170;\n"
      "VERTEX -5 -5; VERTEX 305 -5; VERTEX 305 305; VERTEX -5 305;\n"
      "REGION out 0 8; REGION room 0 8; REGION pillar 0 8;\n"
      "REGION pit1 0 8; REGION pit2 0 8; REGION pit3 0 8; REGION pit4 0 8; REGION void 0 0;\n";
  // Each ring counter-clockwise round its inside: its first vertex, then the
  // regions outside and inside.
  struct Ring {
    int first, outside, inside;
  } rings[] = {{0, 0, 1}, {4, 1, 2}, {8, 1, 3}, {12, 1, 4}, {16, 1, 5}, {20, 1, 6}, {24, 7, 0}};
  // The table repeats the coordinates of the map text in the same order, so an index means the
  // same vertex in both. Change the two together, or the expected cover no longer describes the
  // map.
  auto ring_points = [](int first) {
    const int32_t xy[][2] = {{0, 0},     {300, 0},   {300, 300}, {0, 300},   {100, 100}, {200, 100},
                             {200, 200}, {100, 200}, {150, 100}, {130, 80},  {150, 60},  {170, 80},
                             {150, 200}, {170, 220}, {150, 240}, {130, 220}, {100, 150}, {80, 170},
                             {60, 150},  {80, 130},  {200, 150}, {220, 130}, {240, 150}, {220, 170},
                             {-5, -5},   {305, -5},  {305, 305}, {-5, 305}};
    FloorRing ring;
    for (int k = 0; k < 4; ++k) ring.push_back({xy[first + k][0] * 1024, xy[first + k][1] * 1024});
    return ring;
  };
  // Orders 0 to 3 start the pillar at each of its four sides; orders 4 to 7 repeat those starts
  // with the whole wall list reversed.
  for (int order = 0; order < 8; ++order) {
    SCOPED_TRACE(order);
    std::vector<std::string> walls;
    for (const Ring& r : rings)
      for (int k = 0; k < 4; ++k) {
        // The pillar's walls start at each of its sides in turn.
        int side = r.first == 4 ? (k + order) % 4 : k;
        // With order 1 the pillar's first wall has side 1 and runs from vertex 5 to 6, and its
        // last has side 0 and runs from 4 to 5.
        int from = r.first + side, to = r.first + (side + 1) % 4;
        // The rings run counter-clockwise, so their inside is on the left of each wall; the map
        // wants the right region first, hence outside before inside.
        walls.push_back("WALL w" + std::to_string(walls.size()) + " " + std::to_string(from) + " " +
                        std::to_string(to) + " " + std::to_string(r.outside) + " " + std::to_string(r.inside) + ";\n");
      }
    // This reverses the sequence of the walls, not the direction of any wall, so the regions on
    // its sides stay right.
    if (order >= 4) std::reverse(walls.begin(), walls.end());
    std::string map = vertices;
    for (const std::string& w : walls) map += w;
    load(map);
    RegionOutline* all = nullptr;
    int32_t count = gl_region_outlines(&all);
    ASSERT_EQ(count, 8);
    for (int32_t i = 0; i < count; ++i)
      EXPECT_EQ(all[i].border, std::strcmp(all[i].region->name, "out") == 0) << all[i].region->name;
    const RegionOutline* room = outline_of("room", all, count);
    ASSERT_NE(room, nullptr);
    std::vector<FloorRing> room_rings;
    // The ring from vertex 24 on lies between the outside and the void and does not bound the
    // room. The others leave 90000 - 10000 - 4 * 800 = 76800 square units of floor.
    for (const Ring& r : rings)
      if (r.first < 24) room_rings.push_back(ring_points(r.first));
    EXPECT_EXACT_COVER(room->polys, room_rings);
  }
}

TEST_F(RegionMesh, MovingAWallVertexRebuildsOnlyTheOutlinesThatUseIt) {
  load(kRooms);
  RegionOutline* all = nullptr;
  int32_t count = gl_region_outlines(&all);
  const RegionOutline* room = outline_of("room", all, count);
  const RegionOutline* hall = outline_of("hall", all, count);
  const RegionOutline* out = outline_of("out", all, count);
  ASSERT_TRUE(room && hall && out);
  // Kept to tell a reused outline from a rebuilt one: an outline that was not rebuilt still holds
  // the same triangle array.
  const int32_t* room_triangles = room->polys.triangles;
  Vertex* corner = nullptr;
  for (Vertex* v = world_vertices; v; v = v->next)
    if (v->x == 30 * 1024 && v->y == 0) corner = v;
  ASSERT_NE(corner, nullptr);
  // The vertex is moved directly in the world's record, with no call to the cache; the next
  // request has to notice the change itself.
  corner->x = 35 * 1024;
  // The room, hall and out pointers are read again below without a new lookup, so the rebuild has
  // to keep the outlines where they are in the array.
  ASSERT_EQ(gl_region_outlines(&all), count);
  EXPECT_EQ(room->polys.triangles, room_triangles) << "the room does not use the moved vertex";
  EXPECT_EQ(hall->max_x, 35 * 1024);
  // An outline keeps the coordinates its wall vertices had when it was built. The copy must now
  // show the new x, or the next comparison would work from old values.
  bool out_saw_it = false;
  for (int32_t i = 0; i < out->wall_vertex_count; ++i)
    out_saw_it |= out->wall_vertices[i].vertex == corner && out->wall_vertices[i].x == 35 * 1024;
  EXPECT_TRUE(out_saw_it) << "the outside's hole uses it too";
  EXPECT_EQ(out->border, 1);
}

TEST_F(RegionMesh, OutOfMemoryARegionIsLeftOutWithOneLineAndTheOthersStay) {
  load(kRooms);
  const char* kLine = "out of memory triangulating region ";
  // Each round allows one more allocation than the last, so the refusal falls on each step of the
  // build in turn. The loop ends at the first round that builds all four outlines without a
  // message.
  for (int k = 0;; ++k) {
    gl_flats_free();
    // The allocator's level with the cache empty, to which it must return at the end of the round.
    uint64_t held = tri_alloc_stats().current;
    testing::internal::CaptureStderr();
    // Armed just before the build and disarmed with -1 straight after it, so that the refusal
    // touches nothing else in the test.
    tri_alloc_refuse_after(k);
    RegionOutline* all = nullptr;
    int32_t count = gl_region_outlines(&all);
    tri_alloc_refuse_after(-1);
    std::string console = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << "refused after " << k << ": " << console);
    if (count == 4 && console.empty()) {
      // Guards the test itself: if refusals had no effect, round 0 would already succeed and the
      // loop would have tested nothing.
      EXPECT_GT(k, 8);
      break;
    }
    // Each region left out for want of memory says so once, by name.
    int lines = 0;
    // The name is the text between the fixed words and the next semicolon: "... region hall; ..."
    // gives "hall".
    for (size_t at = console.find(kLine); at != std::string::npos; at = console.find(kLine, at + 1)) {
      std::string name = console.substr(at + std::strlen(kLine), console.find(';', at) - at - std::strlen(kLine));
      EXPECT_EQ(outline_of(name.c_str(), all, count), nullptr) << name;
      ++lines;
    }
    // With no array at all, the build may have failed before it came to any region, so the lines
    // are compared with the missing outlines only when there is one.
    if (all) {
      EXPECT_EQ(lines, 4 - count) << "the outlines that could be built stay";
    }
    for (int32_t i = 0; i < count; ++i) EXPECT_GT(all[i].polys.triangle_count, 0);
    gl_flats_free();
    EXPECT_EQ(tri_alloc_stats().current, held) << "everything taken is given back";
  }
}

TEST_F(RegionMesh, ASlopedFloorIsCutIntoSlabsAndItsBoxFollowsTheVertexHeights) {
  load("VERTEX 0 0; VERTEX 20 0 2.5; VERTEX 20 10; VERTEX 10 10; VERTEX 10 20; VERTEX 0 20;\n"
       "REGION out 0 8; REGION ell 0 8;\n"
       "WALL a 0 1 0 1; WALL b 1 2 0 1; WALL c 2 3 0 1; WALL d 3 4 0 1; WALL e 4 5 0 1; WALL f 5 0 0 1;\n");
  // Set after the load and before the first request, so that the outline is built for a region
  // whose floor already slopes.
  region("ell")->flags |= REGION_FLOOR_ASCEND;
  RegionOutline* all = nullptr;
  int32_t count = gl_region_outlines(&all);
  const RegionOutline* ell = outline_of("ell", all, count);
  ASSERT_NE(ell, nullptr);
  EXPECT_EQ(ell->polys.triangle_count, 4) << "two slabs";
  // Two slabs with four corners each, not shared between them. The L has six map vertices; a cut
  // from its inner corner ends partway along a wall, and that new point needs a link too, to get a
  // height.
  EXPECT_EQ(ell->polys.vertex_count, 8);
  for (int32_t i = 0; i < ell->polys.vertex_count; ++i) EXPECT_NE(ell->links[i].from, nullptr) << i;
  int32_t box[6];
  // The box holds the lowest x, y and z, then the highest. The argument before it picks the floor
  // (0) or the ceiling (1).
  gl_region_surface_bounds(ell, region("ell"), 0, box);
  EXPECT_EQ(box[2], 0);
  // The vertex height 2.5 of the map, times 1024.
  EXPECT_EQ(box[5], 2560);
  gl_region_surface_bounds(ell, region("ell"), 1, box);
  EXPECT_EQ(box[2], 8192) << "the ceiling is flat";
  EXPECT_EQ(box[5], 8192);
}

// A one-contour outline of the given area and orientation as found.
struct FakeOutline {
  // The contour points at this array and the outline at the contour, so a FakeOutline must stay in
  // place and outlive each copy made of its outline.
  TriPoint points[4];
  Contour contour{};
  RegionOutline outline{};
  // The points are stored counter-clockwise either way; reversed only sets the flag that says the
  // ring was found clockwise.
  FakeOutline(int32_t side, int reversed) {
    TriPoint p[4] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
    std::copy(p, p + 4, points);
    contour = {points, 4, 0, reversed, 0};
    outline.polys.contours = &contour;
    outline.polys.contour_count = 1;
  }
};

TEST(RegionBorder, EqualAreasGoToTheLaterOnlyWhenItAloneWasFoundCounterClockwise) {
  struct Case {
    int first_reversed, second_reversed, second_side;
    int border;  // index of the winner
  } cases[] = {
      {1, 0, 10, 1},  // the later was found counter-clockwise, the earlier not
      {0, 0, 10, 0},
      {1, 1, 10, 0},
      {0, 1, 10, 0},
      {0, 1, 11, 1},  // a larger area always wins
  };
  for (const auto& c : cases) {
    FakeOutline a(10, c.first_reversed), b(c.second_side, c.second_reversed);
    // The copies still refer to the contours inside a and b, which live until the end of the
    // round.
    RegionOutline both[2] = {a.outline, b.outline};
    mesh_mark_largest(both, 2);
    EXPECT_EQ(both[c.border].border, 1) << c.first_reversed << c.second_reversed << c.second_side;
    EXPECT_EQ(both[1 - c.border].border, 0);
  }
}

// One side is a single region open from 0 to 100. The other is a stack open at 20 to 40 and 60 to
// 80, joined through below, with both members naming b_top as their head.
TEST(RegionStacks, WallSpansAreTheGapsOfOneSideLeftByTheOther) {
  Region a{}, b_top{}, b_low{};
  a.floor_hgt = 0, a.ceil_hgt = 100;
  a.top = &a;
  b_top.floor_hgt = 60, b_top.ceil_hgt = 80;
  b_low.floor_hgt = 20, b_low.ceil_hgt = 40;
  b_top.top = b_low.top = &b_top;
  b_top.below = &b_low;
  // The reference is shared state that the stack functions read, so it has to be set before the
  // first of them is called.
  gl_set_stack_reference(-1000);  // below every head's floor: the whole stack counts
  StackInterval spans[8];
  ASSERT_EQ(gl_wall_spans(&a, &b_top, 0, 0, spans, 8), 3);
  const int32_t expect[3][2] = {{0, 20}, {40, 60}, {80, 100}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].low, expect[i][0]);
    EXPECT_EQ(spans[i].high, expect[i][1]);
  }
  // Each end of a span names the region that bounds it and which surface does so: kind 0 is its
  // floor, kind 1 its ceiling. The middle span starts on the ceiling of b_low, at 40.
  EXPECT_EQ(spans[0].below, &a);
  EXPECT_EQ(spans[0].low_kind, 0);
  EXPECT_EQ(spans[0].above, &b_low);
  EXPECT_EQ(spans[0].high_kind, 0) << "bounded by the low region's floor";
  EXPECT_EQ(spans[1].below, &b_low);
  EXPECT_EQ(spans[1].low_kind, 1);
  EXPECT_EQ(spans[2].above, &a);
  EXPECT_EQ(spans[2].high_kind, 1);
  EXPECT_EQ(gl_wall_spans(&a, &b_top, 0, 0, spans, 2), 2) << "limited by max";

  // A sloped floor moves its interval by the offset times its sign.
  a.flags = REGION_FLOOR_DESCEND;
  StackInterval one[2];
  ASSERT_EQ(gl_stack_intervals(&a, 30, 1, one, 2), 1);
  EXPECT_EQ(one[0].low, -30);
  EXPECT_EQ(mesh_pick_lower(&a), &a);
  EXPECT_EQ(mesh_pick_lower(&b_top), &b_top) << "the region below has the lower floor";
}

TEST(RegionLinks, PointsOnWallsAreLinkedAndZeroLengthWallsSkipped) {
  Vertex v0{}, v1{}, v2{};
  v1.x = 2048, v1.z = 1024;
  v2.x = 2048;  // v1 and v2 coincide: a zero-length wall
  v0.z = -1024;
  Region head{};
  WorldObject zero{}, real{};
  zero.vertex1 = &v1, zero.vertex2 = &v2, zero.left = &head;
  real.vertex1 = &v0, real.vertex2 = &v1, real.left = &head;
  // The zero-length wall comes first in the list, so the walk has to get past it to reach the real
  // one.
  head.left_list = &zero;
  zero.left_link = &real;
  // Four x, y pairs: the middle of the wall, its start, a point one unit off the wall, and one far
  // past its end. The first three are linked.
  const int32_t points[] = {1024, 0, 0, 0, 512, 1, 9000, 0};
  VertexLink* links = nullptr;
  ASSERT_EQ(mesh_triangle_walls(&head, points, 4, &links), 3);
  EXPECT_EQ(links[0].from, &v0);
  EXPECT_EQ(links[0].to, &v1);
  // Fractions count in 1024ths of the wall: 1024 of 2048 gives 512. The height there is -1024 +
  // 2048 * 512 / 1024 = 0.
  EXPECT_EQ(links[0].fraction, 512);
  EXPECT_EQ(mesh_interp_height(&links[0]), 0);
  EXPECT_EQ(links[1].from, &v0);
  EXPECT_EQ(links[1].to, &v0);
  EXPECT_EQ(mesh_interp_height(&links[1]), -1024);
  // One unit off the wall is still taken as on it: 512 of 2048 gives 256, and a height of -1024 +
  // 2048 / 4 = -512.
  EXPECT_EQ(links[2].fraction, 256);
  EXPECT_EQ(mesh_interp_height(&links[2]), -512);
  EXPECT_EQ(links[3].from, nullptr) << "beyond the wall's end";
  // The links, like the edges below, belong to the caller and are released with free.
  std::free(links);

  TriEdge* edges = nullptr;
  ASSERT_EQ(mesh_collect_edges(&head, &edges), 1) << "the zero-length wall gives no edge";
  EXPECT_EQ(edges[0].x1, 2048);
  std::free(edges);
}

TEST(RegionBounds, WallBoxSpansBothSidesAndIsWidened) {
  Vertex v0{}, v1{};
  v1.x = 5000, v1.y = -300, v1.z = -70;
  Region right{}, left{}, left_low{};
  right.floor_hgt = 10, right.ceil_hgt = 500;
  left.floor_hgt = 100, left.ceil_hgt = 900;
  left_low.floor_hgt = -200, left_low.ceil_hgt = 50;
  left.below = &left_low;
  WorldObject wall{};
  wall.vertex1 = &v0, wall.vertex2 = &v1, wall.region = &right, wall.left = &left;
  wall.position = -30, wall.size_y = 5;
  int32_t box[6];
  gl_wall_bounds(&wall, box);
  // The heights reach from the lowest floor of either side's stack, -200, to the highest ceiling,
  // 900. Both are widened by 105, which is 70 for the vertex height, 30 for the position and 5 for
  // the size.
  const int32_t expect[6] = {0, -300, -200 - 105, 5000, 0, 900 + 105};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expect[i]) << i;
  // With no region on either side there is no floor or ceiling to go by, so the height range is
  // left practically unlimited.
  wall.region = wall.left = nullptr;
  gl_wall_bounds(&wall, box);
  EXPECT_EQ(box[2], -0x40000000);
  EXPECT_EQ(box[5], 0x3FFFFFFF);
}

TEST(ColourTables, PaletteToRgbaAndAShadeRampWorkedByHand) {
  uint8_t pal[768] = {};
  pal[3] = 63, pal[4] = 32, pal[5] = 1;
  uint8_t rgba[1024];
  gl_palette_to_rgba(pal, rgba);
  EXPECT_EQ(rgba[0] | rgba[1] | rgba[2] | rgba[3], 0);
  EXPECT_EQ(rgba[4], 255);
  // Six bits become eight by repeating the top bits below: 32 gives 128 + 2 = 130, 63 gives the
  // full 255, and 1 gives 4.
  EXPECT_EQ(rgba[5], 130);
  EXPECT_EQ(rgba[6], 4);
  EXPECT_EQ(rgba[7], 255);

  // Every colour (1, 2, 3) but colour 5 (4, 4, 4); table 0 shows black,
  // table 16 is the identity, table 31 shows colour 5 everywhere.
  for (int k = 1; k < 256; ++k) pal[k * 3] = 1, pal[k * 3 + 1] = 2, pal[k * 3 + 2] = 3;
  pal[15] = pal[16] = pal[17] = 4;
  std::vector<uint8_t> tables(32 * 256);
  for (int k = 0; k < 256; ++k) tables[16 * 256 + k] = uint8_t(k), tables[31 * 256 + k] = 5;
  int32_t ramp[96];
  // The pointer goes to the middle table, with 16 tables before it and 15 after.
  gl_ramp_from_shades(tables.data() + 16 * 256, pal, ramp);
  // An entry is the shaded sum of colours 1 to 255 times 1024, divided by their unshaded sum. For
  // red the unshaded sum is 254 * 1 + 4 = 258 and table 31 gives 255 * 4 = 1020, so 1020 * 1024 /
  // 258 = 4048, rounded down.
  const int32_t expect[][3] = {{0, 0, 0}, {1024, 1024, 1024}, {4048, 2040, 1363}};
  const int entries[] = {0, 16, 31};
  for (int i = 0; i < 3; ++i)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(ramp[entries[i] * 3 + ch], expect[i][ch]) << entries[i] << " " << ch;
  // Without shade tables the ramp falls back to full brightness. Entry 0 held 0 from the call
  // before, so the check shows that it was written anew.
  gl_ramp_from_shades(nullptr, pal, ramp);
  EXPECT_EQ(ramp[0], 1024);
}

TEST(CameraHelpers, CulledBoxesRectMapsAndWallPatches) {
  GlCamera cam;
  // The camera stands at the origin and looks along x, with its right toward negative y.
  const float dir[2] = {1, 0}, right[2] = {0, -1};
  gl_make_camera(&cam, dir, right, 0, 0, 0, 0, 1, 1);
  const int32_t ahead[6] = {10240, -1024, -1024, 12288, 1024, 1024};
  const int32_t behind[6] = {-12288, -1024, -1024, -10240, 1024, 1024};
  // In front of the camera but far to the left: even at its far edge it is 20480 to the side for
  // 2048 of depth.
  const int32_t left_side[6] = {1024, 20480, -1024, 2048, 22528, 1024};
  EXPECT_EQ(gl_box_distance(&cam, ahead), 1);
  EXPECT_EQ(gl_box_distance(&cam, behind), 0);
  EXPECT_EQ(gl_box_distance(&cam, left_side), 0);
  // Without a camera nothing is culled, not even the box behind.
  EXPECT_EQ(gl_box_distance(nullptr, behind), 1);

  float m[6];
  const int32_t inner[4] = {10, 20, 100, 50}, outer[4] = {0, 0, 200, 100};
  // Rectangles are x, y, width, height. The scale is 100 / 200 = 0.5, and the centre at 60 of 200
  // lies at 2 * 60 / 200 - 1 = -0.4. The 2.8 is (1 + 0.4) / 0.5, the outer right edge measured in
  // the inner rectangle.
  gl_rect_ndc_map(inner, outer, m);
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[1], 0.5f);
  EXPECT_FLOAT_EQ(m[2], -0.4f);
  EXPECT_FLOAT_EQ(m[3], -0.1f);
  EXPECT_FLOAT_EQ(m[4], 2.8f);
  // A rectangle without width would lead to a division by zero, so the map falls back to scale 1
  // and offset 0.
  const int32_t flat[4] = {0, 0, 0, 10};
  gl_rect_ndc_map(flat, outer, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[2], 0.0f);

  float cx[4], cy[4], ch[4];
  ASSERT_EQ(gl_cut_quad_at_height(cx, cy, ch, 0, 0, 0, 10, 0, 10, 10, 5, -5, 5, -5), 1);
  EXPECT_FLOAT_EQ(cx[2], -10.0f);  // (5 - 0) / (-5 - 0) of the way: behind the eye
  EXPECT_FLOAT_EQ(ch[2], 5.0f);
  // The eye's height, 0, equals one of the bounds here, so the ratio measured from the eye has no
  // usable value and no patch is made.
  EXPECT_EQ(gl_cut_quad_at_height(cx, cy, ch, 0, 0, 0, 10, 0, 10, 10, 5, 0, 5, -5), 0) << "eye level with a bound";
  EXPECT_EQ(gl_cut_quad_at_height(cx, cy, ch, 0, 0, 0, 10, 0, 10, 10, 5, -5, -1, 1), 0) << "the eye between the bounds";
}

}  // namespace
