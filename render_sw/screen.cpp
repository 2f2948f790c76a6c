// The 2D layers, the screen-object list, overlays and the clipped blit.
#include "render_sw/screen.h"

#include <algorithm>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "core/types.h"
#include "render_sw/automap.h"
#include "render_sw/compiled.h"
#include "render_sw/panel.h"
#include "render_sw/sw.h"
#include "render_sw/text.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/records/world.h"

// Paints the 2D layers into the plane in a fixed order: the sixteen overlay slots with the texts
// and the map placed among them, then the screen-object list, and last the touch text and the
// mouse pointer. An overlay that newly appears in a slot has its animation started before it is
// drawn; each draw then limits its frame to the table, fetches the compiled program for it and
// places it whole on the screen. The slot memory kept here is what tells a new overlay from one
// already running. Plain pictures take a separate path, a clipped blit that writes the plane and
// its mask directly.
Overlay* scr_overlay_drawn[SCR_LAYER_SLOTS] = {};
Overlay* scr_pointer_current = nullptr;
Fixed scr_pointer_x = 0, scr_pointer_y = 0;
int32_t scr_origin_x = 0, scr_origin_y = 0, scr_view_relative = 0;
Texture* scr_touched_texture = nullptr;

namespace {

int32_t frame_count(const Overlay* o) {
  // Both factors are 22.10, so cycles 2048 and sides 4096 give 2 * 4 = 8 frames; the 64-bit
  // product is capped before it is narrowed.
  int64_t n = int64_t{o->cycles >> 10} * (o->sides >> 10);
  return n > 0 && o->frames ? static_cast<int32_t>(std::min<int64_t>(n, 1 << 20)) : 0;
}

void draw_touch_text(Texture* t) {
  bool pointer_drawn = false;
  StringDef* touch = t ? t->touch : nullptr;
  Fixed* state = vm_skill_touch_state;
  Fixed mode = fix_cell(vm_skill_touch_mode, 0);
  if (state) {
    if (t && t->if_klick) *state |= 2 * FIXED_ONE;
    else *state &= ~(2 * FIXED_ONE);
  }
  Fixed mx = fix_cell(input_skill_mouse_x, 0), my = fix_cell(input_skill_mouse_y, 0);
  // With a text to show, a mode of 1024 draws the text without the pointer picture and 2048 draws
  // both, the pointer first so that the text lies over it. Without a text, or below 1024, the
  // pointer is drawn alone.
  if (mode > 1023 && touch && touch->text && touch->text[0]) {
    if (state) *state |= FIXED_ONE;
    if (scr_pointer_current && mode > 2047) {
      scr_overlay_blit(mx >> 10, my >> 10, scr_pointer_current);
      pointer_drawn = true;
    }
    auto* named = static_cast<ScreenText*>(vm_touch_text);
    if (named && named->obj.type == SCREEN_TEXT) {
      // A visible named text keeps its own place; a hidden one lends only its font and flags, and
      // the string goes to the pointer's hot spot.
      bool at_text = (named->obj.flags & SCREEN_VISIBLE) != 0;
      int32_t x = at_text ? named->obj.x >> 10 : scr_pointer_x >> 10;
      int32_t y = at_text ? named->obj.y >> 10 : scr_pointer_y >> 10;
      scr_draw_string_cursor(named->font, touch, x, y, named->obj.flags, 0, nullptr, nullptr, 0);
    } else if (t->font) {
      int32_t saved = scr_view_relative;
      scr_view_relative = 1;
      uint32_t flags = (t->flags & (TEX_CONDENSED | TEX_NARROW)) | TEXT_CENTER;
      scr_draw_string_cursor(t->font, touch, scr_pointer_x >> 10, scr_pointer_y >> 10, flags, 0, nullptr, nullptr,
                             0);
      scr_view_relative = saved;
    }
    return;
  }
  if (state) *state &= ~FIXED_ONE;
  if (scr_pointer_current && !pointer_drawn) scr_overlay_blit(mx >> 10, my >> 10, scr_pointer_current);
}

}  // namespace

// A counter set to 4 gives 1 three times (4, 2, 1) before it gives 0.
int scr_dirty_step(uint8_t* counter) {
  if (!counter || !*counter) return 0;
  *counter = static_cast<uint8_t>(*counter >> 1);
  return 1;
}

