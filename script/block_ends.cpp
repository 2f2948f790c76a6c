// Block end handlers: what runs at the "}" of a TEXTURE, WALL, THING, ACTOR,
// REGION, VIEW, PANEL, OVERLAY or TEXT block.
#include <cstring>
#include <vector>

#include "core/msg.h"
#include "core/types.h"
#include "render_sw/model.h"
#include "render_sw/panel.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/bodies.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/texture.h"
#include "world/texture_media.h"

namespace {

// A block whose statements reported a fault leaves its named object as it was;
// that fault is counted already and is not reported again at the "}".
bool block_had_error() { return msg_error_count != qsc_block_error_mark; }

Fixed layer_of(const ScreenObject* s) { return s->layer; }
Fixed layer_of(const View* v) { return v->layer; }

template <typename T>
void place_by_layer(T** head, T* record) {
  if (!head || !record) return;
  for (T** link = head; *link; link = &(*link)->next)
    if (*link == record) {
      *link = record->next;
      break;
    }
  T** link = head;
  while (*link && layer_of(*link) <= layer_of(record)) link = &(*link)->next;
  record->next = *link;
  *link = record;
}

Fixed clamp_to(Fixed value, Fixed limit) {
  if (value > limit) value = limit;
  return value < 0 ? 0 : value;
}

}  // namespace

void qsc_place_by_layer(ScreenObject** head, ScreenObject* record) { place_by_layer(head, record); }
void qsc_place_by_layer(View** head, View* record) { place_by_layer(head, record); }

void qsc_end_texture() {
  Texture* t = obj_current_texture;
  if (!t) return;
  if (!t->frames) {
    msg_report_error("a TEXTURE needs its pictures: BMAPS, TITLE, FLIC or MODEL");
    return;
  }
  bool one_frame = (t->flags & TEX_ONE_FRAME) != 0;
  if (t->flags & TEX_SLOOP) {
    // A looping sound plays on its own, not with the frames.
    int32_t count = one_frame ? 1 : t->cycles;
    for (int32_t i = 0; i < count; ++i) t->frames[i].delay &= ~FRAME_SOUND;
    t->flags &= ~TEX_HAS_SOUND;
  }
  bool reload = t == &obj_texture_scratch && obj_reload_texture;
  if ((t->flags & TEX_TEXT) && !(world_load_mode & WORLD_LOAD_SKIP_DATA)) {
    int32_t errors_before = msg_error_count;
    if (obj_texture_build_text(t, 0) <= 0) {
      if (!t->font)
        msg_report_error("a TEXTURE with a TITLE needs a FONT");
      else if (msg_error_count == errors_before)
        msg_report_error("the TITLE of this TEXTURE cannot be drawn");
      if (reload) obj_texture_free_parts(t);
      return;
    }
  }
  if (t->sides < 1) t->sides = 1;
  if (t->cycles < 1) t->cycles = 1;
  // A MODEL texture's poses: from pose SIDES (FRAME) on, CYCLES of them.
  if ((t->flags & TEX_MODEL) && t->title_model && t->title_model->pose_count > 0) {
    int32_t n = t->title_model->pose_count;
    if (t->sides < n) {
      if (t->cycles > n - t->sides + 1) t->cycles = n - t->sides + 1;
    } else {
      t->sides = n;
      t->cycles = 1;
    }
  }
  if (!reload) return;
  Texture* existing = obj_reload_texture;
  if (block_had_error()) {
    obj_texture_free_parts(t);
  } else {
    obj_texture_free_parts(existing);
    *existing = *t;
    obj_texture_scratch.frames = nullptr;
  }
  obj_current_texture = existing;
  obj_reload_texture = nullptr;
}

