/*
 * Finds what lies under the mouse pointer, in the panels first and then in the world, and runs the
 * touch, release and click actions. pick_update_pointer starts the frame's work: it limits the
 * mouse position, sets the pointer and calls pick_mouse_step, which turns the button state into
 * press and release edges. An element of a panel can take the mouse and end the step there.
 * Otherwise pick_world_at searches the draw records of one view column, so it needs the renderer's
 * lists to be valid, and leaves its result in the pick_hit variables. pick_reset drops the
 * pointers held between frames.
 */
#include "render_sw/pick.h"

#include <algorithm>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "core/types.h"
#include "render_sw/draw.h"
#include "render_sw/model.h"
#include "render_sw/panel.h"
#include "render_sw/screen.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/hooks.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

// A hit on a wall or thing sets pick_hit_object, a hit on a floor or ceiling sets pick_hit_region,
// and the other one stays null.
Texture* pick_hit_texture = nullptr;
WorldObject* pick_hit_object = nullptr;
Region* pick_hit_region = nullptr;
DrawRecord* pick_hit_record = nullptr;

uint8_t pick_click_state = PICK_CLICK_NONE;
uint8_t pick_mouse_was_held = 0;
// Says which kind of element a held button was pressed on, so that a drag begun on a mouse text
// does not move a slider it passes over.
uint8_t pick_capture = PICK_CAPTURE_NONE;
// Screen position of the corner of the panel's bounds, as Fixed; pick_mouse_step sets it before it
// calls pick_panel_mouse.
Fixed pick_panel_x = 0, pick_panel_y = 0;
Texture* pick_touched_texture = nullptr;
WorldObject* pick_touched_object = nullptr;
Region* pick_touched_region = nullptr;
// The target of the last change. It is kept so that its if_release action can run when another
// target, or none, takes its place.
Texture* pick_last_texture = nullptr;
WorldObject* pick_last_object = nullptr;
Region* pick_last_region = nullptr;
uint8_t pick_frame_clicks = 0;

