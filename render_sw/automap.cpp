#include "render_sw/automap.h"

#include <algorithm>

#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/world.h"

Fixed automap_scale_x = 0, automap_scale_y = 0;
Fixed automap_centre_x = 0, automap_centre_y = 0;
int32_t automap_left = 0, automap_top = 0, automap_right = 0, automap_bottom = 0;

namespace {

constexpr Fixed kOne = 1024;

Fixed get(const Fixed* cell, Fixed absent) { return cell ? *cell : absent; }

// v / 1024 rounded half up.
int64_t round_unit(int64_t v) { return (v + 512) >> 10; }

Fixed clamp32(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Whether the map shows the object: never INVISIBLE ones or those of
// MAP_COLOR 0; only SEEN ones below mode 1.0; only CLIPPED ones below 0.5 or with MAP_ROT.
bool shown(const WorldObject* o, Fixed map_mode, bool rotating) {
  if ((o->flags & OBJ_INVISIBLE) || o->map_color == 0) return false;
  if (map_mode < kOne && !(o->flags & OBJ_SEEN)) return false;
  if ((map_mode < kOne / 2 || rotating) && !(o->flags & OBJ_CLIPPED)) return false;
  return true;
}

void point_of(const Vertex* v, bool rotating, Fixed* x, Fixed* y) {
  Fixed mx = rotating ? -v->view_side : v->x;
  Fixed my = rotating ? v->view_depth : v->y;
  *x = automap_screen_x(mx);
  *y = automap_screen_y(my);
}

void queue_map_lines() {
  Fixed map_mode = get(vm_skill_map_mode, 0);
  bool rotating = get(vm_skill_map_rot, 0) >= kOne;
  int64_t walls = get(pal_skill_color_walls, 244 * kOne) >> 10;
  int64_t border = get(pal_skill_color_border, 17 * kOne) >> 10;
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (!o->vertex1 || !shown(o, map_mode, rotating)) continue;
    Fixed x1, y1, x2, y2;
    point_of(o->vertex1, rotating, &x1, &y1);
    if (!(o->flags & OBJ_THING)) {
      if (!o->vertex2) continue;
      point_of(o->vertex2, rotating, &x2, &y2);
      bool open = o->region && o->left && o->region->floor_hgt < o->region->ceil_hgt &&
                  o->left->floor_hgt < o->left->ceil_hgt;
      vm_queue_line_item(x1, y1, x2, y2, static_cast<int32_t>(open ? walls : border), 1);
    } else {
      int64_t colour = o->map_color;
      if (colour == 1)
        colour = get((o->flags & OBJ_ACTOR) ? vm_skill_color_actors : vm_skill_color_things,
                     ((o->flags & OBJ_ACTOR) ? 3 : 13) * kOne) >> 10;
      vm_queue_line_item(x1, y1, x1, y1, static_cast<int32_t>(colour), 1);
    }
  }
}

}  // namespace

Fixed automap_screen_x(Fixed map_x) {
  return clamp32(automap_centre_x + round_unit(int64_t{automap_scale_x} * map_x));
}

Fixed automap_screen_y(Fixed map_y) {
  return clamp32(automap_centre_y + round_unit(int64_t{automap_scale_y} * map_y));
}

void automap_draw(int32_t mode) {
  int64_t box_left, box_top, box_right, box_bottom;
  if (mode == AUTOMAP_DRAW) {
    if (get(vm_skill_map_mode, 0) <= 0) return;
    box_left = 0;
    box_top = 0;
    box_right = int64_t{std::max(sw_screen_width - 1, 0)} * kOne;
    box_bottom = int64_t{std::max(sw_screen_height - 1, 0)} * kOne;
  } else {
    box_left = get(vm_skill_gfx_x, 0);
    box_top = get(vm_skill_gfx_y, 0);
    box_right = box_left + get(vm_skill_gfx_dx, 1000 * kOne);
    box_bottom = box_top + get(vm_skill_gfx_dy, 1000 * kOne);
  }
  int64_t range = std::max(int64_t{get(vm_skill_map_maxy, 10000 * kOne)} - get(vm_skill_map_miny, -10000 * kOne),
                           int64_t{get(vm_skill_map_maxx, 10000 * kOne)} - get(vm_skill_map_minx, -10000 * kOne));
  // A map without extent would divide by zero; one unit stands in for it.
  if (range <= 0) range = kOne;
  Fixed scale = get(vm_skill_map_scale, 921);
  automap_scale_x = clamp32(round_unit((box_right - box_left) * scale) * kOne / range);
  automap_scale_y = clamp32(round_unit((box_bottom - box_top) * scale) * kOne / range);

  int64_t right = std::min<int64_t>(get(vm_skill_map_edge_x2, 640 * kOne), box_right);
  int64_t left = std::min<int64_t>(std::max<int64_t>(get(vm_skill_map_edge_x1, 0), box_left), right);
  automap_centre_x = clamp32((left + right) / 2 - get(vm_skill_map_offsx, 0) -
                             round_unit(int64_t{automap_scale_x} * get(vm_skill_map_centerx, 0)));
  int64_t bottom = std::min<int64_t>(get(vm_skill_map_edge_y2, 480 * kOne), box_bottom);
  int64_t top = std::min<int64_t>(std::max<int64_t>(get(vm_skill_map_edge_y1, 0), box_top), bottom);
  automap_centre_y = clamp32((top + bottom) / 2 + get(vm_skill_map_offsy, 0) +
                             round_unit(int64_t{automap_scale_y} * get(vm_skill_map_centery, 0)));

  if (mode == AUTOMAP_DRAW && get(vm_skill_map_rot, 0) < kOne) {
    automap_centre_x = clamp32(automap_centre_x - round_unit(int64_t{automap_scale_x} * get(vm_skill_player_x, 0)));
    automap_centre_y = clamp32(automap_centre_y + round_unit(int64_t{automap_scale_y} * get(vm_skill_player_y, 0)));
  }
  if (mode == AUTOMAP_TRANSFORM) return;
  if (mode == AUTOMAP_DRAW) {
    automap_scale_y = -automap_scale_y;
    automap_left = static_cast<int32_t>(left >> 10);
    automap_top = static_cast<int32_t>((top >> 10) + 1);
    automap_right = static_cast<int32_t>(right >> 10);
    automap_bottom = static_cast<int32_t>(bottom >> 10);
    // The drawing of the map into the plane comes with the 2D layers.
    return;
  }
  queue_map_lines();
}
