// A small hand-built level for the renderer tests: two rooms joined by an
// opening with a step and a lintel, a region stack (a bridge), a lifted floor,
// a sky, a FENCE grille, things and an actor; the predefined skills, the plane
// under SDL's offscreen driver, and a picture of the view's lists.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_video.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/symbols.h"
#include "world/define.h"
#include "world/geometry.h"
#include "world/link.h"
#include "world/map.h"
#include "world/release.h"
#include "world/world.h"

constexpr Fixed U = 1024;  // one unit

class SwWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    ASSERT_EQ(plat_video_init(), 1);
    qsc_init_char_classes();
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    world_has_map = 1;
    qsc_nexus = 14;
  }
  void TearDown() override {
    release();
    qsc_nexus = 14;
  }
  static void release() {
    mem_fail_after(-1);
    world_load_mode = 0;
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    world_has_map = 0;
    sw_size_reported = 0;
    msg_error_count = 0;
  }

  // ---- Building ----
  Region* region(const char* name, Fixed floor, Fixed ceil, uint32_t flags = 0) {
    EXPECT_EQ(obj_add_region_part(name), 0);
    Region* r = world_last_region_part;
    r->floor_hgt = floor;
    r->ceil_hgt = ceil;
    r->flags |= flags;
    return r;
  }
  Vertex* vertex(Fixed x, Fixed y, Fixed z = 0) {
    for (Vertex* v = world_vertices; v; v = v->next)
      if (v->x == x && v->y == y && v->z == z) return v;
    Vertex* v;
    obj_vertex_new(&v);
    v->x = x;
    v->y = y;
    v->z = z;
    return v;
  }
  // A wall from a to b with `left` on its left (seen turning counter-clockwise
  // from the direction a to b) and `right` on the other side.
  WorldObject* wall(Vertex* a, Vertex* b, Region* left, Region* right, uint32_t flags = 0) {
    std::string name = "w" + std::to_string(++names_);
    WorldObject* o;
    obj_new_object(name.c_str(), SYM_WALL, &o);
    o->vertex1 = a;
    o->vertex2 = b;
    o->region = left;
    o->left = right;
    o->flags |= flags;
    o->length = map_wall_length(a->x, a->y, b->x, b->y);
    return o;
  }
  // The walls of a polygon given counter-clockwise around `inside`.
  void room(std::vector<Vertex*> corners, Region* inside, Region* outside = nullptr) {
    for (size_t i = 0; i < corners.size(); ++i)
      wall(corners[i], corners[(i + 1) % corners.size()], inside, outside ? outside : inside);
  }
  WorldObject* thing(Fixed x, Fixed y, Region* r, Fixed size_x, Fixed size_y, uint32_t flags = 0) {
    std::string name = "t" + std::to_string(++names_);
    WorldObject* o;
    obj_new_object(name.c_str(), SYM_THING, &o);
    o->vertex1 = vertex(x, y);
    o->region = r;
    o->flags |= OBJ_THING | flags;
    o->size_x = size_x;
    o->size_y = size_y;
    return o;
  }

  // Room A: 0..16 x 0..16, floor 0, ceiling 8. Room B: 16..32 x 0..16, floor
  // 1, ceiling 6 under a sky. The opening in x = 16 runs from y 6 to 10; the
  // rest of that line is solid. In B a bridge (stack head S, floor 3, ceiling
  // 6, over S1, floor 1, ceiling 2) spans x 24..28. In A: a lifted floor L at
  // 4..8 x 10..14 (rising from 0 to 1 unit), a FENCE grille from (4, 3) to
  // (8, 3), a thing and an actor.
  void build_level() {
    a = region("roomA", 0, 8 * U);
    b = region("roomB", 1 * U, 6 * U, REGION_CEIL_SKY);
    s = region("bridge", 3 * U, 6 * U, REGION_CEIL_SKY);
    s1 = region("under", 1 * U, 2 * U);
    s->below = s1;
    l = region("ramp", 0, 8 * U, REGION_FLOOR_ASCEND);
    Vertex* o00 = vertex(0, 0);
    Vertex* o16 = vertex(16 * U, 0);
    Vertex* o16_6 = vertex(16 * U, 6 * U);
    Vertex* o16_10 = vertex(16 * U, 10 * U);
    Vertex* o16_16 = vertex(16 * U, 16 * U);
    Vertex* o0_16 = vertex(0, 16 * U);
    // Room A's outline; the solid parts of x = 16 have A on both sides.
    wall(o00, o16, a, a);
    wall(o16, o16_6, a, a);
    wall(o16_6, o16_10, a, b);
    wall(o16_10, o16_16, a, a);
    wall(o16_16, o0_16, a, a);
    wall(o0_16, o00, a, a);
    // Room B, with the bridge's edges at x = 24 and x = 28.
    Vertex* o24 = vertex(24 * U, 0);
    Vertex* o28 = vertex(28 * U, 0);
    Vertex* o32 = vertex(32 * U, 0);
    Vertex* o32_16 = vertex(32 * U, 16 * U);
    Vertex* o28_16 = vertex(28 * U, 16 * U);
    Vertex* o24_16 = vertex(24 * U, 16 * U);
    wall(o16, o24, b, b);
    wall(o24, o28, s, s);
    wall(o28, o32, b, b);
    wall(o32, o32_16, b, b);
    wall(o32_16, o28_16, b, b);
    wall(o28_16, o24_16, s, s);
    wall(o24_16, o16_16, b, b);
    wall(o16_16, o16_10, b, b);
    wall(o16_6, o16, b, b);
    wall(o24, o24_16, b, s);
    wall(o28_16, o28, b, s);
    // The ramp: its far edge lifted by one unit.
    Vertex* r1 = vertex(4 * U, 10 * U, 0);
    Vertex* r2 = vertex(8 * U, 10 * U, 0);
    Vertex* r3 = vertex(8 * U, 14 * U, 1 * U);
    Vertex* r4 = vertex(4 * U, 14 * U, 1 * U);
    room({r1, r2, r3, r4}, l, a);
    fence = wall(vertex(4 * U, 3 * U), vertex(8 * U, 3 * U), a, a, OBJ_FENCE);
    fence->size_y = 2 * U;
    post = thing(10 * U, 8 * U, a, 2 * U, 3 * U);
    actor = thing(12 * U, 4 * U, a, 1 * U, 4 * U, OBJ_ACTOR);
    level_link_world();
  }

  // ---- Viewing ----
  // The renderer for a screen of w x h and the player at (x, y, z) facing angle.
  void open_screen(int w, int h) {
    qsc_screen_width = w;
    qsc_screen_height = h;
    ASSERT_NE(sw_init(w, h), nullptr);
  }
  void place_player(Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    *vm_skill_player_x = x;
    *vm_skill_player_y = y;
    *vm_skill_player_z = z;
    *input_skill_player_angle = angle;
    world_player_region = r;
    world_update_floor_ceil(r);
  }

  // A picture of the view's lists: each flat span in a shade of its region's
  // index, then, back to front, the visible rows of each record in a shade of
  // its object's number (fill records in colour 1).
  static std::vector<uint8_t> record_plane() {
    int w = sw_screen.view_width, h = sw_screen.view_height;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 0);
    auto paint = [&](int x, int64_t top, int64_t bottom, uint8_t c) {
      int64_t first = std::max<int64_t>((top >> 10) + 1, 0), last = std::min<int64_t>(bottom >> 10, h - 1);
      for (int64_t y = first; y <= last; ++y) plane[y * w + x] = c;
    };
    for (int y = 0; y < h; ++y)
      for (const FlatSpan* f = sw_row_first[y]; f; f = f->next)
        if (f->region)
          for (int x = f->last_col; x <= f->first_col && x < w; ++x)
            plane[y * w + x] = static_cast<uint8_t>(16 + 12 * (f->region->index % 8));
    for (int x = 0; x < w; ++x) {
      const DrawRecord* r = sw_col_last[x];
      for (; r; r = r->prev) {
        int64_t top = r->top, bottom = r->bottom;
        if (r->kind & SW_KIND_FILL) {
          paint(x, top, bottom, 1);
          continue;
        }
        uint8_t c = static_cast<uint8_t>(120 + 9 * (r->object->number % 15));
        if (r->kind & SW_KIND_THING_RECORD) {
          paint(x, std::max<int64_t>(top, r->rows[SW_THING_TOP]), std::min<int64_t>(bottom, r->rows[SW_THING_BOTTOM]), c);
          continue;
        }
        if (r->kind & SW_KIND_LOWER)
          paint(x, std::max<int64_t>(top, r->rows[SW_FAR_FLOOR]), std::min<int64_t>(bottom, r->rows[SW_NEAR_FLOOR]), c);
        if (r->kind & SW_KIND_UPPER)
          paint(x, std::max<int64_t>(top, r->rows[SW_NEAR_CEIL]), std::min<int64_t>(bottom, r->rows[SW_FAR_CEIL]), c);
      }
    }
    return plane;
  }
  // Compares a plane with its golden picture (a binary PGM file); with
  // VELMOR_REGEN_GOLDEN set the file is written instead.
  static void expect_golden(const std::string& name, const std::vector<uint8_t>& plane, int w, int h) {
    std::string path = std::string(VELMOR_SOURCE_DIR) + "/render_sw/tests/golden/" + name + ".pgm";
    std::ostringstream out;
    out << "P5\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
    std::string bytes = out.str();
    if (std::getenv("VELMOR_REGEN_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << bytes;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << path;
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), bytes.size()) << name;
    size_t diff = 0;
    for (size_t i = 0; i < bytes.size(); ++i) diff += expected[i] != bytes[i];
    EXPECT_EQ(diff, 0u) << name << ": bytes differ";
  }

  Region *a = nullptr, *b = nullptr, *s = nullptr, *s1 = nullptr, *l = nullptr;
  WorldObject *fence = nullptr, *post = nullptr, *actor = nullptr;
  int names_ = 0;
};