void qsc_end_object() {
  WorldObject* o = obj_current_object;
  if (!o) return;
  if (!o->texture) {
    msg_report_error("a %s needs a TEXTURE", qsc_block_word(qsc_lexer.block_mode));
    return;
  }
  if (o == &obj_scratch_object) return;
  ObjectTemplate* t = obj_template_store(o);
  if (!t) return;  // out of memory, reported by the allocator
  // A definition object of the header's own is INVISIBLE; the objects of the
  // name are so only when the block's FLAGS say it.
  if (!(qsc_object_flags_named & OBJ_INVISIBLE)) {
    uint32_t flags;
    std::memcpy(&flags, t->params, sizeof flags);
    flags &= ~OBJ_INVISIBLE;
    std::memcpy(t->params, &flags, sizeof flags);
  }
  // The objects made after the definition stand before it in the list (all
  // of the name when it is not in the list).
  std::vector<WorldObject*> newer;
  for (WorldObject* other : obj_objects_named(o->name)) {
    if (other == o) break;
    if (sym_compare_nocase(other->name, o->name) == 0) newer.push_back(other);
  }
  for (WorldObject* other : newer) obj_template_apply(other, t);
}

void qsc_end_region() {
  RegionDef* d = obj_current_region_def;
  if (!d) return;
  if (!d->ceil_tex) msg_report_error("a REGION needs a CEIL_TEX");
  if (!d->floor_tex) msg_report_error("a REGION needs a FLOOR_TEX");
  obj_region_apply_def_to_all(d);
}

void qsc_end_view() {
  View* named = obj_current_view;
  if (!named) return;
  View& v = obj_view_work;
  Fixed w = qsc_screen_width * FIXED_ONE, h = qsc_screen_height * FIXED_ONE;
  v.pos_x = clamp_to(v.pos_x, w);
  v.pos_y = clamp_to(v.pos_y, h);
  v.size_x = clamp_to(v.size_x, w - v.pos_x);
  v.size_y = clamp_to(v.size_y, h - v.pos_y);
  if (block_had_error()) return;
  *named = v;
  qsc_place_by_layer(&world_views, named);
}

// The named record takes the working one; its place in the screen-object list
// is its own, not the one the header saw.
template <typename T>
void move_into(T* named, T* work) {
  ScreenObject* next = named->obj.next;
  *named = *work;
  named->obj.next = next;
  qsc_place_by_layer(&scr_object_list, &named->obj);
}

void qsc_end_panel() {
  Panel* work = &scr_panel_work;
  auto* named = reinterpret_cast<Panel*>(qsc_current_screen_object);
  qsc_panel_bounds(work);
  if (named && named->obj.type == SCREEN_PANEL && !block_had_error()) {
    scr_free_panel_elements(named);
    move_into(named, work);
    obj_panel_init(work);
    return;
  }
  scr_free_panel_elements(work);
}

void qsc_end_overlay() {
  Overlay* work = &scr_overlay_work;
  auto* named = reinterpret_cast<Overlay*>(qsc_current_screen_object);
  if (named && named->obj.type != SCREEN_OVERLAY) named = nullptr;
  if (!(world_load_mode & WORLD_LOAD_SKIP_DATA)) {
    if (!work->frames) {
      msg_report_error("an OVERLAY needs its OVLYS");
    } else if (!named) {
      work->frames = mem_free(work->frames);
      return;
    }
  }
  if (named && !block_had_error()) {
    mem_free(named->frames);
    move_into(named, work);
    work->frames = nullptr;
  }
  work->frames = mem_free(work->frames);
}

void qsc_end_text() {
  ScreenText* work = &scr_text_work;
  auto* named = reinterpret_cast<ScreenText*>(qsc_current_screen_object);
  if (named && named->obj.type != SCREEN_TEXT) named = nullptr;
  if (!work->font) msg_report_error("a TEXT needs a FONT");
  if (!work->strings && !work->dataview) msg_report_error("a TEXT needs a STRING, STRINGS or DATAVIEW");
  if (!work->dataview) {
    int32_t i = work->index >> 10;
    work->current = work->strings && work->index >= FIXED_ONE && i <= work->string_count ? work->strings[i - 1] : nullptr;
  }
  if (named && !block_had_error()) {
    mem_free(named->strings);
    move_into(named, work);
    work->strings = nullptr;
  }
  work->strings = mem_free(work->strings);
}
