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
#include "render_sw/tests/game/sw_level.h"
#include "render_sw/tests/golden.h"
#include "render_sw/visibility.h"
#include "script/base/hooks.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/geometry.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

class SwWorld : public ::testing::Test, public SwLevel {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    ASSERT_EQ(plat_video_init(), 1);
    qsc_init_char_classes();
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    sched_set_hooks(sched_hook_table());  // clicks run their actions, as in the engine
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

  // ---- Viewing ----
  // The renderer for a screen of w x h and the player at (x, y, z) facing angle.
  void open_screen(int w, int h) {
    qsc_screen_width = w;
    qsc_screen_height = h;
    ASSERT_NE(sw_init(w, h), nullptr);
  }
  // The world's one VIEW object: a window of size_w x size_h plane pixels at
  // (pos_x, pos_y), seen by a camera thing at (x, y) in r with its eye at
  // height, facing angle.
  View* add_view_object(Fixed x, Fixed y, Region* r, Fixed height, Fixed angle, Fixed size_w, Fixed size_h,
                        Fixed pos_x = 0, Fixed pos_y = 0) {
    WorldObject* cam = thing(x, y, r, U, U);
    cam->height = height;
    cam->angle = angle;
    View* v = static_cast<View*>(mem_alloc(sizeof(View)));
    v->flags = VIEW_VISIBLE;
    v->pos_x = pos_x;
    v->pos_y = pos_y;
    v->size_x = size_w;
    v->size_y = size_h;
    v->genius = cam;
    world_views = v;
    return v;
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
  // Compares a plane with its golden picture (a binary PGM file), or writes
  // the file instead (golden.h).
  static void expect_golden(const std::string& name, const std::vector<uint8_t>& plane, int w, int h) {
    std::string path = std::string(VELMOR_SOURCE_DIR) + "/render_sw/tests/golden/" + name + ".pgm";
    std::ostringstream out;
    out << "P5\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
    std::string bytes = out.str();
    if (golden_regenerate()) {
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

};