namespace {

constexpr uint32_t kShowsFloor = 0x4040000;
constexpr uint32_t kShowsCeiling = 0x2020000;

// Leaves HIT_DIST alone; pick_world_at and try_flat write it themselves.
void clear_results() {
  pick_hit_texture = nullptr;
  pick_hit_object = nullptr;
  pick_hit_region = nullptr;
  pick_hit_record = nullptr;
  fix_cell_set_saturated(vm_skill_hit_x, 0);
  fix_cell_set_saturated(vm_skill_hit_y, 0);
  fix_cell_set_saturated(vm_skill_mtouch_index, 0);
  fix_cell_set_saturated(vm_skill_ntouch_index, 0);
}

// A texel column as HIT_X reports it: column 0 counts as 10 so that a hit
// never reads as "nothing".
int64_t column_value(int64_t column) { return column == 0 ? 10 : column * 1024; }

// The wall's texel column at the record's view column, as the wall drawer takes it.
int64_t wall_column(const WorldObject* o, const DrawRecord* r, int32_t width) {
  // The remainder takes the sign of the offset, so a negative one is moved up by a width: with a
  // width of 64, -3 becomes 61.
  int64_t texel = (sw_wall_texture_offset(o, r->column) >> 10) % width;
  return texel < 0 ? texel + width : texel;
}

// The texture row under view row w (22.10), counted from the bitmap's top, x 1024.
int64_t wall_row_from_top(const WorldObject* o, const DrawRecord* r, const Texture* t, int32_t height, int64_t w) {
  // At least 1, as the scale is a divisor below.
  int64_t scale = std::max<int32_t>(r->scale, 1);
  // The height under the row, kept to the range of world heights.
  int64_t z =
      std::clamp<int64_t>(int64_t{sw_setup.eye_z} - ((w - sw_setup.horizon) << 20) / scale, INT32_MIN, INT32_MAX);
  // The texture of a fence or portcullis starts at the floor plus the object's position and so
  // moves with it. Other walls count from world height 0.
  int64_t anchor = (o->flags & (OBJ_FENCE | OBJ_PORTCULLIS)) && r->region ? r->region->floor_hgt + o->position : 0;
  int64_t full = int64_t{height} * 1024;
  // The height difference can take more than 32 bits, and its product with scale_y could overflow
  // 64.
  __int128 rows = ((static_cast<__int128>(z - anchor) * t->scale_y) >> 10) + o->offset_y;
  int64_t from_bottom = static_cast<int64_t>(rows % full);
  if (from_bottom < 0) from_bottom += full;
  // Turned round to count from the top. For a height of 64, 1024 from the bottom gives 64512 and 0
  // gives 65536, so the result lies between 1 and the full height and is not 0.
  return full - from_bottom;
}

bool try_wall(DrawRecord* r, int64_t w, bool too_far) {
  WorldObject* o = r->object;
  // An immaterial wall, or one beyond the range, is passed over, and the search goes on to the
  // flats of this record and the records after it.
  if (!(r->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) || too_far || (o->flags & OBJ_IMMATERIAL)) return false;
  if (!(w > r->top && w < r->bottom)) return false;
  // As drawn: a crest of the near floor or ceiling hides the faces beyond it.
  bool lower = (r->kind & SW_KIND_LOWER) && w > r->rows[SW_FAR_FLOOR] &&
               w <= std::min<int64_t>({r->rows[SW_NEAR_FLOOR], r->crest[0], r->bottom});
  bool upper = (r->kind & SW_KIND_UPPER) && w >= std::max<int64_t>({r->rows[SW_NEAR_CEIL], r->crest[1], r->top}) &&
               w < r->rows[SW_FAR_CEIL];
  Texture* t = o->texture;
  // A wall with a sky texture cannot be touched. A wall without a texture can, and then
  // pick_hit_texture is null.
  if (!(lower || upper) || (t && (t->flags & TEX_SKY))) return false;
  const Bitmap* b = o->bitmap;
  // Without a usable bitmap the hit still counts, but HIT_X and HIT_Y keep the 0 that
  // clear_results gave them.
  if (t && b && b->width > 0 && b->height > 0 && o->vertex1 && o->vertex2) {
    fix_cell_set_saturated(vm_skill_hit_x, column_value(wall_column(o, r, b->width)));
    fix_cell_set_saturated(vm_skill_hit_y, wall_row_from_top(o, r, t, b->height, w));
  }
  pick_hit_texture = t;
  pick_hit_record = r;
  pick_hit_object = o;
  return true;
}

bool try_thing(DrawRecord* r, int64_t w, int64_t fine_x, int64_t fine_y, bool too_far) {
  WorldObject* o = r->object;
  if (!(r->kind & SW_KIND_THING_RECORD) || too_far || (o->flags & OBJ_IMMATERIAL)) return false;
  bool attach = (r->kind & SW_KIND_ATTACHED) != 0;
  // An attached record shows the object's attach texture, not its own, although the object
  // reported is the same.
  Texture* t = attach ? o->attach : o->texture;
  if (!t) return false;
  if (t->flags & TEX_MODEL) {
    // A model is hit on its faces, which reach past its box (a near face is
    // drawn larger than the box at the thing's depth): inside the rows the
    // record leaves open, where the drawer writes.
    int64_t row = w >> 10;
    if (attach || row <= (r->top >> 10) || row > (r->bottom >> 10) || !pick_model_hit(o, fine_x, fine_y)) return false;
    // A model has no single texel to report, so both cells get a plain 1.0, which differs from the
    // 0 for no hit.
    fix_cell_set_saturated(vm_skill_hit_x, 1024);
    fix_cell_set_saturated(vm_skill_hit_y, 1024);
    pick_hit_texture = t;
    pick_hit_record = r;
    pick_hit_object = o;
    return true;
  }
  int64_t top = r->rows[SW_THING_TOP], bottom = r->rows[SW_THING_BOTTOM];
  if (w < top || w > bottom) return false;
  const Bitmap* b = attach ? (t->frames ? t->frames[0].bitmap : nullptr) : o->bitmap;
  const WallEntry* e = r->entry;
  if (!b || !b->pixels || b->width <= 0 || b->height <= 0 || !e) return false;
  // The picture covers the screen from end_x to start_x, both in 1/1024 of a column; an empty or
  // reversed span has nothing to hit.
  int64_t span = int64_t{e->start_x} - e->end_x;
  if (span <= 0) return false;
  // The 512 takes the centre of the column. With end_x 0, start_x 102400 and a width of 64, column
  // 50 gives 51712 * 64 / 102400, which is texel 32.
  int64_t u = (int64_t{r->column} * 1024 + 512 - e->end_x) * b->width / span;
  u = std::clamp<int64_t>(u, 0, b->width - 1);
  // Mirrored after the clamp, so that the alpha test and HIT_X use the texel that is seen.
  if (o->state1 & OBJ_S1_MIRRORED) u = b->width - 1 - u;
  int64_t full = std::max<int64_t>(bottom - top, 1);
  // The row counts up from the thing's lower edge, and full is at least 1 to keep the division
  // valid.
  int64_t row = std::clamp<int64_t>((bottom - w) * b->height / full, 0, b->height - 1);
  // Transparent pixels cannot be touched: the record behind is examined next.
  if (b->pixels[static_cast<size_t>(u) * b->height + row] == 0) return false;
  fix_cell_set_saturated(vm_skill_hit_x, column_value(u));
  // HIT_Y counts from the top as it does for walls: in a picture of height 64, row 0 gives 65536
  // and row 63 gives 1024.
  fix_cell_set_saturated(vm_skill_hit_y, (b->height - row) * 1024);
  pick_hit_texture = t;
  pick_hit_record = r;
  pick_hit_object = o;
  return true;
}

bool try_flat(DrawRecord* r, int64_t w) {
  Region* region = r->region;
  // A thing's record carries no floor or ceiling of its own to touch.
  if (!region || (r->kind & SW_KIND_THING_RECORD)) return false;
  // The surface bits of the near region live on the record's entry.
  uint32_t shows = r->kind | (r->entry ? r->entry->surface : 0);
  // Screen rows grow downward, so the smaller of the near floor row and the crest is where the
  // floor begins, and it reaches down to the record's open bottom. The ceiling test mirrors this
  // with the larger value.
  if ((shows & kShowsFloor) && w > std::min(r->rows[SW_NEAR_FLOOR], r->crest[0]) && w < r->bottom) {
    pick_hit_texture = region->floor_tex;
  } else if ((shows & kShowsCeiling) && w < std::max(r->rows[SW_NEAR_CEIL], r->crest[1]) && w > r->top) {
    pick_hit_texture = region->ceil_tex;
  } else {
    return false;
  }
  // Floors and ceilings report a distance of 0, so the touch range does not apply to them.
  fix_cell_set_saturated(vm_skill_hit_dist, 0);
  pick_hit_record = r;
  pick_hit_region = region;
  return true;
}

}  // namespace

