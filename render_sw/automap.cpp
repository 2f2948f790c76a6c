/*
 * Turns the world's walls, things, actors, ways and the player into screen lines under one shared
 * map transform. automap_draw works out scale, centre and clip box from the skill cells, then has
 * emit_map walk the world lists; each line passes through emit, which counts it, hands it to the
 * OpenGL overlay or has automap_draw_line rasterize it into the 8-bit plane. Transform and box are
 * globals: they must be set before a line is emitted, and the transform outlives the call.
 * Positions stay in 1/1024 pixel until emit shifts them down for the plane.
 */
#include "render_sw/automap.h"

#include <algorithm>
#include <cstdlib>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

Fixed automap_scale_x = 0, automap_scale_y = 0;
Fixed automap_centre_x = 0, automap_centre_y = 0;
// automap_draw sets the box only when it really draws; its other modes leave the last one
// standing. Until then the box is empty and automap_draw_line plots nothing.
int32_t automap_left = 0, automap_top = 0, automap_right = 0, automap_bottom = 0;

namespace {

constexpr Fixed kOne = 1024;
constexpr int64_t kFullTurn = 6433;
// A map whose bounds give no extent (no map, or only INVISIBLE objects, keeps
// the starting bounds the other way round) spans the default bounds instead.
constexpr int64_t kDefaultRange = 20000 * int64_t{kOne};

int32_t colour_of(const Fixed* cell, int32_t absent) { return fix_cell(cell, absent * kOne) >> 10; }

// Where the map's lines go this time: the queue only counts them, for the
// caller to hand on.
enum class Sink { Plane, Overlay, Queue };
// Not reset by emit or emit_map: automap_draw clears it before the walk and reads it afterwards.
int32_t queued_lines = 0;

void emit(Sink sink, Fixed x1, Fixed y1, Fixed x2, Fixed y2, int32_t colour, int32_t levels, int32_t kind) {
  switch (sink) {
    case Sink::Queue: ++queued_lines; break;
    case Sink::Overlay: plat_gl_overlay_add(x1, y1, x2, y2, colour, kind); break;
    // The shift rounds down for negative positions too: -512 becomes pixel -1, not 0, so a point
    // just left of the screen does not land in its first column.
    case Sink::Plane: automap_draw_line(x1 >> 10, y1 >> 10, x2 >> 10, y2 >> 10, colour, levels); break;
  }
}

// Whether the map shows the object: never INVISIBLE ones or those of
// MAP_COLOR 0; only SEEN ones below mode 1.0; only CLIPPED ones below 0.5 or with MAP_ROT.
bool shown(const WorldObject* o, Fixed map_mode, bool rotating) {
  if ((o->flags & OBJ_INVISIBLE) || o->map_color == 0) return false;
  if (map_mode < kOne && !(o->flags & OBJ_SEEN)) return false;
  if ((map_mode < kOne / 2 || rotating) && !(o->flags & OBJ_CLIPPED)) return false;
  return true;
}

// With MAP_ROT the renderer's view coordinates put the camera at (0, 0).
void point_of(const Vertex* v, bool rotating, Fixed* x, Fixed* y) {
  Fixed mx = rotating ? -v->view_side : v->x;
  Fixed my = rotating ? v->view_depth : v->y;
  *x = automap_screen_x(mx);
  *y = automap_screen_y(my);
}

// A null region counts as closed, and so does one whose floor meets its ceiling.
bool open_region(const Region* r) { return r && r->floor_hgt < r->ceil_hgt; }

// The player's mark without MAP_ROT: its far end by the eighth of the turn
// PLAYER_ANGLE lies in, east first, then counter-clockwise on the screen.
constexpr Fixed kMarkStep[8][2] = {{1, 0}, {1, -1}, {0, -3}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 3}, {1, 1}};

