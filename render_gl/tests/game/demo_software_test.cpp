// The demo's hall as the software renderer draws it, at the first tick (the
// plane before the OpenGL world pass clears the view): the guard and the
// statue stand whole in front of the walls, and the hall's floor runs on
// under the grille.
#include <set>
#include <string>

#include "render_gl/tests/game/demo_frame.h"
#include "render_sw/palette.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// Every palette index a texture's pictures can show through the shade tables.
std::set<uint8_t> shown_colours(const Texture* t) {
  std::set<uint8_t> out;
  if (!t || !t->frames) return out;
  int frames = std::max(t->sides, 1) * std::max(t->cycles, 1);
  for (int i = 0; i < frames; ++i) {
    const Bitmap* b = t->frames[i].bitmap;
    if (!b || !b->pixels) continue;
    for (int64_t p = 0; p < int64_t{b->width} * b->height; ++p) {
      uint8_t c = b->pixels[p];
      if (c == 0) continue;
      out.insert(c);
      for (int level = -16; level < 16 && pal_shade_centre; ++level) out.insert(pal_shade_centre[level * 256 + c]);
    }
  }
  return out;
}

// The hall's guard (its one actor) and its statue (the thing of eight sides
// that is shown; the crypt's urn, of the same texture, waits invisible).
WorldObject* the_guard() {
  for (WorldObject* o = world_objects; o; o = o->next)
    if ((o->flags & OBJ_ACTOR) && !(o->flags & OBJ_INVISIBLE) && o->vertex1) return o;
  return nullptr;
}
WorldObject* the_statue() {
  for (WorldObject* o = world_objects; o; o = o->next)
    if ((o->flags & OBJ_THING) && !(o->flags & (OBJ_ACTOR | OBJ_INVISIBLE)) && o->vertex1 && o->texture &&
        o->texture->sides == 8)
      return o;
  return nullptr;
}

// Pixels of the software view inside a box of plane pixels whose colour is in the set.
int count_in(const DemoFrame& f, const std::set<uint8_t>& colours, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(y0, f.view_y); y < std::min(y1, f.view_y + f.view_h); ++y)
    for (int x = std::max(x0, f.view_x); x < std::min(x1, f.view_x + f.view_w); ++x)
      n += colours.count(f.software[static_cast<size_t>(y) * f.plane_w + x]) != 0;
  return n;
}

// The region whose floor or ceiling the view's flat spans give a view pixel.
const Region* span_region_at(int column, int row) {
  for (const FlatSpan* f = sw_row_first[row]; f; f = f->next)
    if (f->region && f->last_col <= column && column <= f->first_col) return f->region;
  return nullptr;
}

// Pixels of the software view that two frames draw differently.
int count_changed(const DemoFrame& a, const DemoFrame& b) {
  int n = 0;
  for (int y = a.view_y; y < a.view_y + a.view_h; ++y)
    for (int x = a.view_x; x < a.view_x + a.view_w; ++x) {
      size_t at = static_cast<size_t>(y) * a.plane_w + x;
      n += a.software[at] != b.software[at];
    }
  return n;
}

// Where a point of the map lies in the view of a camera: its column and the
// rows of two heights, from the camera's projection (plane pixels).
struct Projected {
  double column, row_low, row_high, scale;  // scale: pixels per unit at its depth
  bool in_front;
};
Projected project(const DemoFrame& f, const DemoCamera& c, double x, double y, double low, double high) {
  double dx = x - c.x, dy = y - c.y;
  double depth = dx * std::cos(c.angle) + dy * std::sin(c.angle);
  double side = -dx * std::sin(c.angle) + dy * std::cos(c.angle);
  double tan_half = std::tan(*vm_skill_player_arc / 2048.0);
  double across = f.view_w / 2 / tan_half, up = f.view_h / (4.0 / 3.0 * tan_half * *vm_skill_aspect / 1024.0);
  Projected p;
  p.in_front = depth > 1;
  p.column = f.view_x + f.view_w / 2 - 1 - side / depth * across;
  p.row_low = f.view_y + f.view_h / 2 + (c.z - low) / depth * up;
  p.row_high = f.view_y + f.view_h / 2 + (c.z - high) / depth * up;
  p.scale = across / depth;
  return p;
}

using DemoSoftware = DemoWorld;

// Share of a picture's texels that are not colour 0.
double filled_share(const Bitmap* b) {
  if (!b || !b->pixels || b->width <= 0 || b->height <= 0) return 0;
  int64_t n = 0, all = int64_t{b->width} * b->height;
  for (int64_t i = 0; i < all; ++i) n += b->pixels[i] != 0;
  return static_cast<double>(n) / all;
}