// Both coordinates are in 1/1024 of a view pixel. The result is 1 when the point lies on a face
// that is shown, whichever face that is, so the faces need no sorting by depth.
int pick_model_hit(WorldObject* object, int64_t x, int64_t y) {
  int32_t pose = model_pose_of(object);
  if (pose < 0) return 0;
  const Model* m = object->texture->title_model;
  const ModelFrame& f = m->poses[pose];
  if (f.triangle_count == 0) return 0;
  // The transformed points are reused while they still belong to this object and pose; otherwise
  // they are computed here, and a failure counts as a miss.
  if (!model_transform_current(object, pose) && !model_transform_frame(object, pose)) return 0;
  // Lines and points stand for the faces they outline: those are touched
  // whole. A skin is touched where its texels are not transparent.
  bool outlined = (object->texture->flags & (TEX_WIRE | TEX_CLUSTER)) != 0;
  const uint8_t* skin = outlined ? nullptr : model_skin_image(m);
  if (!outlined && !skin) return 0;
  int32_t w = m->header.skin_width, h = m->header.skin_height;
  // Held to MODEL_MAX_DRAWN, so that triangles beyond that limit cannot be touched.
  int32_t examined = std::min<int32_t>(f.triangle_count, MODEL_MAX_DRAWN);
  for (int32_t i = 0; i < examined; ++i) {
    if (!model_triangle_shown(f, f.triangles[i])) continue;
    ModelScreenPoint p[3];
    model_triangle_points(m, f, i, p);
    ModelSpan span;
    if (!model_span_at(p, x, &span) || y < span.low_row || y > span.high_row) continue;
    // Texel 0 is transparent, and the search goes on, as another face may cover the same point.
    if (outlined || model_span_texel(span, y >> 10, skin, w, h) != 0) return 1;
  }
  return 0;
}