void draw_player(Sink sink, bool rotating) {
  int32_t colour = colour_of(vm_skill_color_player, 7);
  if (rotating) {
    Fixed length = fix_saturate32_symmetric(fix_round_half_up(std::abs(int64_t{automap_scale_y})));
    emit(sink, automap_centre_x, automap_centre_y, automap_centre_x,
         fix_saturate32_symmetric(int64_t{automap_centre_y} - length), colour, 1, AUTOMAP_KIND_PLAYER);
    return;
  }
  Fixed x = automap_screen_x(fix_cell(vm_skill_player_x, 0));
  Fixed y = automap_screen_y(fix_cell(vm_skill_player_y, 0));
  int64_t angle = fix_cell(input_skill_player_angle, 0) % kFullTurn;
  // % keeps the sign of the angle, so a negative one is lifted into the turn first: -100 becomes
  // 6333, and (6333 + 402) / 804 = 8 wraps to sector 0, east.
  if (angle < 0) angle += kFullTurn;
  // Sectors of 804 centred on 0, 804, ...; the last stretch up to a full turn is east again.
  int64_t sector = (angle + 402) / 804 % 8;
  emit(sink, x, y, fix_saturate32_symmetric(int64_t{x} + kMarkStep[sector][0]),
       fix_saturate32_symmetric(int64_t{y} + kMarkStep[sector][1]), colour, 1, AUTOMAP_KIND_PLAYER);
}

// Walls, then things and actors, then ways, then the player.
void emit_map(Sink sink) {
  Fixed map_mode = fix_cell(vm_skill_map_mode, 0);
  bool rotating = fix_cell(vm_skill_map_rot, 0) >= kOne;
  int32_t walls = colour_of(pal_skill_color_walls, 244);
  int32_t border = colour_of(pal_skill_color_border, 17);
  for (const WorldObject* o = world_objects; o; o = o->next) {
    if ((o->flags & OBJ_THING) || !o->vertex1 || !o->vertex2 || !shown(o, map_mode, rotating)) continue;
    Fixed x1, y1, x2, y2;
    point_of(o->vertex1, rotating, &x1, &y1);
    point_of(o->vertex2, rotating, &x2, &y2);
    // One closed or absent side is enough to make the wall a border; only a wall with open space
    // on both sides takes the wall colour.
    if (open_region(o->region) && open_region(o->left))
      emit(sink, x1, y1, x2, y2, walls, automap_wall_levels, AUTOMAP_KIND_WALL);
    else
      emit(sink, x1, y1, x2, y2, border, automap_border_levels, AUTOMAP_KIND_BORDER);
  }
  int32_t actors = colour_of(vm_skill_color_actors, 3);
  int32_t things = colour_of(vm_skill_color_things, 13);
  for (const WorldObject* o = world_objects; o; o = o->next) {
    if (!(o->flags & OBJ_THING) || !o->vertex1 || !shown(o, map_mode, rotating)) continue;
    bool actor = (o->flags & OBJ_ACTOR) != 0;
    // MAP_COLOR 1 stands for the common colour of actors or things; other values are the palette
    // colour itself.
    int32_t colour = o->map_color == 1 ? (actor ? actors : things) : o->map_color;
    Fixed x, y;
    point_of(o->vertex1, rotating, &x, &y);
    // A line of no length: on the plane it comes out as a single pixel.
    emit(sink, x, y, x, y, colour, 1, actor ? AUTOMAP_KIND_ACTOR : AUTOMAP_KIND_THING);
  }
  int32_t ways = colour_of(vm_skill_color_ways, 0);
  // Colour 0 switches the ways off. Way points are read in map coordinates only, which would not
  // fit the camera-relative picture of MAP_ROT. A way of n points gives n - 1 lines, so a single
  // point gives none.
  if (ways != 0 && !rotating)
    for (const Way* w = world_ways; w; w = w->next)
      for (int32_t i = 1; w->points && i < w->point_count; ++i) {
        const WayPoint& a = w->points[i - 1];
        const WayPoint& b = w->points[i];
        emit(sink, automap_screen_x(a.x), automap_screen_y(a.y), automap_screen_x(b.x), automap_screen_y(b.y), ways,
             1, AUTOMAP_KIND_WAY);
      }
  draw_player(sink, rotating);
}