// The guard at its first step of the patrol, seen from the middle of the
// hall, and the statue from every side the hall lets one see it from: the
// pixels that change when the figure is left out are about as many as its
// picture fills of the box it stands in (inside the view); a figure covered
// by the wall behind it changes a sliver or nothing.
TEST_F(DemoSoftware, TheGuardAndTheStatueStandWholeInFrontOfTheWalls) {
  DEMO_START();
  struct Figure {
    const char* name;
    WorldObject* thing;
    double bearing_from, bearing_to;  // where the cameras stand, seen from the figure
  };
  for (Figure fig : {Figure{"guard", the_guard(), 0.3, 1.2}, Figure{"statue", the_statue(), 3.3, 4.6}}) {
    WorldObject* o = fig.thing;
    ASSERT_NE(o, nullptr) << fig.name;
    double x = o->vertex1->x / 1024.0, y = o->vertex1->y / 1024.0;
    double bottom = (o->height + o->vertex1->z) / 1024.0, top = bottom + o->size_y / 1024.0;
    for (int k = 0; k < 4; ++k) {
      double bearing = fig.bearing_from + (fig.bearing_to - fig.bearing_from) * k / 3;
      DemoCamera c{"figure", x + 14 * std::cos(bearing), y + 14 * std::sin(bearing), 6, bearing + 3.14159265, 0};
      demo_place(c);
      obj_select_side_frame(o);  // the side the camera sees, as a tick would choose it
      DemoFrame with = demo_frame(c);
      o->flags |= OBJ_INVISIBLE;
      DemoFrame without = demo_frame(c);
      o->flags &= ~OBJ_INVISIBLE;
      Projected p = project(with, c, x, y, bottom, top);
      ASSERT_TRUE(p.in_front);
      double half = o->size_x / 1024.0 / 2 * p.scale;
      double box_w = std::min(p.column + half, double(with.view_x + with.view_w)) - std::max(p.column - half, double(with.view_x));
      double box_h = std::min(p.row_low, double(with.view_y + with.view_h)) - std::max(p.row_high, double(with.view_y));
      double expected = std::max(box_w, 0.0) * std::max(box_h, 0.0) * filled_share(o->bitmap);
      int seen = count_changed(with, without);
      RecordProperty(std::string(fig.name) + "_" + std::to_string(k),
                     std::to_string(seen) + " of " + std::to_string(static_cast<int>(expected)));
      EXPECT_GT(seen, expected * 0.75) << fig.name << " from bearing " << bearing << ": " << seen << " of " << expected;
      EXPECT_LT(seen, expected * 1.25) << fig.name << " from bearing " << bearing << ": " << seen << " of " << expected;
    }
  }
}

// From the hall toward the alcove: the rows between the grille's foot and the
// bottom of the view show the hall's floor, not a black block, and they are
// the hall's floor rows, not the alcove's floor carried on below the grille.
TEST_F(DemoSoftware, TheHallsFloorRunsOnUnderTheGrille) {
  DEMO_START();
  const Region* hall = world_region_at_point(32 * 1024, 32 * 1024);
  ASSERT_TRUE(hall && hall->floor_tex);
  std::set<uint8_t> floor = shown_colours(hall->floor_tex);
  for (const DemoCamera& c : {DemoCamera{"grille", 10, 32, 10, 0.0, 0}, DemoCamera{"near", 40, 32, 8, 0.0, 0},
                              DemoCamera{"askew", 30, 26, 9, 0.25, 0}}) {
    DemoFrame f = demo_frame(c);
    // The grille's two ends at its foot, and the bottom of the view.
    Projected left = project(f, c, 64, 40, 0, 0), right = project(f, c, 64, 24, 0, 0);
    ASSERT_TRUE(left.in_front && right.in_front) << c.name;
    int x0 = static_cast<int>(std::max(left.column, double(f.view_x))) + 2;
    int x1 = static_cast<int>(std::min(right.column, double(f.view_x + f.view_w))) - 2;
    int y0 = static_cast<int>(std::max(left.row_low, right.row_low)) + 2, y1 = f.view_y + f.view_h;
    int area = std::max(x1 - x0, 0) * std::max(y1 - y0, 0);
    ASSERT_GT(area, 100) << c.name;
    int seen = count_in(f, floor, x0, y0, x1, y1);
    RecordProperty(std::string("floor_") + c.name, std::to_string(seen) + "/" + std::to_string(area));
    EXPECT_GT(seen, area * 9 / 10) << c.name << ": " << seen << " floor pixels of " << area;
    int hall_rows = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) hall_rows += span_region_at(x - f.view_x, y - f.view_y) == hall;
    EXPECT_GT(hall_rows, area * 9 / 10) << c.name << ": " << hall_rows << " of " << area << " rows of the hall's floor";
  }
}

}  // namespace
