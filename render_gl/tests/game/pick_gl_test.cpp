// Picking under -GL: the pointer touches a model where the OpenGL picture
// shows it, level or tilted, though the software view the pick walks moves
// its horizon where the OpenGL camera turns.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "render_gl/tests/game/lit_room.h"
#include "render_sw/pick.h"
#include "world/records/world.h"

namespace {

WorldObject* thing_named(const char* name) {
  for (WorldObject* o = world_objects; o; o = o->next)
    if ((o->flags & OBJ_THING) && o->name && std::strcmp(o->name, name) == 0) return o;
  return nullptr;
}

// Per view row, the first and last column of a set of pixels.
using RowExtents = std::map<int, std::pair<int, int>>;

void widen(RowExtents* rows, int col, int row) {
  auto [it, fresh] = rows->try_emplace(row, col, col);
  if (!fresh) it->second = {std::min(it->second.first, col), std::max(it->second.second, col)};
}

using PickGl = LitRoom;

// The lit room's box drawn with its skin, from eye height and from above it
// looking steeply down (PLAYER_TILT 0.9). The columns drawn in each row are
// where the OpenGL picture changes when the box is hidden; the columns
// touched are where the pick finds the box. Rows the software view does not
// reach (its horizon moves where the camera turns) touch nothing.
TEST_F(PickGl, AModelIsTouchedWhereTheOpenGLPictureShowsIt) {
  LIT_ROOM_START();
  WorldObject* box = thing_named("wire_box");
  WorldObject* other = thing_named("point_box");
  ASSERT_TRUE(box && other);
  box->texture->flags &= ~TEX_WIRE;
  other->flags |= OBJ_INVISIBLE;
  const DemoCamera cameras[] = {{"level", 24, 30, 12, 1.5707963, 0}, {"steeply down", 24, 40, 20, 1.5707963, 921}};
  for (const DemoCamera& camera : cameras) {
    SCOPED_TRACE(camera.name);
    DemoFrame shown = demo_frame(camera);
    ASSERT_TRUE(shown.world_pass);
    RowExtents touched, drawn;
    for (int row = 0; row < shown.view_h; ++row)
      for (int col = 0; col < shown.view_w; ++col)
        if (pick_world_at(col, row, 1000 * 1024) == box) widen(&touched, col, row);
    box->flags |= OBJ_INVISIBLE;
    DemoFrame hidden = demo_frame(camera);
    box->flags &= ~OBJ_INVISIBLE;
    for (int row = 0; row < shown.view_h; ++row)
      for (int col = 0; col < shown.view_w; ++col) {
        int wx, wy;
        demo_plane_to_window(shown, shown.view_x + col, shown.view_y + row, &wx, &wy);
        if (std::memcmp(shown.window_pixel(wx, wy), hidden.window_pixel(wx, wy), 3) != 0) widen(&drawn, col, row);
      }

    // Edges may fall a column apart where the two renderers round a corner
    // differently, but neither side leans: most rows agree exactly.
    int rows = 0, exact = 0, lean = 0;
    for (const auto& [row, t] : touched) {
      auto d = drawn.find(row);
      ASSERT_NE(d, drawn.end()) << "touched in row " << row << ", where nothing is drawn";
      for (int diff : {t.first - d->second.first, t.second - d->second.second}) {
        EXPECT_LE(std::abs(diff), 1) << "row " << row << ": touched " << t.first << ".." << t.second << ", drawn "
                                     << d->second.first << ".." << d->second.second;
        exact += diff == 0;
        lean += diff;
      }
      ++rows;
    }
    EXPECT_GE(rows, 60);
    EXPECT_GE(exact, 2 * rows * 85 / 100);
    EXPECT_LE(std::abs(lean), 2 * rows / 10) << "the touched columns lean to one side";
  }
}

}  // namespace