int scr_in_rect(int32_t px, int32_t py, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The sums are 64-bit so that a far edge beyond the 32-bit range does not wrap.
  return px >= x && int64_t{px} <= int64_t{x} + w && py >= y && int64_t{py} <= int64_t{y} + h;
}

void scr_forget_slots() {
  // Emptying the memory makes scr_draw_layers start every overlay it next finds in a slot, even
  // one at an address used before.
  for (Overlay*& o : scr_overlay_drawn) o = nullptr;
  scr_pointer_current = nullptr;
  scr_touched_texture = nullptr;
  scr_pointer_x = scr_pointer_y = 0;
  scr_origin_x = scr_origin_y = scr_view_relative = 0;
}

void scr_blit(int32_t x, int32_t y, const uint8_t* pixels, int32_t stride, int32_t columns, int32_t rows,
              uint32_t flags) {
  uint8_t* plane = plat_plane_pixels();
  if (!plane || !pixels || columns <= 0 || rows <= 0) return;
  int32_t pitch = plat_plane_pitch();
  int64_t left = 0, top = 0, right = plat_plane_width(), bottom = plat_plane_height();
  if (flags & SCR_BLIT_VIEW_CLIP) {
    ViewRect view = input_view_rect();
    left = view.x, top = view.y, right = left + view.width, bottom = top + view.height;
  }
  // Visible part of the picture in its own columns and rows, ends exclusive: x = -3 with the left
  // bound at 0 starts at column 3.
  int64_t c0 = std::max<int64_t>(0, left - x), c1 = std::min<int64_t>(columns, right - x);
  int64_t r0 = std::max<int64_t>(0, top - y), r1 = std::min<int64_t>(rows, bottom - y);
  if (c0 >= c1 || r0 >= r1) return;
  bool transparent = (flags & SCR_BLIT_TRANSPARENT) != 0;
  uint8_t* mask = transparent ? nullptr : plat_video().mask;
  for (int64_t c = c0; c < c1; ++c) {
    const uint8_t* column = pixels + c * stride;
    size_t at = static_cast<size_t>((y + r0) * pitch + x + c);
    for (int64_t r = r0; r < r1; ++r, at += static_cast<size_t>(pitch)) {
      // Columns are stored bottom row first: of 8 rows, the top one on screen reads texel 7.
      uint8_t v = column[rows - 1 - r];
      if (v) {
        plane[at] = v;
      } else if (!transparent) {
        plane[at] = 0;
        if (mask) mask[at] = 1;
      }
    }
  }
}

void scr_overlay_set_frame(Overlay* o) {
  if (!o) return;
  int32_t n = frame_count(o);
  if (n < 1) return;
  // The cast loses nothing: the frame is a byte, so n is at most 255 here.
  if (o->frame >= n) o->frame = static_cast<uint8_t>(n - 1);
  CompiledBitmap* p = img_ovly_program(o->frames[o->frame].image);
  if (p) o->program = p;
}

void scr_overlay_start(Overlay* o) {
  if (!o) return;
  o->anim_time = FIXED_ONE;
  int32_t n = frame_count(o);
  int64_t delay = n > 0 ? (o->frames[0].delay & 0x1FFFFFFF) : 0;
  o->frame_time = static_cast<Fixed>(fix_cell(vm_skill_time_fac, FIXED_ONE) * delay);
  o->obj.flags |= OVERLAY_STARTED;
  if (!(o->obj.flags & OVERLAY_NO_START_MARK)) o->obj.flags |= OVERLAY_START_MARK;
  // The SIDE in force picks the frame, limited to the table.
  int32_t frame = (o->side >> 10) - 1;
  // SIDE counts from 1, so 3072 gives frame 2. The inner max keeps the upper bound at 0 when there
  // are no frames, as clamp needs ordered bounds.
  frame = std::clamp(frame, 0, std::max(0, std::min(n - 1, 255)));
  o->frame = static_cast<uint8_t>(frame);
  if (n < 1) return;
  // Here SIDE acts as a factor on the last side's index: with 4 sides, 512 gives 1536, entry 1,
  // and 2048 is capped at entry 3. The program chosen lasts until scr_overlay_set_frame or
  // scr_overlay_blit finds the one for the current frame.
  int32_t c = fix_mul_round_half_away(o->side, o->sides - FIXED_ONE);
  int32_t entry = c < 0 ? 0 : std::min(c >> 10, (o->sides - FIXED_ONE) >> 10);
  entry = std::clamp(entry, 0, n - 1);
  if (CompiledBitmap* p = img_ovly_program(o->frames[entry].image)) o->program = p;
}