// The part of the clip box that lies on the plane.
struct PixelBox {
  int64_t left, top, right, bottom;
};

struct Canvas {
  uint8_t* pixels;
  int64_t pitch;
  PixelBox box;
  void plot(int64_t x, int64_t y, int64_t colour) const {
    // The walks below limit their steps mainly to save time; this test is what keeps a write
    // inside the plane, so every pixel has to go through plot.
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
    pixels[y * pitch + x] = static_cast<uint8_t>(colour);
  }
};

// The steps k (0 < k < major) whose major coordinate start + dir * k lies in [lo, hi).
void clip_steps(int64_t start, int64_t dir, int64_t lo, int64_t hi, int64_t* first, int64_t* last) {
  // Only narrows the range given; first > last afterwards means no step is left. Start 100, dir -1
  // and [0, 50) give a = 51 and b = 100, the steps that reach 49 and 0.
  int64_t a = dir > 0 ? lo - start : start - (hi - 1);
  int64_t b = dir > 0 ? hi - 1 - start : start - lo;
  *first = std::max(*first, a);
  *last = std::min(*last, b);
}

}  // namespace

Fixed automap_screen_x(Fixed map_x) {
  return fix_saturate32_symmetric(automap_centre_x + fix_round_half_up(int64_t{automap_scale_x} * map_x));
}

// The sign of automap_scale_y decides which way y runs: automap_draw leaves it negative after
// drawing, so larger map y lies higher on the screen, and positive in its other modes.
Fixed automap_screen_y(Fixed map_y) {
  return fix_saturate32_symmetric(automap_centre_y + fix_round_half_up(int64_t{automap_scale_y} * map_y));
}