// Returns the wall or thing hit. A floor or ceiling also returns null and is told from a miss by
// pick_hit_region.
WorldObject* pick_world_at(int32_t x, int32_t y, Fixed range) {
  // Under the OpenGL world, the point of the software view that shows what
  // the OpenGL picture shows there, to the 1/1024 pixel.
  bool mapped = plat_gl_world_active();
  int64_t fine_x = 0, fine_y = 0;
  if (mapped) {
    int mx = x, my = y;
    if (!plat_gl_map_point(&mx, &my)) {
      clear_results();
      fix_cell_set_saturated(vm_skill_hit_dist, 0);
      return nullptr;
    }
    fine_x = mx, fine_y = my;
    x = mx >> 10;
    y = my >> 10;
  }
  // The records belong to the last view drawn. Without valid lists or a view size there is no
  // column to search.
  if (!sw_lists_valid || !sw_col_first || sw_setup.view_cols <= 0 || sw_view_rows <= 0) {
    clear_results();
    fix_cell_set_saturated(vm_skill_hit_dist, 0);
    return nullptr;
  }
  x = std::clamp(x, 0, sw_setup.view_cols - 1);
  y = std::clamp(y, 0, sw_view_rows - 1);
  // At half resolution the even column of each pair holds the records, so 101 looks in 100.
  if (sw_half_res) x &= ~1;
  int64_t w = int64_t{y} * 1024;
  // The point itself, for the faces of models: else the centre of the pixel.
  if (!mapped || fine_x >> 10 != x || fine_y >> 10 != y) fine_x = int64_t{x} * 1024 + 512, fine_y = w + 512;
  int64_t fine = sw_y_scale_fine * 1024;
  // Scale falls as distance grows, so the range becomes a smallest scale, and a record below it is
  // too far. The range counts as at least 1.0, which also avoids a division by zero.
  int64_t near_scale = fine / std::max<int64_t>(range, 1024);
  for (DrawRecord* r = sw_col_first[x]; r; r = r->next) {
    // Cleared for each record, so that nothing a rejected record wrote is taken for the result.
    clear_results();
    // The lower limit of 512 keeps the divisor above zero and bounds the distance reported.
    int64_t depth = fine / std::max<int64_t>({r->scale, 512, sw_min_depth});
    bool too_far = r->scale < near_scale;
    if (r->object) {
      if (r->kind & SW_KIND_THING_RECORD) {
        if (try_thing(r, w, fine_x, fine_y, too_far)) {
          fix_cell_set_saturated(vm_skill_hit_dist, depth);
          return r->object;
        }
        // A missed thing leads straight to the next record, whereas a missed wall still has the
        // floor and ceiling of its record tested below.
        continue;
      }
      if (try_wall(r, w, too_far)) {
        fix_cell_set_saturated(vm_skill_hit_dist, depth);
        return r->object;
      }
    }
    if (try_flat(r, w)) return nullptr;
  }
  clear_results();
  fix_cell_set_saturated(vm_skill_hit_dist, 0);
  return nullptr;
}

// ---- The mouse step ----

