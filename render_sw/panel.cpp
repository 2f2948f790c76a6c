// Panel drawing: the background, the elements in their fixed order with
// their redraw counters, and the mask.
#include "render_sw/panel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/types.h"
#include "render_sw/pick.h"
#include "render_sw/screen.h"
#include "render_sw/sw.h"
#include "render_sw/text.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

constexpr uint8_t kChanged = 2;  // draws in this frame and the next
constexpr uint8_t kFull = 1;     // draws in this frame

// A missing cell reads as FIXED_ONE, so the animation runs at its plain speed without the skill.
Fixed time_fac() { return vm_skill_time_fac ? *vm_skill_time_fac : FIXED_ONE; }

// What the seven element passes share while one panel is drawn. full is settled before the first
// pass, whereas PANEL_DREW gathers in the panel's flags and decides at the end whether the mask
// goes on again.
struct PanelDraw {
  Panel* panel;
  bool full;
  uint32_t clip;         // SCR_BLIT_VIEW_CLIP when relative to the view
  uint32_t transparent;  // the transparent rule

  // Marks and steps an element's counter; true when it draws now.
  bool due(uint8_t* counter, bool changed) {
    // The bits are added to the counter, not assigned, so a redraw still pending from an earlier
    // frame is kept. The step runs for unchanged elements too.
    if (changed) *counter |= kChanged;
    if (full) *counter |= kFull;
    if (!scr_dirty_step(counter)) return false;
    // Set before the caller looks at its bitmap, so an element that is due but has no picture
    // still brings the mask back.
    panel->obj.flags |= PANEL_DREW;
    return true;
  }
  void blit(int32_t x, int32_t y, const uint8_t* pixels, int32_t stride, int32_t columns, int32_t rows,
            uint32_t flags) const {
    // Element coordinates count from scr_origin_x and scr_origin_y, so scr_panel_origin has to run
    // for this panel first.
    scr_blit(scr_origin_x + x, scr_origin_y + y, pixels, stride, columns, rows, flags);
  }
  void blit_bitmap(int32_t x, int32_t y, const Bitmap* b, uint32_t flags) const {
    // Pixels lie column by column, which is why the height serves as the stride.
    if (b && b->pixels) blit(x, y, b->pixels, b->height, b->width, b->height, flags);
  }
};

int32_t texture_frame_count(const Texture* t) {
  if (t->flags & TEX_ONE_FRAME) return 1;
  // Zero or negative SIDES and CYCLES count as one. The result is at least 1, so the upper bound
  // count - 1 in scr_anim_step cannot fall below 0.
  return std::max(1, t->sides) * std::max(1, t->cycles);
}

void draw_digits(PanelDraw& d) {
  for (PanelDigits* e = d.panel->digits; e; e = e->next) {
    int32_t value = scr_ref_value(e->ref);
    bool changed = value != e->last_value;
    if (changed) {
      d.panel->obj.flags |= PANEL_DREW;
      e->last_value = value;
    }
    if (!d.due(&e->redraw, changed)) continue;
    int64_t v = fix_mul_round_half_away(value, e->factor);
    // Positive values round half up and the others round down: a v of 2560 shows 3, a v of -100
    // shows -1.
    int64_t n = v > 0 ? (v + 512) >> 10 : v >> 10;
    scr_draw_number(e->font, fix_saturate32(n), e->length, scr_origin_x + e->x, scr_origin_y + e->y);
  }
}

void draw_bars(PanelDraw& d) {
  for (PanelBar* e = d.panel->bars; e; e = e->next) {
    int32_t value = scr_ref_value(e->ref);
    bool changed = value != e->last_value;
    e->last_value = value;
    if (!d.due(&e->redraw, changed)) continue;
    const Bitmap* b = e->bitmap;
    if (!b || !b->pixels || e->length <= 0) continue;
    // The bar is a cut of e->length pixels through the bitmap, and the value moves the cut. A
    // horizontal bar cuts rows, any other cuts columns.
    int64_t offset = fix_mul_round_half_away(value, e->factor) >> 10;
    int32_t size = e->horizontal ? b->height : b->width;
    int32_t shown = std::min(e->length, size);
    int64_t range = int64_t{size} - e->length;
    // A bar as long as its bitmap or longer has nothing to move through.
    offset = range > 0 ? ((offset % range) + range) % range : 0;
    // The offset wraps within range: a size of 100 and a length of 20 leave 80, so 90 becomes 10
    // and -10 becomes 70. Rows are taken in reverse, so offset 10 starts at row 70 and offset 0 at
    // row 80.
    if (e->horizontal) {
      int64_t from_bottom = range > 0 ? range - offset : 0;
      d.blit(e->x, e->y, b->pixels + from_bottom, b->height, b->width, shown, d.transparent);
    } else {
      d.blit(e->x, e->y, b->pixels + offset * b->height, b->height, shown, b->height, d.transparent);
    }
  }
}