void automap_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour, int32_t levels) {
  uint8_t* pixels = plat_plane_pixels();
  if (!pixels) return;
  Canvas canvas{pixels, plat_plane_pitch(),
                {std::max(automap_left, 0), std::max(automap_top, 0), std::min(automap_right, plat_plane_width()),
                 std::min(automap_bottom, plat_plane_height())}};
  const PixelBox& box = canvas.box;
  if (box.left >= box.right || box.top >= box.bottom) return;
  // Drops lines wholly beyond one side. One that passes a corner diagonally gets through and is
  // left to the step limits and plot.
  if (std::max(x1, x2) < box.left || std::min(x1, x2) >= box.right || std::max(y1, y2) < box.top ||
      std::min(y1, y2) >= box.bottom)
    return;

  // Weights above about 65% of the levels are not drawn, so the faintest pixels leave the
  // background alone; at least weight 1 always passes.
  int64_t threshold = std::max<int64_t>(1, int64_t{levels} * 65 / 100);
  int32_t ramp = 1, shift = 0;
  // The ramp is the largest power of two, up to 32, that fits the levels, and the shift leaves
  // just its bits of the 32-bit accumulator: 12 levels use ramp 8 and the top 3 bits.
  if (levels >= 32) ramp = 32, shift = 27;
  else if (levels >= 16) ramp = 16, shift = 28;
  else if (levels >= 8) ramp = 8, shift = 29;
  else if (levels >= 4) ramp = 4, shift = 30;
  else if (levels >= 2) ramp = 2, shift = 31;

  // From the upper end down.
  if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
  // dy cannot be negative after the swap, so only x needs a direction. 64 bits hold the distance
  // between any two int32 ends.
  int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  int64_t xdir = dx < 0 ? -1 : 1, adx = std::abs(dx);
  canvas.plot(x1, y1, colour);
  canvas.plot(x2, y2, colour);

  if (dy == 0 || dx == 0 || adx == dy) {  // drawn solid
    // Both ends are already plotted, so the steps lie strictly between them; for a dot last is -1
    // and the loop does not run.
    int64_t first = 1, last = std::max(adx, dy) - 1;
    if (dx != 0) clip_steps(x1, xdir, box.left, box.right, &first, &last);
    if (dy != 0) clip_steps(y1, 1, box.top, box.bottom, &first, &last);
    int64_t sx = dx == 0 ? 0 : xdir, sy = dy == 0 ? 0 : 1;
    for (int64_t k = first; k <= last; ++k) canvas.plot(x1 + sx * k, y1 + sy * k, colour);
    return;
  }

  // Wu's line: the accumulator's wraps step the minor coordinate, its top bits
  // weight the pixel on the line and its neighbour on the minor side. Only the
  // steps inside the box are walked, the accumulator started where the whole
  // walk would have it.
  bool y_major = dy > adx;
  int64_t major = y_major ? dy : adx, minor = y_major ? adx : dy;
  // The slope as a fraction of 2^32: minor 1 over major 4 gives 0x40000000, a wrap every fourth
  // step. minor < major here, so the quotient fits in 16 bits and major is not 0.
  uint32_t step = static_cast<uint32_t>(((static_cast<uint64_t>(minor) << 16) / static_cast<uint64_t>(major)) << 16);
  int64_t first = 1, last = major - 1;
  // Only the major coordinate is clipped; the minor one may still leave the box, which plot
  // catches.
  if (y_major) clip_steps(y1, 1, box.top, box.bottom, &first, &last);
  else clip_steps(x1, xdir, box.left, box.right, &first, &last);
  if (first > last) return;
  // The high half counts the wraps so far, the low half is the accumulator: first = 6 with a step
  // of 0x40000000 gives one wrap and 0x80000000.
  uint64_t walked = static_cast<uint64_t>(first) * step;
  uint32_t accumulator = static_cast<uint32_t>(walked);
  int64_t moved = static_cast<int64_t>(walked >> 32);
  int64_t complement = ramp - 1;
  for (int64_t k = first; k <= last; ++k) {
    int64_t x = y_major ? x1 + xdir * moved : x1 + xdir * k;
    int64_t y = y_major ? y1 + k : y1 + moved;
    int64_t nx = y_major ? x + xdir : x, ny = y_major ? y : y + 1;
    if (ramp == 1) {
      canvas.plot(x, y, colour);
    } else {
      int64_t w = accumulator >> shift;
      // w ^ complement is ramp - 1 - w, so the two weights mirror each other. With 8 levels the
      // threshold is 5: w = 1 plots only the line's pixel, w = 3 both (colour + 3 and colour + 4),
      // w = 6 only the neighbour, at colour + 1.
      if (w <= threshold) canvas.plot(x, y, int64_t{colour} + w);
      if ((w ^ complement) <= threshold) canvas.plot(nx, ny, int64_t{colour} + (w ^ complement));
    }
    uint32_t before = accumulator;
    accumulator += step;
    // An unsigned sum smaller than before means the accumulator wrapped.
    if (accumulator < before) ++moved;
  }
}