namespace {

bool panel_holds_pointer(const Panel* p) {
  // This overwrites the global origin with that of each panel tried, so pick_mouse_step sets it
  // again for the panel it settles on.
  scr_panel_origin(p);
  int64_t x = (int64_t{scr_origin_x} + p->bounds_x) * FIXED_ONE;
  int64_t y = (int64_t{scr_origin_y} + p->bounds_y) * FIXED_ONE;
  // A corner that does not fit in Fixed would wrap in the casts below and could seem to hold the
  // pointer.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
  return scr_in_rect(scr_pointer_x, scr_pointer_y, static_cast<int32_t>(x), static_cast<int32_t>(y), p->width,
                     p->height) != 0;
}

// The panel under the pointer: the last shown PANEL of the screen-object list
// that holds it, else the highest panel slot that does. The list is drawn over
// the slots, so its panels come first; every PANEL is in the list, so a panel
// shown only from a slot is found among the slots.
Panel* panel_under_pointer() {
  Panel* found = nullptr;
  for (ScreenObject* s = scr_object_list; s; s = s->next) {
    if (s->type != SCREEN_PANEL || !(s->flags & (SCREEN_VISIBLE | SCREEN_DRAWN))) continue;
    auto* p = reinterpret_cast<Panel*>(s);
    if (panel_holds_pointer(p)) found = p;
  }
  if (found) return found;
  for (int i = SCR_SLOTS - 1; i >= 0; --i) {
    ScreenObject* s = scr_panel_slots[i];
    if (s && s->type == SCREEN_PANEL && panel_holds_pointer(reinterpret_cast<Panel*>(s)))
      return reinterpret_cast<Panel*>(s);
  }
  return nullptr;
}

void set_mouse_angle() {
  if (!vm_skill_mouse_angle) return;
  int64_t width = fix_cell(input_skill_screen_width);
  if (width == 0) return;
  // Positive to the left of the view's centre. With view.x at 0, the left edge adds half of
  // PLAYER_ARC to the player's angle and the right edge takes half away.
  int64_t off = width / 2 + int64_t{input_view_rect().x} * FIXED_ONE - scr_pointer_x;
  int64_t angle = fix_mul_round_half_away(fix_cell(vm_skill_player_arc), off) * FIXED_ONE / width +
                  fix_cell(input_skill_player_angle) + 823424;
  // 823424 is 128 * 6433, so it lifts negative sums without changing the remainder. What is still
  // negative gets one more 6433, and the result lies in 0 to 6432.
  angle %= 6433;
  if (angle < 0) angle += 6433;
  *vm_skill_mouse_angle = static_cast<Fixed>(angle);
}

// The value under the knob, limited to the skill's range.
void limit_slider(Skill* s) {
  if (!s) return;
  // The upper limit is applied last, so max wins should min be larger.
  s->val = std::min(std::max(s->val, s->min), s->max);
}

}  // namespace

int pick_outside_view() {
  int64_t x = scr_pointer_x, y = scr_pointer_y;
  ViewRect view = input_view_rect();
  int64_t left = int64_t{view.x} * FIXED_ONE, top = int64_t{view.y} * FIXED_ONE;
  // The left and top edges belong to the view, the right and bottom ones do not, so a view 320
  // wide at 0 ends with column 319.
  return x < left || x >= left + int64_t{view.width} * FIXED_ONE || y < top ||
                 y >= top + int64_t{view.height} * FIXED_ONE
             ? 1
             : 0;
}