void draw_buttons(PanelDraw& d) {
  for (PanelButton* e = d.panel->buttons; e; e = e->next) {
    // The count drops before the picture is chosen. A press sets it to 2, which leaves 1 and shows
    // bitmap1; while the button is held, pick_panel_mouse adds the one taken here. After the
    // release it reaches 0 and bitmap2 returns.
    if (e->countdown > 0) --e->countdown;
    const Bitmap* b = e->countdown ? e->bitmap1 : e->bitmap2;
    const uint8_t* picture = b ? b->pixels : nullptr;
    if (!picture) {
      if (e->shown) {
        // The picture is gone but its pixels are still on the screen. The panel's own counter is
        // marked so that the next scr_draw_panel paints the background over them; d.full for this
        // frame is already settled.
        d.panel->redraw |= kChanged;
        e->shown = nullptr;
      }
      continue;
    }
    bool changed = picture != e->shown;
    e->shown = picture;
    if (d.due(&e->redraw, changed)) d.blit_bitmap(e->x, e->y, b, d.clip);
  }
}

void draw_sliders(PanelDraw& d) {
  for (PanelSlider* e = d.panel->sliders; e; e = e->next) {
    const Skill* s = e->skill;
    // With a travel of 100 and a skill from 0 to 1024 the scale is 102400, and a val of 512 puts
    // the knob at 50. Without a skill the knob rests at 0.
    int64_t p = s ? fix_mul_round_half_away(e->scale, int64_t{s->val} - s->min) >> 10 : 0;
    // A negative length turns the direction round: the skill's minimum then lies at the far end of
    // the travel.
    if (e->length < 0) p = e->travel - p;
    p = std::clamp<int64_t>(p, 0, std::max(0, e->travel));
    bool changed = p != e->position;
    if (changed) {
      // The knob leaves its old place behind, so the whole panel is marked for a redraw from the
      // next frame on.
      d.panel->redraw |= kChanged;
      e->position = static_cast<int32_t>(p);
    }
    if (!d.due(&e->redraw, changed)) continue;
    int32_t x = e->x + (e->vertical ? 0 : e->position), y = e->y + (e->vertical ? e->position : 0);
    d.blit_bitmap(x, y, e->knob, d.clip);
  }
}

void draw_mtexts(PanelDraw& d) {
  for (PanelMtext* e = d.panel->mtexts; e; e = e->next) {
    const Bitmap* b = nullptr;
    if (e->hovered && e->bitmap1 && e->bitmap1->pixels) b = e->bitmap1;
    else if (e->pressed) b = e->bitmap2;
    // pick_panel_mouse sets both marks again on each step that finds the pointer here. Clearing
    // them after use ends the highlight once the pointer leaves.
    e->hovered = e->pressed = 0;
    const uint8_t* picture = b ? b->pixels : nullptr;
    bool changed = picture != e->shown;
    if (changed) {
      d.panel->redraw |= kChanged;
      e->shown = picture;
    }
    if (!d.due(&e->redraw, changed)) continue;
    d.blit_bitmap(e->x, e->y, b, d.clip);
    // The string is drawn even when no picture was chosen, so a mouse text can consist of text
    // alone.
    if (e->font && e->string && e->string->text && e->string->text[0])
      scr_draw_string_cursor(e->font, e->string, scr_origin_x + e->x, scr_origin_y + e->y, 0, 0, nullptr, nullptr,
                             0);
  }
}

void draw_windows(PanelDraw& d) {
  for (PanelWindow* e = d.panel->windows; e; e = e->next) {
    const Bitmap* b = e->bitmap;
    int32_t bw = b ? b->width : 0, bh = b ? b->height : 0;
    int32_t w = std::abs(e->width), h = std::abs(e->height);
    // The inner max keeps the upper bound at 0 or more when the window is wider than the bitmap,
    // as std::clamp needs ordered bounds. A 320 wide bitmap in a 100 wide window allows offsets 0
    // to 220.
    int32_t ox = std::clamp(scr_ref_value(e->ref_x) >> 10, 0, std::max(0, bw - w));
    int32_t oy = std::clamp(scr_ref_value(e->ref_y) >> 10, 0, std::max(0, bh - h));
    bool changed = ox != e->offset_x || oy != e->offset_y;
    e->offset_x = ox, e->offset_y = oy;
    // due comes first in the condition so that the counter is stepped even when there is no
    // bitmap.
    if (!d.due(&e->redraw, changed) || !b || !b->pixels) continue;
    // A window larger than its bitmap shows only the bitmap.
    int32_t columns = std::min(w, bw - ox), rows = std::min(h, bh - oy);
    d.blit(e->x, e->y, b->pixels + static_cast<size_t>(ox) * bh + oy, bh, columns, rows, d.transparent);
  }
}