void scr_overlay_blit(int32_t x, int32_t y, Overlay* o) {
  if (!o || !plat_plane_pixels()) return;
  int32_t w = o->size_w >> 10, h = o->size_h >> 10;
  int32_t max_x = plat_plane_width() - w, max_y = plat_plane_height() - h;
  if (max_x < 0 || max_y < 0) return;  // larger than the screen: it cannot be placed
  // The picture is shifted, not cut, at the edges: 64 wide on a 320 wide plane, x = 300 becomes
  // 256.
  x = std::clamp(x, 0, max_x);
  y = std::clamp(y, 0, max_y);
  int32_t n = frame_count(o);
  // The frame is limited again because the pointer comes here without passing through
  // scr_overlay_set_frame.
  CompiledBitmap* program = n > 0 ? img_ovly_program(o->frames[std::min<int32_t>(o->frame, n - 1)].image) : nullptr;
  if (!program) return;
  o->program = program;
  scr_draw_compiled_bitmap(x, y, program);
}

void scr_draw_overlay(Overlay* o) {
  if (!o) return;
  scr_overlay_set_frame(o);
  int32_t x = o->obj.x >> 10, y = o->obj.y >> 10;
  if (!(o->obj.flags & OVERLAY_ABSPOS)) {
    ViewRect view = input_view_rect();
    x += view.x;
    y += view.y;
  }
  scr_overlay_blit(x, y, o);
}

void scr_draw_objects() {
  Fixed map_layer = fix_cell(vm_skill_map_layer, 0x7FFFFFFF);
  bool map_drawn = false;
  for (ScreenObject* s = scr_object_list; s; s = s->next) {
    // The map goes in before the first object at or above its layer, which relies on the list
    // being in ascending layer order. The test precedes the visibility check, so a hidden object
    // can also set the map's place.
    if (!map_drawn && s->layer >= map_layer) {
      automap_draw(AUTOMAP_DRAW);
      map_drawn = true;
    }
    if (!(s->flags & SCREEN_VISIBLE)) {
      s->flags &= ~SCREEN_DRAWN;
      continue;
    }
    switch (s->type) {
      case SCREEN_TEXT: scr_draw_text(reinterpret_cast<ScreenText*>(s)); break;
      case SCREEN_OVERLAY: scr_draw_overlay(reinterpret_cast<Overlay*>(s)); break;
      case SCREEN_PANEL: scr_draw_panel(reinterpret_cast<Panel*>(s)); break;
      default: break;
    }
    s->flags |= SCREEN_DRAWN;
  }
  // No object reached the map's layer, or the list is empty: the map lies on top.
  if (!map_drawn) automap_draw(AUTOMAP_DRAW);
}

void scr_draw_layers() {
  Fixed text_layer = fix_cell(vm_skill_text_layer, 0);
  Fixed map_layer = fix_cell(vm_skill_map_layer, 0x7FFFFFFF);
  if (text_layer < FIXED_ONE) scr_draw_texts();
  if (map_layer < FIXED_ONE) automap_draw(AUTOMAP_DRAW);
  for (int i = 0; i < SCR_LAYER_SLOTS; ++i) {
    Overlay* o = scr_overlay_slots[i];
    // An emptied slot is remembered as null too, so the same overlay put back later starts again.
    if (o != scr_overlay_drawn[i]) {
      scr_overlay_start(o);
      scr_overlay_drawn[i] = o;
    }
    if (o) scr_draw_overlay(o);
    // A text layer of 3072 draws the texts just after the third slot, above it and below the
    // fourth.
    if ((text_layer >> 10) == i + 1) scr_draw_texts();
  }
  scr_draw_objects();
  draw_touch_text(scr_touched_texture);
}