// Returns -1 when an element has taken the mouse, which keeps the click from the world, and 0
// otherwise. Buttons come before sliders and sliders before mouse texts.
int pick_panel_mouse(Panel* p) {
  if (!p) return 0;
  if (p->pointer) scr_pointer_current = p->pointer;
  // Without a pointer picture the panel takes no mouse input, and a drag in progress ends.
  if (!scr_pointer_current) {
    pick_capture = PICK_CAPTURE_NONE;
    return 0;
  }
  // The pointer in the panel's element coordinates.
  int64_t px = ((int64_t{scr_pointer_x} - pick_panel_x) >> 10) + p->bounds_x;
  // With the origin at 100, bounds_x 10 and the pointer at 150, px is 40 + 10 = 50, which compares
  // directly with an element's x.
  int64_t py = ((int64_t{scr_pointer_y} - pick_panel_y) >> 10) + p->bounds_y;
  auto holds = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
    return px >= x && px <= x + w && py >= y && py <= y + h;
  };
  // pick_mouse_step has already stored the new state, so despite its name the variable tells
  // whether the button is held now.
  bool held = pick_mouse_was_held != 0;

  for (PanelButton* b = p->buttons; b; b = b->next) {
    if (!holds(b->x, b->y, b->width, b->height)) {
      // Sliding off a held button ends its pressed look at once.
      b->countdown = 0;
      continue;
    }
    if (pick_click_state == PICK_CLICK_DOWN) {
      sched_hook_defer_action(b->press_action);
      // Two, because draw_buttons takes one off before it chooses the picture.
      b->countdown = 2;
    } else if (pick_click_state == PICK_CLICK_UP) {
      sched_hook_defer_action(b->release_action);
    } else if (held && b->countdown < INT8_MAX) {
      // Held for ever, the pressed look stays: the count stops at its top.
      ++b->countdown;
    }
    // The first button under the pointer takes the mouse, even when it is merely hovered over.
    return -1;
  }

  bool slider_hit = false;
  for (PanelSlider* e = p->sliders; e; e = e->next) {
    int64_t length = std::abs(int64_t{e->length});
    // The whole track reacts, not just the knob, so a press beside the knob makes it jump there.
    bool over = e->vertical ? holds(e->x, e->y, e->knob_width, length) : holds(e->x, e->y, length, e->knob_height);
    if (held && over) {
      slider_hit = true;
      if (pick_click_state == PICK_CLICK_DOWN) pick_capture = PICK_CAPTURE_SLIDERS;
      if (pick_capture != PICK_CAPTURE_MTEXTS && e->skill) {
        // Half the knob is subtracted so that its centre follows the pointer.
        int64_t b = e->vertical ? py - e->knob_height / 2 - e->y : px - e->knob_width / 2 - e->x;
        if (e->length < 0) b = e->travel - b;
        b = std::clamp<int64_t>(b, INT32_MIN, INT32_MAX);  // keeps unit x b in 64 bits
        // The reverse of draw_sliders. With a skill from 0 to 1024 and a travel of 100 the unit is
        // about 10485, and a b of 50 gives 512.
        fix_cell_set_saturated(&e->skill->val, int64_t{e->skill->min} + fix_mul_round_half_away(e->unit, b));
      }
    }
    // Runs for each slider of the panel, touched or not, and also catches a pointer beyond the
    // ends of the travel.
    limit_slider(e->skill);
  }
  if (slider_hit) return -1;

  bool mtext_hit = false;
  for (PanelMtext* m = p->mtexts; m; m = m->next) {
    if (!holds(m->x, m->y, m->width, m->height)) continue;
    mtext_hit = true;
    m->hovered = 1;
    // Needs a press that began on a mouse text; moving onto one with the button already down does
    // not press it.
    if (held && pick_capture == PICK_CAPTURE_MTEXTS) m->pressed = 1;
    if (pick_click_state == PICK_CLICK_DOWN) {
      pick_capture = PICK_CAPTURE_MTEXTS;
      sched_hook_defer_action(m->action);
    }
  }
  if (mtext_hit) return -1;
  // Reached when the pointer is on no element, so a drag that leaves them all is over.
  pick_capture = PICK_CAPTURE_NONE;
  return 0;
}

int pick_mouse_step() {
  bool held = input_mouse_values[0] != 0;
  pick_click_state = PICK_CLICK_NONE;
  // The release is read from the held state, the press from the click bit, so a click that began
  // and ended between two frames still counts as a press.
  if (!held && pick_mouse_was_held) pick_click_state = PICK_CLICK_UP;
  else if ((pick_frame_clicks & 1) && !pick_mouse_was_held) pick_click_state = PICK_CLICK_DOWN;
  // Updated before the panel is asked, because pick_panel_mouse reads it as the present state.
  pick_mouse_was_held = held ? 1 : 0;
  // A drag lasts while the button is held.
  if (!held) pick_capture = PICK_CAPTURE_NONE;
  pick_panel_x = pick_panel_y = 0;

  Panel* panel = panel_under_pointer();
  if (panel) {
    scr_panel_origin(panel);
    pick_panel_x = static_cast<Fixed>((int64_t{scr_origin_x} + panel->bounds_x) * FIXED_ONE);
    pick_panel_y = static_cast<Fixed>((int64_t{scr_origin_y} + panel->bounds_y) * FIXED_ONE);
    // The step ends here with the touched target unchanged, so moving onto a button runs no
    // if_release action.
    if (int r = pick_panel_mouse(panel); r != 0) return r;
  }

  pick_touched_texture = nullptr;
  pick_touched_object = nullptr;
  pick_touched_region = nullptr;
  bool outside = pick_outside_view() != 0;
  if (!outside) {
    set_mouse_angle();
    // A panel with a background picture hides the world behind it, and nothing is touched there.
    // One without lets the pointer through.
    if (!(panel && panel->map)) {
      ViewRect view = input_view_rect();
      int64_t x = (int64_t{scr_pointer_x} >> 10) - view.x;
      int64_t y = (int64_t{scr_pointer_y} >> 10) - view.y;
      pick_touched_object = pick_world_at(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                          fix_cell(vm_skill_touch_range, 100 * FIXED_ONE));
      // Taken from the hit variables, since a floor or ceiling has no object to return.
      pick_touched_texture = pick_hit_texture;
      pick_touched_region = pick_hit_region;
    }
  }
  // Published before the actions run, so that they already see the new target.
  scr_touched_texture = pick_touched_texture;
  vm_touched = pick_touched_object;
  vm_touch_tex = pick_touched_texture;
  vm_touch_reg = pick_touched_region;

  if (pick_touched_texture != pick_last_texture || pick_touched_object != pick_last_object) {
    // The last target is let go before the new one is touched.
    if (pick_last_texture && (pick_last_object || pick_last_region))
      sched_hook_run_action_with(pick_last_object, pick_last_region, pick_last_texture->if_release);
    if (pick_touched_texture && (pick_touched_object || pick_touched_region))
      sched_hook_run_action_with(pick_touched_object, pick_touched_region, pick_touched_texture->if_touch);
    pick_last_texture = pick_touched_texture;
    pick_last_object = pick_touched_object;
    pick_last_region = pick_touched_region;
  }

  if (pick_click_state != PICK_CLICK_DOWN) return pick_click_state;
  // The first match takes the press: the panel's own action, then if_klick of the touched texture
  // when TOUCH_MODE is at least 1.0, then, inside the view, the general click action.
  if (panel && panel->click_action && panel->map) return sched_hook_run_action(panel->click_action);
  Texture* t = pick_touched_texture;
  if (fix_cell(vm_skill_touch_mode) > 1023 && t && t->if_klick && (pick_touched_object || pick_touched_region))
    return sched_hook_run_action_with(pick_touched_object, pick_touched_region, t->if_klick);
  if (outside) return 1;
  return sched_hook_run_action(sched_klick_action);
}