void draw_pictures(PanelDraw& d) {
  for (PanelPicture* e = d.panel->pictures; e; e = e->next) {
    // The clock steps on each call, drawn or not, so drawing a panel twice in a frame would run
    // its pictures at double speed.
    scr_anim_step(e);
    const Texture* t = e->texture;
    const Bitmap* b = t && t->frames ? t->frames[e->frame_index].bitmap : nullptr;
    const uint8_t* picture = b ? b->pixels : nullptr;
    bool changed = picture != e->shown;
    e->shown = picture;
    if (d.due(&e->redraw, changed)) d.blit_bitmap(e->x, e->y, b, d.transparent);
  }
}

// The four corners of the pointer picture against the panel's rectangle,
// all in Fixed: the panel's width and height are already size x 1024.
bool pointer_touches(const Panel* p) {
  const Overlay* o = scr_pointer_current;
  if (!o) return false;
  int64_t mx = input_skill_mouse_x ? *input_skill_mouse_x : 0, my = input_skill_mouse_y ? *input_skill_mouse_y : 0;
  int64_t left = int64_t{scr_origin_x + p->bounds_x} * FIXED_ONE, top = int64_t{scr_origin_y + p->bounds_y} * FIXED_ONE;
  int64_t right = left + p->width, bottom = top + p->height;
  int64_t dx = int64_t{o->image_w} * FIXED_ONE, dy = int64_t{o->image_h} * FIXED_ONE;
  for (int64_t cx : {mx, mx + dx})
    for (int64_t cy : {my, my + dy})
      if (cx >= left && cx <= right && cy >= top && cy <= bottom) return true;
  return false;
}

}  // namespace

// Follows the binding anew on each call, so an element keeps up when the cell is pointed at
// another object. A null at any stage reads as 0, and PANEL_REF_RECORD wins when both mode bits
// are set.
int32_t scr_ref_value(const PanelRef& ref) {
  if (!ref.cell) return 0;
  if (ref.mode & PANEL_REF_RECORD) {
    auto* object = *static_cast<uint8_t* const*>(ref.cell);
    if (!object) return 0;
    uint8_t* record;
    // The offset is in bytes, and memcpy reads there without relying on the alignment or type of
    // the storage.
    std::memcpy(&record, object + ref.offset, sizeof record);
    if (!record) return 0;
    int32_t v;
    std::memcpy(&v, record + ref.offset2, sizeof v);
    return v;
  }
  if (ref.mode & PANEL_REF_OBJECT) {
    auto* object = *static_cast<uint8_t* const*>(ref.cell);
    if (!object) return 0;
    int32_t v;
    std::memcpy(&v, object + ref.offset, sizeof v);
    return v;
  }
  return *static_cast<const int32_t*>(ref.cell);
}

void scr_anim_step(PanelPicture* e) {
  Texture* t = e ? e->texture : nullptr;
  if (!t || !t->frames) return;
  int32_t count = texture_frame_count(t);
  int32_t v = scr_ref_value(e->ref) >> 10;
  // The value picks the side, counted from 1: with 4 sides a 3 gives side 2, a 9 gives side 3, and
  // anything below 1 gives side 0.
  int32_t side = v >= 1 ? std::min(t->sides, v) - 1 : 0;
  side = std::max(side, 0);
  int32_t cycles = t->cycles;
  int64_t index;
  if (cycles <= 1) {
    index = int64_t{side} * std::max(cycles, 0);
  } else {
    e->frame_timer -= FIXED_ONE;
    // Frame 0 marks a picture that has not started, so its first call sets up frame 1 whatever the
    // timer holds.
    if (e->frame == 0 || e->frame_timer < 0) {
      int32_t f = e->frame + 1;
      if (e->frame == 0 || f > cycles) {
        f = 1;
        // The factor is taken once per pass through the cycles and holds for all frames of that
        // pass, including the random stretch.
        e->time_factor = time_fac();
        if (t->random >= FIXED_ONE) {
          int64_t r = rng_view_next();
          e->time_factor = fix_saturate32(e->time_factor + int64_t{time_fac()} * ((r * t->random) >> 15) / FIXED_ONE);
        }
      }
      e->frame = f;
      int64_t at = std::clamp<int64_t>(int64_t{side} * cycles + f - 1, 0, count - 1);
      // One unit is taken off for the call that sets the timer. A factor of 1024 and a delay of 4
      // give 3072; the next three calls bring it to 0 and the fourth, below 0, moves on, so the
      // frame lasts four calls.
      e->frame_timer = fix_saturate32(int64_t{e->time_factor} * (t->frames[at].delay & 0x1FFFFFFF) - FIXED_ONE);
    }
    index = int64_t{side} * cycles + e->frame - 1;
  }
  // Bound by the texture's frames: a side past SIDES or a short table shows its last frame.
  e->frame_index = static_cast<int32_t>(std::clamp<int64_t>(index, 0, count - 1));
}