int32_t automap_draw(int32_t mode) {
  int64_t box_left, box_top, box_right, box_bottom;
  if (mode == AUTOMAP_DRAW) {
    // Leaves before anything is changed, so the previous transform stays in force while the map is
    // off.
    if (fix_cell(vm_skill_map_mode, 0) <= 0) return 0;
    box_left = 0;
    box_top = 0;
    box_right = int64_t{std::max(sw_screen_width - 1, 0)} * kOne;
    box_bottom = int64_t{std::max(sw_screen_height - 1, 0)} * kOne;
  } else {
    box_left = fix_cell(vm_skill_gfx_x, 0);
    box_top = fix_cell(vm_skill_gfx_y, 0);
    box_right = box_left + fix_cell(vm_skill_gfx_dx, 1000 * kOne);
    box_bottom = box_top + fix_cell(vm_skill_gfx_dy, 1000 * kOne);
  }
  // The larger extent serves both axes, while each axis is scaled to its own side of the box.
  int64_t range =
      std::max(int64_t{fix_cell(vm_skill_map_maxy, 10000 * kOne)} - fix_cell(vm_skill_map_miny, -10000 * kOne),
               int64_t{fix_cell(vm_skill_map_maxx, 10000 * kOne)} - fix_cell(vm_skill_map_minx, -10000 * kOne));
  if (range <= 0) range = kDefaultRange;
  Fixed scale = fix_cell(vm_skill_map_scale, 921);
  // A 640-pixel screen, MAP_SCALE 922 and a range of 100 units give 639 * 922 * 1024 / 102400 =
  // 5891, about 5.75 pixels a unit.
  automap_scale_x = fix_saturate32_symmetric(fix_round_half_up((box_right - box_left) * scale) * kOne / range);
  automap_scale_y = fix_saturate32_symmetric(fix_round_half_up((box_bottom - box_top) * scale) * kOne / range);

  int64_t right = std::min<int64_t>(fix_cell(vm_skill_map_edge_x2, 640 * kOne), box_right);
  // Capped by right, so left never passes it; crossed edges give an empty window instead of a
  // reversed one. Top and bottom work alike.
  int64_t left = std::min<int64_t>(std::max<int64_t>(fix_cell(vm_skill_map_edge_x1, 0), box_left), right);
  automap_centre_x =
      fix_saturate32_symmetric((left + right) / 2 - fix_cell(vm_skill_map_offsx, 0) -
                               fix_round_half_up(int64_t{automap_scale_x} * fix_cell(vm_skill_map_centerx, 0)));
  int64_t bottom = std::min<int64_t>(fix_cell(vm_skill_map_edge_y2, 480 * kOne), box_bottom);
  int64_t top = std::min<int64_t>(std::max<int64_t>(fix_cell(vm_skill_map_edge_y1, 0), box_top), bottom);
  // The y terms are added where x subtracts, because drawing uses the negated y scale;
  // automap_scale_y must still be positive here.
  automap_centre_y =
      fix_saturate32_symmetric((top + bottom) / 2 + fix_cell(vm_skill_map_offsy, 0) +
                               fix_round_half_up(int64_t{automap_scale_y} * fix_cell(vm_skill_map_centery, 0)));

  // Moves the player's position to where map point (0, 0) would have been. With MAP_ROT the camera
  // is that point already. The test must agree with the one for rotating in emit_map.
  if (mode == AUTOMAP_DRAW && fix_cell(vm_skill_map_rot, 0) < kOne) {
    automap_centre_x = fix_saturate32_symmetric(
        automap_centre_x - fix_round_half_up(int64_t{automap_scale_x} * fix_cell(vm_skill_player_x, 0)));
    automap_centre_y = fix_saturate32_symmetric(
        automap_centre_y + fix_round_half_up(int64_t{automap_scale_y} * fix_cell(vm_skill_player_y, 0)));
  }
  if (mode == AUTOMAP_TRANSFORM) return 0;
  if (mode != AUTOMAP_DRAW) {
    queued_lines = 0;
    emit_map(Sink::Queue);
    return queued_lines;
  }
  // Only after both centre sums above and before the first line is emitted. The scale is computed
  // afresh on each call, so the sign does not alternate.
  automap_scale_y = -automap_scale_y;
  // emit_map's plane lines are clipped to these globals, so they come first. On a 640 x 480 screen
  // with edges 0, 0, 640, 480 the box is columns 0 to 638 and rows 1 to 478.
  automap_left = static_cast<int32_t>(std::clamp<int64_t>(left >> 10, INT32_MIN, INT32_MAX));
  automap_top = static_cast<int32_t>(std::clamp<int64_t>((top >> 10) + 1, INT32_MIN, INT32_MAX));
  automap_right = static_cast<int32_t>(std::clamp<int64_t>(right >> 10, INT32_MIN, INT32_MAX));
  automap_bottom = static_cast<int32_t>(std::clamp<int64_t>(bottom >> 10, INT32_MIN, INT32_MAX));
  bool overlay = plat_gl_overlay_begin(automap_left, automap_top, automap_right, automap_bottom) != 0;
  emit_map(overlay ? Sink::Overlay : Sink::Plane);
  return 0;
}