void pick_update_pointer() {
  if (fix_cell(input_skill_mouse_mode) < 1) {
    // With no pointer the whole mouse step is skipped, and pointer_touches finds nothing to
    // repair.
    scr_pointer_current = nullptr;
    return;
  }
  // The bounds widen by the last pointer picture's size in whole 1024ths.
  const Overlay* last = scr_pointer_current;
  int64_t wide = last ? last->image_w >> 10 : 0, high = last ? last->image_h >> 10 : 0;
  // Not below 0, to keep the clamp's bounds in order. The shift and multiplication below also drop
  // the fraction, so the mouse cells hold whole pixels.
  int64_t max_x = std::max<int64_t>(plat_plane_width() - 1 + wide, 0);
  int64_t max_y = std::max<int64_t>(plat_plane_height() - 1 + high, 0);
  if (input_skill_mouse_x)
    *input_skill_mouse_x = static_cast<Fixed>(std::clamp<int64_t>(*input_skill_mouse_x >> 10, 0, max_x) * FIXED_ONE);
  if (input_skill_mouse_y)
    *input_skill_mouse_y = static_cast<Fixed>(std::clamp<int64_t>(*input_skill_mouse_y >> 10, 0, max_y) * FIXED_ONE);
  const Overlay* o = scr_pointer_overlay;
  // The overlay's own x and y shift the point that picks, while the mouse cells keep the unshifted
  // position.
  fix_cell_set_saturated(&scr_pointer_x, fix_cell(input_skill_mouse_x) + int64_t{o ? o->obj.x : 0});
  fix_cell_set_saturated(&scr_pointer_y, fix_cell(input_skill_mouse_y) + int64_t{o ? o->obj.y : 0});
  // Set before the step, because pick_panel_mouse may replace it with the panel's own pointer.
  scr_pointer_current = scr_pointer_overlay;
  pick_mouse_step();
}

// Drops the touched and last targets without running if_release, so that no later step reaches a
// record through them.
void pick_reset() {
  pick_click_state = PICK_CLICK_NONE;
  pick_mouse_was_held = 0;
  pick_capture = PICK_CAPTURE_NONE;
  pick_panel_x = pick_panel_y = 0;
  pick_touched_texture = pick_last_texture = nullptr;
  pick_touched_object = pick_last_object = nullptr;
  pick_touched_region = pick_last_region = nullptr;
  pick_frame_clicks = 0;
  pick_hit_texture = nullptr;
  pick_hit_object = nullptr;
  pick_hit_region = nullptr;
  pick_hit_record = nullptr;
  scr_touched_texture = nullptr;
}