// Leaves its result in globals that the blits here and the pointer tests in pick.cpp read, so it
// has to be called again whenever another panel is handled.
void scr_panel_origin(const Panel* p) {
  scr_origin_x = p->obj.x >> 10;
  scr_origin_y = p->obj.y >> 10;
  if (p->obj.flags & PANEL_RELPOS) {
    scr_view_relative = 1;
    ViewRect view = input_view_rect();
    scr_origin_x += view.x;
    scr_origin_y += view.y;
  } else {
    scr_view_relative = 0;
  }
}

void scr_draw_panel(Panel* p) {
  if (!p) return;
  scr_panel_origin(p);
  uint32_t& flags = p->obj.flags;
  // A panel that has just become visible, or has moved sideways, starts over with a complete
  // redraw.
  if (((flags & SCREEN_VISIBLE) && !(flags & SCREEN_DRAWN)) || p->obj.x != p->last_x) p->redraw = kChanged;
  if (scr_dirty_step(&p->redraw) || (flags & PANEL_REFRESH)) flags |= PANEL_FULL_REDRAW;
  // Marked after the step above, so it takes effect at the next draw, which repairs the background
  // under the pointer.
  if (pointer_touches(p)) p->redraw |= kChanged;
  PanelDraw d{p, (flags & PANEL_FULL_REDRAW) != 0, scr_view_relative ? SCR_BLIT_VIEW_CLIP : 0u,
              (flags & PANEL_TRANSPARENT) || scr_view_relative ? SCR_BLIT_TRANSPARENT : 0u};
  d.transparent |= d.clip;
  // The background goes first, because the elements are painted over it; a full redraw makes all
  // of them due.
  if (d.full && p->map) {
    scr_blit(scr_origin_x, scr_origin_y, p->map->pixels, p->map->height, p->map->width, p->map->height,
             d.transparent & SCR_BLIT_TRANSPARENT);
    flags |= PANEL_DREW;
  }
  draw_digits(d);
  draw_bars(d);
  draw_buttons(d);
  draw_sliders(d);
  draw_mtexts(d);
  draw_windows(d);
  draw_pictures(d);
  // The mask comes last, since whatever was drawn in this pass may have covered it.
  if ((flags & PANEL_DREW) && p->mask) d.blit_bitmap(0, 0, p->mask, d.clip);
  p->last_x = p->obj.x;
  if (flags & SCREEN_VISIBLE) flags |= SCREEN_DRAWN;
  else flags &= ~SCREEN_DRAWN;
  // These two flags last for one draw. PANEL_REFRESH stays set, so such a panel is drawn whole
  // each time.
  flags &= ~(PANEL_FULL_REDRAW | PANEL_DREW);
}

void scr_draw_panels() {
  // The pointer step has to come before the drawing: it sets the button counts, slider values and
  // mouse text marks that the passes read.
  pick_update_pointer();
  // A panel is drawn once a frame: a VISIBLE one with the screen-object list
  // (which holds every panel), any other from the first slot that holds it.
  // Drawn twice, a button would count its pressed look down twice and never
  // show it.
  for (int i = 0; i < SCR_SLOTS; ++i) {
    ScreenObject* s = scr_panel_slots[i];
    if (!s || s->type != SCREEN_PANEL || (s->flags & SCREEN_VISIBLE)) continue;
    if (std::find(scr_panel_slots, scr_panel_slots + i, s) != scr_panel_slots + i) continue;
    // The cast relies on the ScreenObject being the first member of Panel.
    scr_draw_panel(reinterpret_cast<Panel*>(s));
  }
  scr_view_relative = 0;
}

void scr_free_panel_elements(Panel* p) {
  if (!p) return;
  // Each element type keeps next as its first member, so one untyped helper can walk all seven
  // lists.
  mem_free_chain(reinterpret_cast<void**>(&p->digits));
  mem_free_chain(reinterpret_cast<void**>(&p->bars));
  mem_free_chain(reinterpret_cast<void**>(&p->buttons));
  mem_free_chain(reinterpret_cast<void**>(&p->sliders));
  mem_free_chain(reinterpret_cast<void**>(&p->mtexts));
  mem_free_chain(reinterpret_cast<void**>(&p->pictures));
  mem_free_chain(reinterpret_cast<void**>(&p->windows));
}
