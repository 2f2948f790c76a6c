// The save sections. Records are written as their numbers (a region as its
// index, -1 for none) and found again by number when read; every count and
// name read back is bounded by the section's saved size and the running world.
//
// Each section is one description, a function that names its fields in file
// order through the field functions below. Measuring and writing take a
// field's value from the running world; checking and applying read it from
// the buffer, and only applying stores it. A condition on saved data is
// written once, on the value a field function gives back, so the check pass
// and the apply pass cannot disagree; what only applying does (starting a
// song, parking an action) is guarded by pass.applying().
#include "world/sim/save_sections.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/audio/sound.h"
#include "core/game_request.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/dbpiece.h"
#include "script/resources.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/sim/save.h"

struct SavePass {
  SaveMode mode;
  size_t saved_size = 0;  // reading: the section's size in the file
  int64_t bytes = 0;      // measuring: the bytes counted so far
  int result = 0;         // the first failure: -4 does not fit, -1 names what the game lacks

  bool reading() const { return mode == SaveMode::Check || mode == SaveMode::Apply; }
  bool ok() const { return result == 0; }
  bool applying() const { return mode == SaveMode::Apply && result == 0; }
};

namespace {

// ---- Failures ----

// The data do not fit the section (the framework names the section).
void damaged(SavePass& p) {
  if (p.result == 0) p.result = -4;
}

// The section names what the game does not have, or holds what this game
// never writes: the load's result with the reason on the console.
void refuse(SavePass& p, int result, const char* format, ...) __attribute__((format(printf, 3, 4)));
void refuse(SavePass& p, int result, const char* format, ...) {
  if (p.result != 0) return;
  p.result = result;
  char reason[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  save_refuse("%s", reason);
}

bool buffer_failed() {
  SaveBuffer* b = save_buf_current();
  return !b || b->failed;
}

// ---- Field functions ----
//
// Each gives back the field's value in this pass: the running world's when
// measuring or writing, the saved one when reading.

uint32_t word(SavePass& p, uint32_t running) {
  switch (p.mode) {
    case SaveMode::Size: p.bytes += 4; return running;
    case SaveMode::Write: save_buf_put32(running); return running;
    default: {
      uint32_t v = save_buf_get32();
      if (buffer_failed()) damaged(p);
      return v;
    }
  }
}

int32_t word(SavePass& p, int32_t running) {
  return static_cast<int32_t>(word(p, static_cast<uint32_t>(running)));
}

// A word of a record that applying stores back.
template <typename T>
T field(SavePass& p, T& slot) {
  static_assert(sizeof(T) == 4, "a field is one word");
  T v = static_cast<T>(word(p, static_cast<uint32_t>(slot)));
  if (p.applying()) slot = v;
  return v;
}

// A flags word whose kept bits stay the running record's.
uint32_t flags(SavePass& p, uint32_t& slot, uint32_t kept) {
  uint32_t v = word(p, slot);
  if (p.applying()) slot = (v & ~kept) | (slot & kept);
  return v;
}

// A block of bytes: written from data, applied into data; a null data when
// applying skips the saved bytes.
void bytes(SavePass& p, uint8_t* data, size_t size) {
  switch (p.mode) {
    case SaveMode::Size: p.bytes += static_cast<int64_t>(size); return;
    case SaveMode::Write: save_buf_put_block(data, size); return;
    default:
      if (p.applying() && data)
        save_buf_get_block(data, size);
      else
        save_buf_skip(size);
      if (buffer_failed()) damaged(p);
  }
}

// A NUL-terminated text; "" when the section holds none.
const char* text(SavePass& p, const char* running) {
  switch (p.mode) {
    case SaveMode::Size: p.bytes += static_cast<int64_t>(std::strlen(running)) + 1; return running;
    case SaveMode::Write: save_buf_put_block(running, std::strlen(running) + 1); return running;
    default: {
      const uint8_t* at = save_buf_cursor();
      size_t left = save_buf_left();
      const void* nul = at ? std::memchr(at, 0, left) : nullptr;
      if (!nul) {
        save_buf_skip(left + 1);  // marks the buffer failed
        damaged(p);
        return "";
      }
      save_buf_skip(static_cast<const uint8_t*>(nul) - at + 1);
      return reinterpret_cast<const char*>(at);
    }
  }
}

// A count of entries of at least min_bytes each: read back, it must fit what
// is left of the section (and max); 0 once the section failed.
int32_t count(SavePass& p, int32_t running, size_t min_bytes, int32_t max = INT32_MAX) {
  int32_t n = word(p, running);
  if (p.reading() && p.ok() && (n < 0 || n > max || static_cast<size_t>(n) > save_buf_left() / min_bytes))
    damaged(p);
  return p.ok() ? n : 0;
}

// ---- Records by number ----

int32_t number_of(const Texture* t) { return t ? t->number : -1; }
int32_t number_of(const ScriptAction* a) { return a ? a->index : -1; }
int32_t number_of(const FontDef* f) { return f ? f->number : -1; }
int32_t number_of(const StringDef* s) { return s ? s->number : -1; }
int32_t number_of(const SoundDef* s) { return s ? s->number : -1; }
int32_t number_of(const Palette* p) { return p ? p->number : -1; }
int32_t number_of(const WorldObject* o) { return o ? o->number : -1; }
int32_t number_of(const ScreenObject* s) { return s ? s->number : -1; }
int32_t number_of(const Overlay* o) { return o ? o->obj.number : -1; }
int32_t index_of(const Region* r) { return r ? r->index : -1; }

template <typename T>
struct ByNumber {
  std::unordered_map<int32_t, T*> map;
  T* operator()(int32_t n) const {
    auto it = map.find(n);
    return it == map.end() ? nullptr : it->second;
  }
  template <typename Key>
  void fill(T* head, Key key) {
    map.clear();
    for (T* r = head; r; r = r->next) map.emplace(key(r), r);
  }
};

// Found once per read of a buffer (save_find_records).
struct Records {
  ByNumber<ScriptAction> actions;
  ByNumber<Texture> textures;
  ByNumber<FontDef> fonts;
  ByNumber<StringDef> strings;
  ByNumber<SoundDef> sounds;
  ByNumber<Bitmap> bitmaps;
};
Records records;

ScriptAction* numbered(int32_t n, const ScriptAction*) { return records.actions(n); }
Texture* numbered(int32_t n, const Texture*) { return records.textures(n); }
FontDef* numbered(int32_t n, const FontDef*) { return records.fonts(n); }
StringDef* numbered(int32_t n, const StringDef*) { return records.strings(n); }
SoundDef* numbered(int32_t n, const SoundDef*) { return records.sounds(n); }

// A script record by its number; one the game does not have becomes none.
template <typename T>
T* record(SavePass& p, T*& slot) {
  int32_t n = word(p, number_of(slot));
  T* found = p.reading() ? numbered(n, slot) : slot;
  if (p.applying()) slot = found;
  return found;
}

// The region a saved index names: -1 is none; any other index must name a
// region of this level.
Region* region_named(SavePass& p, int32_t index) {
  if (index == -1 || !p.ok()) return nullptr;
  Region* r = obj_region_by_index(index);
  if (!r) refuse(p, -1, "it names region %d, which this level does not have", index);
  return r;
}

// A region by its index.
Region* region_value(SavePass& p, Region* running) {
  int32_t index = word(p, index_of(running));
  return p.reading() ? region_named(p, index) : running;
}

void region(SavePass& p, Region*& slot) {
  Region* r = region_value(p, slot);
  if (p.applying()) slot = r;
}

// ---- Globals ----

void globals(SavePass& p) {
  // The twelve-word block: only the screen-changed flag has a home here yet.
  int32_t redraw = 0;
  for (int i = 0; i < 12; ++i) {
    int32_t w = word(p, i == 5 ? sw_redraw : 0);
    if (i == 5) redraw = w;
  }
  int32_t base = word(p, number_of(pal_base));
  int32_t factor = word(p, pal_fade_factor);
  int32_t shown = word(p, number_of(pal_current));
  Region* here = region_value(p, world_player_region);
  Region* previous = region_value(p, world_prev_player_region);
  int32_t song = word(p, number_of(snd_requested_song));
  int32_t once = word(p, snd_song_once);
  int32_t volume = word(p, snd_song_volume);
  if (!p.applying()) return;
  sw_redraw = redraw != 0;
  if (base >= 0)
    if (Palette* pal = obj_find_palette(base)) pal_activate(pal);
  pal_fade_factor = factor;
  if (shown >= 0 && factor != 1024)
    if (Palette* pal = obj_find_palette(shown)) pal_select(pal, factor);
  world_player_region = here;
  world_prev_player_region = previous;
  snd_music_play(records.sounds(song), volume, once);
}

// ---- Textures ----

void textures(SavePass& p) {
  for (Texture* t = world_textures; t && p.ok(); t = t->next) {
    if (!(t->flags & TEX_SAVE)) continue;
    for (Fixed* w : {&t->ambient, &t->albedo, &t->scale_x, &t->scale_y}) field(p, *w);
    record(p, t->font);
    for (ScriptAction** a : {&t->if_touch, &t->if_release, &t->if_klick}) record(p, *a);
    record(p, t->touch);
    // Only a text texture holds a STRING in its title slot.
    bool text_texture = (t->flags & TEX_TEXT) != 0;
    int32_t title = word(p, text_texture ? number_of(t->title) : 0);
    if (p.applying() && text_texture) t->title = records.strings(title);
    record(p, t->attach);
    record(p, t->sound);
    for (Fixed* w : {&t->svol, &t->sdist, &t->svdist, &t->pos_x, &t->pos_y}) field(p, *w);
  }
}

// ---- Regions ----

void regions(SavePass& p) {
  for (Region* r = world_regions; r && p.ok(); r = r->next) {
    if (!(r->flags & REGION_SAVE)) continue;
    // The 25 words from FLOOR_HGT through SKILL8, in record order.
    for (Fixed* w : {&r->floor_hgt, &r->ceil_hgt, &r->ceil_offs_x, &r->ceil_offs_y, &r->floor_offs_x,
                     &r->floor_offs_y, &r->ambient})
      field(p, *w);
    field(p, r->state);
    // Which regions are saved is the game's, not the file's.
    flags(p, r->flags, REGION_SAVE);
    for (Fixed* w : {&r->floor_cycle, &r->floor_countdown, &r->floor_speed, &r->floor_angle, &r->ceil_cycle,
                     &r->ceil_countdown, &r->ceil_speed, &r->ceil_angle})
      field(p, *w);
    for (Fixed& s : r->skill) field(p, s);
    // The texture pointers are set directly: the frame animation state came
    // back with the words above.
    record(p, r->floor_tex);
    record(p, r->ceil_tex);
    for (Texture*& t : r->texture) record(p, t);
    for (ScriptAction** a : {&r->do_action, &r->if_enter, &r->if_leave, &r->if_dive, &r->if_arise, &r->each_tick,
                             &r->each_cycle})
      record(p, *a);
    int32_t genius = word(p, number_of(r->genius));
    if (p.applying()) r->genius = genius >= 0 ? obj_find_object(genius) : nullptr;
  }
}

// ---- Objects ----

// The objects of a database piece carry the piece's own name; any other
// object's name lived in a symbol that is swept once the level is built, so
// it is only ever compared, never read.
bool object_skipped(const WorldObject* o) { return o->name == DB_PIECE_OBJECT_NAME; }
// The form an object takes is decided by the flags it has when the pass runs.
bool object_in_full(const WorldObject* o) { return (o->flags & (OBJ_SAVE | OBJ_ACTOR)) != 0; }

// x, y, z of a vertex; a missing one writes zeros and takes nothing.
void vertex(SavePass& p, Vertex* v) {
  Fixed none = 0;
  for (Fixed* c : {v ? &v->x : &none, v ? &v->y : &none, v ? &v->z : &none}) field(p, *c);
}

void object(SavePass& p, WorldObject* o) {
  // The kind stays the running object's: its union fields are read as that
  // kind. So does SAVE, which decides the object's form in the file.
  constexpr uint32_t kept = OBJ_THING | OBJ_ACTOR | OBJ_SAVE;
  if (!object_in_full(o)) {
    flags(p, o->flags, kept);
    return;
  }
  bool wall = obj_is_wall(o);
  for (Fixed* w : {&o->size_x, &o->size_y, &o->angle, &o->target_x, &o->target_y}) field(p, *w);
  flags(p, o->flags, kept);
  uint32_t states = word(p, uint32_t(o->state1) | uint32_t(o->state2) << 8 | uint32_t(o->state3) << 16 |
                                uint32_t(o->state4) << 24);
  if (p.applying()) {
    o->state1 = uint8_t(states);
    o->state2 = uint8_t(states >> 8);
    o->state3 = uint8_t(states >> 16);
    o->state4 = uint8_t(states >> 24);
  }
  field(p, o->waypoint);
  int32_t mode = field(p, o->target_mode);
  for (Fixed* w : {&o->height, &o->speed, &o->vspeed, &o->aspeed, &o->dist, &o->result}) field(p, *w);
  for (Fixed& s : o->skill) field(p, s);
  uint32_t colour = word(p, uint32_t(o->map_color) | uint32_t(o->node) << 8);
  if (p.applying()) {
    o->map_color = uint8_t(colour);
    uint8_t node = uint8_t(colour >> 8);
    o->node = node <= 3 ? node : 0xFF;
  }
  for (int32_t* w : {&o->frame_base, &o->skipped_ticks, &o->cycle, &o->countdown, &o->cycle_speed}) field(p, *w);
  vertex(p, o->vertex1);
  if (wall) {
    vertex(p, o->vertex2);
  } else {
    // A thing uses its vertex for both slots (the linker recomputes its floor).
    word(p, 0);
    if (p.applying()) o->vertex2 = o->vertex1;
  }
  region(p, o->region);
  if (wall) {
    region(p, o->left);
  } else {
    int32_t overlay = word(p, number_of(o->overlay));
    if (p.applying()) {
      // Only an overlay may sit in a thing's overlay slot.
      ScreenObject* s = obj_find_panel(overlay);
      o->overlay = s && s->type == SCREEN_OVERLAY ? s : nullptr;
    }
  }
  record(p, o->texture);
  record(p, o->attach);
  // A thing's or actor's target follows its target mode; a wall's slot holds
  // its z slope, which the linker computes again.
  int32_t target = 0;
  if (!wall && mode == TM_WAY) target = o->target_way ? o->target_way->number : -1;
  if (!wall && mode == TM_OBJECT) target = number_of(o->target_object);
  target = word(p, target);
  if (p.applying()) {
    if (!wall && mode == TM_WAY)
      o->target_way = target >= 0 ? obj_find_way(target) : nullptr;
    else if (!wall && mode == TM_OBJECT)
      o->target_object = target >= 0 ? obj_find_object(target) : nullptr;
    else
      o->target = nullptr;
  }
  for (ScriptAction** a : {&o->if_near, &o->if_far, &o->each_cycle, &o->if_hit, &o->each_tick, &o->if_arrived})
    record(p, *a);
}

void objects(SavePass& p) {
  for (WorldObject* o = world_objects; o && p.ok(); o = o->next)
    if (!object_skipped(o)) object(p, o);
}

// ---- Display elements ----

// A screen object of that number and type, or null.
ScreenObject* screen_object(int32_t number, int32_t type) {
  ScreenObject* s = obj_find_panel(number);
  return s && s->type == type ? s : nullptr;
}

// A table slot of a screen object of the type.
template <typename T>
void screen_slot(SavePass& p, T*& slot, int32_t type) {
  int32_t n = word(p, number_of(slot));
  if (p.applying()) slot = reinterpret_cast<T*>(screen_object(n, type));
}

void display_element(SavePass& p, ScreenObject* s) {
  field(p, s->x);
  field(p, s->y);
  field(p, s->flags);
  if (s->type == SCREEN_OVERLAY) {
    field(p, reinterpret_cast<Overlay*>(s)->side);
  } else if (s->type == SCREEN_PANEL) {
    Panel* panel = reinterpret_cast<Panel*>(s);
    record(p, panel->click_action);
    if (p.applying()) {
      // Its pointer state starts over (see pick.h).
      panel->obj.flags &= ~SCREEN_DRAWN;
      panel->last_x = panel->last_y = INT32_MIN;
    }
  } else if (s->type == SCREEN_TEXT) {
    ScreenText* t = reinterpret_cast<ScreenText*>(s);
    field(p, t->index);
    field(p, t->size_y);
    field(p, t->offset_y);
    record(p, t->font);
    record(p, t->current);
    for (int i = 0; i < t->string_count && p.ok(); ++i) {
      StringDef* none = nullptr;
      record(p, t->strings ? t->strings[i] : none);
    }
  }
}

void display(SavePass& p) {
  // A saved counter of 0 or less leaves the elements as they are.
  int32_t counter = word(p, world_display_count);
  if (!p.reading() || counter > 0)
    for (ScreenObject* s = scr_object_list; s && p.ok(); s = s->next) display_element(p, s);
  for (ScreenObject*& s : scr_text_slots) screen_slot(p, s, SCREEN_TEXT);
  for (ScreenObject*& s : scr_panel_slots) screen_slot(p, s, SCREEN_PANEL);
  for (Overlay*& o : scr_overlay_slots) screen_slot(p, o, SCREEN_OVERLAY);
  screen_slot(p, scr_pointer_overlay, SCREEN_OVERLAY);
}

// ---- Views ----

void views(SavePass& p) {
  word(p, world_view_count);
  // The counter may differ from the records written: the size tells how many
  // flags words were saved, and they go to the views in list order.
  size_t saved = 0;
  if (p.reading()) {
    if (p.saved_size < 4) return damaged(p);
    saved = (p.saved_size - 4) / 4;
  } else {
    for (View* v = world_views; v; v = v->next) ++saved;
  }
  View* v = world_views;
  for (size_t i = 0; i < saved && p.ok(); ++i) {
    uint32_t none = 0;
    field(p, v ? v->flags : none);
    if (v) v = v->next;
  }
}

// ---- Action bindings ----

// The event slots between the key events and the timer slots, in file order.
ScriptAction** const event_slots[] = {
    &sched_left_action,   &sched_middle_action, &sched_right_action,
    &sched_anykey_action,  // IF_TAST
    &sched_joy4_action,   &sched_klick_action,  &sched_mstop_action,
    &sched_key_actions[0],  // IF_LOAD
};

// 168 words: the 128 key events, the event slots, then the EACH_SEC and the
// EACH_TICK slots.
void bindings(SavePass& p) {
  // IF_ plus the key name of the key codes 0 to 127.
  for (int key = 0; key < 128; ++key) record(p, sched_key_actions[key + 1]);
  for (ScriptAction** slot : event_slots) record(p, *slot);
  for (ScriptAction*& a : sched_each_sec_actions) record(p, a);
  for (ScriptAction*& a : sched_each_tick_actions) record(p, a);
}

// ---- Synonyms ----

bool map_pending() { return (vm_request_flags & GAMECMD_MAP) != 0; }
bool object_kind(int32_t kind) { return kind >= int32_t(SYM_OBJECT) && kind <= int32_t(SYM_REGION); }

size_t synonym_count(bool without_objects) {
  size_t n = 0;
  for (Synonym* s = qsc_synonym_list; s; s = s->next)
    if (!(without_objects && object_kind(s->kind))) ++n;
  return n;
}

bool kind_matches(int32_t kind, const void* target) {
  if (!target) return true;
  switch (kind) {
    case SYM_WALL: return !(static_cast<const WorldObject*>(target)->flags & OBJ_THING);
    case SYM_THING: return (static_cast<const WorldObject*>(target)->flags & OBJ_THING) != 0;
    case SYM_TEXT:
    case SYM_OVERLAY:
    case SYM_PANEL: return static_cast<const ScreenObject*>(target)->type == kind;
    default: return true;
  }
}

void synonyms(SavePass& p) {
  // While a MAP request is pending the synonyms of objects and regions stay
  // out; read back, the saved size tells which of the two forms it is.
  bool without_objects = map_pending();
  if (p.reading()) {
    if (p.saved_size == 4 * synonym_count(false))
      without_objects = false;
    else if (p.saved_size == 4 * synonym_count(true))
      without_objects = true;
    else
      return damaged(p);
  }
  for (Synonym* s = qsc_synonym_list; s && p.ok(); s = s->next) {
    if (without_objects && object_kind(s->kind)) continue;
    void* running = s->cell ? *s->cell : nullptr;
    int32_t number = word(p, obj_ref_number(s->kind, running));
    if (!p.applying() || !s->cell) continue;
    void* target = nullptr;
    if (s->kind == SYM_STRING)
      target = records.strings(number);
    else if (s->kind == SYM_ACTION)
      target = records.actions(number);
    else if (number >= 0)
      target = obj_find_by_kind(s->kind, number);
    // A number from the file may name a record of another kind than the
    // synonym holds; such a record would be read as the wrong kind.
    *s->cell = kind_matches(s->kind, target) ? target : nullptr;
  }
}

// ---- Skills ----

bool full_skill(const Skill* s) { return !(s->flags & SKILL_LOCAL); }
bool info_skill(const Skill* s) { return (s->flags & (SKILL_LOCAL | SKILL_GLOBAL)) != 0; }

// The skills kept(s) picks: their count, then each one's name, VAL, MIN and
// MAX. A full save (exact_count) must hold as many as the game has.
void skills_of(SavePass& p, bool (*kept)(const Skill*), bool exact_count) {
  std::vector<Skill*> running;
  for (Skill* s = world_skills; s; s = s->next)
    if (kept(s)) running.push_back(s);
  int32_t n = count(p, static_cast<int32_t>(running.size()), 13);
  if (p.reading() && exact_count && p.ok() && n != static_cast<int32_t>(running.size()))
    refuse(p, -1, "it holds %d skills, this game has %zu", n, running.size());
  for (int32_t i = 0; i < n && p.ok(); ++i) {
    Skill* s = p.reading() ? nullptr : running[static_cast<size_t>(i)];
    const char* name = text(p, s && s->name ? s->name : "");
    Fixed val = word(p, s ? s->val : 0), min = word(p, s ? s->min : 0), max = word(p, s ? s->max : 0);
    if (!p.reading() || !p.ok()) continue;
    s = static_cast<Skill*>(sym_get_object(name, SYM_SKILL));
    if (!s || !kept(s)) {
      refuse(p, -1,
             !s            ? "it names the skill %.40s, which this game does not have"
             : exact_count ? "the skill %.40s is LOCAL in this game"
                           : "the skill %.40s is neither LOCAL nor GLOBAL in this game",
             name);
      continue;
    }
    // The network node is the running game's, as LOCAL skills are: a save
    // made on the other machine, or alone, must not change which node this is.
    if (!p.applying() || &s->val == vm_skill_node) continue;
    s->val = val;
    s->min = min;
    s->max = max;
  }
}

void skills(SavePass& p) { skills_of(p, full_skill, true); }
void info_skills(SavePass& p) { skills_of(p, info_skill, false); }

// ---- Running actions ----

// Position of an instruction along its action's list; the list's length for none.
int32_t position_of(const ScriptAction* a, const Instruction* target) {
  int32_t n = 0;
  for (Instruction* i = a ? a->first : nullptr; i; i = i->next, ++n)
    if (i == target) return n;
  return n;
}

// The instruction at a position: true with null for one past the end.
bool instruction_at(const ScriptAction* a, int32_t position, Instruction** out) {
  *out = nullptr;
  if (position < 0) return false;
  Instruction* i = a->first;
  for (int32_t n = 0; n < position && i; ++n) i = i->next;
  *out = i;
  return i || position == position_of(a, nullptr);
}

bool resume_marked(const ScriptAction* a) { return a->first && (a->first->mode & INSTR_WAIT_COUNTING); }

const char* action_name(const ScriptAction* a) { return a->name ? a->name : ""; }

int32_t instruction_count(const ScriptAction* a) { return position_of(a, nullptr); }

// A saved action's instruction position that this game's action of the same
// number does not have: the save holds only the number, and the name is this
// game's.
void refuse_position(SavePass& p, const char* doing, int32_t number, int32_t position, const ScriptAction* a) {
  int32_t n = instruction_count(a);
  refuse(p, -1, "it holds action %d %s its instruction %d, but this game's action %d (%.40s) has %d instruction%s",
         number, doing, position, number, action_name(a), n, n == 1 ? "" : "s");
}

// One queue: its count, then each entry's action, wait counter (an INKEY's
// STRING by number), the positions of its waiting and its resume instruction,
// MY and THERE. Entries whose action or string the game lacks are dropped;
// the INKEY entries parked are counted in inkeys.
void queue(SavePass& p, const WaitEntry* running, int running_count, int* inkeys) {
  int32_t n = count(p, running_count, 24, SCHED_QUEUE_SIZE);
  for (int32_t i = 0; i < n && p.ok(); ++i) {
    const WaitEntry* e = p.reading() ? nullptr : &running[i];
    bool inkey_entry = e && e->waiting && e->waiting->opcode == OP_INKEY;
    int32_t number = word(p, e ? number_of(e->action) : 0);
    int32_t counter = word(p, !e            ? 0
                              : inkey_entry ? number_of(reinterpret_cast<StringDef*>(e->counter))
                                            : static_cast<int32_t>(e->counter));
    int32_t waiting_at = word(p, e && e->action && e->waiting ? position_of(e->action, e->waiting) : 0);
    int32_t resume_at = word(p, e && e->action ? position_of(e->action, e->resume) : 0);
    int32_t my = word(p, e ? number_of(e->my) : 0);
    int32_t there_index = word(p, e ? index_of(e->there) : 0);
    if (!p.reading() || !p.ok()) continue;
    ScriptAction* action = records.actions(number);
    if (!action || !action->first) continue;
    Instruction *waiting, *resume;
    if (!instruction_at(action, waiting_at, &waiting)) {
      refuse_position(p, "waiting at", number, waiting_at, action);
      continue;
    }
    if (!instruction_at(action, resume_at, &resume)) {
      refuse_position(p, "going on at", number, resume_at, action);
      continue;
    }
    Region* there = region_named(p, there_index);
    if (!p.ok()) continue;
    int64_t wait = counter;
    if (waiting && waiting->opcode == OP_INKEY) {
      StringDef* string = records.strings(counter);
      if (!string) continue;
      wait = static_cast<int64_t>(reinterpret_cast<intptr_t>(string));
      ++*inkeys;
    }
    if (p.applying())
      sched_enqueue(action, waiting, resume, wait, my >= 0 ? obj_find_object(my) : nullptr, there);
  }
}

// The running game's line input ends with the load: its string shows no
// cursor any more.
void end_running_line_input() {
  const WaitEntry *run_now, *run_next;
  int now_count, next_count;
  sched_queue_entries(&run_now, &now_count, &run_next, &next_count);
  for (auto [entries, n] : {std::pair{run_now, now_count}, std::pair{run_next, next_count}})
    for (int i = 0; i < n; ++i)
      if (entries[i].action && entries[i].waiting && entries[i].waiting->opcode == OP_INKEY) {
        if (auto* s = reinterpret_cast<StringDef*>(entries[i].counter)) {
          s->cursor = -1;
          s->editing = 0;
        }
      }
}

void running_actions(SavePass& p) {
  // A SAVE made by an EACH_TICK action holds 1 here; the load goes on at the
  // next tick, outside the slots.
  word(p, sched_tick_flag);
  int32_t inkey = word(p, sched_inkey_active);
  if (p.applying()) {
    end_running_line_input();
    sched_reset();
  }
  const WaitEntry *run_now, *run_next;
  int now_count, next_count;
  sched_queue_entries(&run_now, &now_count, &run_next, &next_count);
  int inkeys = 0;
  queue(p, run_now, now_count, &inkeys);
  queue(p, run_next, next_count, &inkeys);
  // A line is read by one waiting INKEY while the line input is on, and only
  // then: a line input without its INKEY would hold every game command for
  // good, an INKEY without the line input (or a second one) would wait for
  // keys that never come.
  if (p.reading() && p.ok()) {
    if (inkey != 0 && inkeys == 0)
      refuse(p, -4, "its line input has no INKEY waiting");
    else if (inkey == 0 && inkeys > 0)
      refuse(p, -4, "it holds an INKEY waiting for a line without the line input");
    else if (inkeys > 1)
      refuse(p, -4, "it holds %d INKEYs waiting for the one line input", inkeys);
  }
  if (p.applying()) {
    sched_tick_flag = 0;
    sched_inkey_active = inkey != 0;
    // The key queue starts afresh, for the restored line or for no line.
    input_keyq_reset(sched_inkey_active ? 0 : 1);
  }

  // The actions with a saved resume point: number, the operand word of the
  // resume instruction (a counting WAIT keeps its count there) and its position.
  std::vector<ScriptAction*> marked;
  if (!p.reading())
    for (ScriptAction* a = qsc_action_list; a; a = a->next)
      if (resume_marked(a)) marked.push_back(a);
  int32_t n = count(p, static_cast<int32_t>(marked.size()), 12);
  for (int32_t i = 0; i < n && p.ok(); ++i) {
    ScriptAction* a = p.reading() ? nullptr : marked[static_cast<size_t>(i)];
    int32_t number = word(p, a ? a->index : 0);
    int32_t operand = word(p, a && a->resume ? static_cast<int32_t>(a->resume->target.number) : 0);
    int32_t position = word(p, a ? position_of(a, a->resume) : 0);
    if (!p.reading() || !p.ok()) continue;
    ScriptAction* action = records.actions(number);
    if (!action || !action->first) continue;
    Instruction* at;
    if (!instruction_at(action, position, &at) || !at) {
      refuse_position(p, "counting a WAIT at", number, position, action);
      continue;
    }
    if (at->opcode != OP_WAIT && at->opcode != OP_WAITT) {
      refuse(p, -1,
             "it holds action %d counting a WAIT at its instruction %d, but this game's action %d (%.40s) has no "
             "WAIT there",
             number, position, number, action_name(action));
      continue;
    }
    if (!p.applying()) continue;
    action->resume = at;
    at->target.number = operand;
    action->first->mode |= INSTR_WAIT_COUNTING;
  }
}

// ---- Bitmaps ----

bool bitmap_modified(const Bitmap* b) { return (b->flags & BMAP_MODIFIED) && b->pixels; }
int64_t pixel_count(const Bitmap* b) {
  return b->width > 0 && b->height > 0 ? int64_t(b->width) * b->height : 0;
}

// The modified BMAP records: their count, then each one's number, size and
// pixels. Saved pixels go into the BMAP of that number when its size is the
// same; otherwise they are passed over.
void bitmaps(SavePass& p) {
  std::vector<Bitmap*> modified;
  for (Bitmap* b = world_bmaps; b; b = b->next)
    if (bitmap_modified(b)) modified.push_back(b);
  int32_t n = count(p, static_cast<int32_t>(modified.size()), 8);
  for (int32_t i = 0; i < n && p.ok(); ++i) {
    Bitmap* b = p.reading() ? nullptr : modified[static_cast<size_t>(i)];
    int32_t number = word(p, b ? b->number : 0);
    uint32_t size = word(p, b ? static_cast<uint32_t>(pixel_count(b)) : 0u);
    if (p.reading() && p.ok()) {
      if (size > save_buf_left()) return damaged(p);
      b = records.bitmaps(number);
      if (b && (!b->pixels || pixel_count(b) != int64_t(size))) b = nullptr;
    }
    bytes(p, b ? b->pixels : nullptr, size);
    if (p.applying() && b) b->flags |= BMAP_MODIFIED;
  }
}

// ---- Strings ----

bool string_modified(const StringDef* s) { return s->modified && s->name && s->text; }

// The byte count of the entries that follow, then for each modified STRING
// its name and its text. A text must fit the string it names. A full load
// (script_texts) puts the script's text back into every STRING it does not
// list, so that the loaded game shows what the saved one did.
void strings_of(SavePass& p, bool script_texts) {
  std::vector<StringDef*> modified;
  int64_t running_bytes = 0;
  for (StringDef* s = world_strings; s; s = s->next)
    if (string_modified(s)) {
      modified.push_back(s);
      running_bytes += static_cast<int64_t>(std::strlen(s->name) + std::strlen(s->text) + 2);
    }
  uint32_t total = word(p, static_cast<uint32_t>(running_bytes));
  if (!p.reading()) {
    for (StringDef* s : modified) {
      text(p, s->name);
      text(p, s->text);
    }
    return;
  }
  if (!p.ok() || total > save_buf_left()) return damaged(p);
  size_t end = save_buf_tell() + total;
  std::vector<const StringDef*> listed;
  while (p.ok() && save_buf_tell() < end) {
    const char* name = text(p, "");
    const char* saved = text(p, "");
    if (!p.ok() || save_buf_tell() > end) return damaged(p);
    StringDef* s = static_cast<StringDef*>(sym_get_object(name, SYM_STRING));
    size_t length = std::strlen(saved);
    if (!s || !s->text || s->capacity < 1 || length >= static_cast<size_t>(s->capacity)) {
      refuse(p, -1,
             s ? "the text of the STRING %.40s does not fit it"
               : "it names the STRING %.40s, which this game does not have",
             name);
      return;
    }
    if (!p.applying()) continue;
    std::memcpy(s->text, saved, length + 1);
    s->line_count = qsc_count_lines(s->text);
    s->modified = 1;
    listed.push_back(s);
  }
  if (!p.applying() || !script_texts) return;
  for (StringDef* s = world_strings; s; s = s->next) {
    if (!s->text || !s->script_text || std::find(listed.begin(), listed.end(), s) != listed.end()) continue;
    size_t length = std::strlen(s->script_text);
    if (length >= static_cast<size_t>(s->capacity)) continue;
    std::memcpy(s->text, s->script_text, length + 1);
    s->line_count = qsc_count_lines(s->text);
    s->modified = 0;
  }
}

void strings(SavePass& p) { strings_of(p, true); }
void info_strings(SavePass& p) { strings_of(p, false); }

// ---- Dataview rows ----

// The row buffer of each DATAVIEW that has one, in list order.
void rows(SavePass& p) {
  for (DataView* v = world_dataviews; v && p.ok(); v = v->next)
    if (v->selection && v->database) bytes(p, v->selection, static_cast<size_t>(v->selection_count));
}

// ---- Database pieces ----

const char* database_name(const Database* db) { return db->name ? db->name : ""; }

// For each DATABASE in list order its row count, then for each row whether
// its piece stands in the world; a built one adds the index of the region it
// stands in, its vertex count and each vertex's x and y. Read back, each row
// is built or taken out to match, which only a row with a piece can take.
void pieces(SavePass& p) {
  for (Database* db = world_databases; db && p.ok(); db = db->next) {
    int32_t running_rows = 0;
    for (DatabasePiece* row = db->rows; row; row = row->next) ++running_rows;
    int32_t rows = count(p, running_rows, 4);
    if (p.reading() && p.ok() && rows != running_rows)
      return refuse(p, -4, "its DATABASE %.40s has %d rows, this game's %d", database_name(db), rows, running_rows);
    for (DatabasePiece* row = db->rows; row && p.ok(); row = row->next) {
      bool built = word(p, db_piece_built(row) ? 1u : 0u) != 0;
      if (!built) {
        if (p.applying() && db_piece_built(row)) db_take_piece_out(row);
        continue;
      }
      if (p.reading() && !db_row_has_piece(row))
        return refuse(p, -4, "it builds a row of the DATABASE %.40s that has no piece", database_name(db));
      Region* region = region_value(p, row->region);
      int32_t vertices = word(p, row->vertex_count);
      if (p.reading() && p.ok() && vertices != row->vertex_count) return damaged(p);
      if (p.applying()) {
        db_move_piece_to(row, region);
        db_put_piece_in(row);
      }
      Vertex* v = row->first_vertex;
      for (int32_t i = 0; i < vertices && p.ok(); ++i) {
        Fixed none = 0;
        field(p, v ? v->x : none);
        field(p, v ? v->y : none);
        if (p.applying() && v) sw_transform_vertex(v);
        v = v && v != row->last_vertex ? v->next : nullptr;
      }
    }
  }
}

// ---- Arrivals ----

// For each actor in list order, the target its last step ended within reach
// of, which tells a new arrival from the end of the last one.
void arrivals(SavePass& p) {
  for (WorldObject* o = world_objects; o && p.ok(); o = o->next) {
    if (object_skipped(o) || !(o->flags & OBJ_ACTOR)) continue;
    field(p, o->reach_x);
    field(p, o->reach_y);
  }
}

// ---- Tables ----

SaveSection full_table[] = {
    {"globals", globals, 0},
    {"textures", textures, 0},
    {"regions", regions, 0},
    {"objects", objects, 0},
    {"display elements", display, 0},
    {"views", views, 0},
    {"action bindings", bindings, 0},
    {"synonyms", synonyms, 0},
    {"skills", skills, 0},
    {"running actions", running_actions, 0},
    {"bitmaps", bitmaps, 0},
    {"strings", strings, 0},
    {"dataview rows", rows, 0},
    {"database pieces", pieces, 0},
    {"arrivals", arrivals, 0},
};
// Full saves of earlier builds end with the database pieces, or before them
// with the dataview rows.
constexpr size_t kFullSectionsBeforeArrivals = std::size(full_table) - 1;
constexpr size_t kFullSectionsBeforePieces = std::size(full_table) - 2;

SaveSection info_table[] = {
    {"skills", info_skills, 0},
    {"bitmaps", bitmaps, 0},
    {"strings", info_strings, 0},
};

SaveSection snapshot_table[] = {
    {"display elements", display, 0},
    {"views", views, 0},
    {"textures", textures, 0},
    {"dataview rows", rows, 0},
};

}  // namespace

std::span<SaveSection> save_full_table() { return full_table; }
std::span<SaveSection> save_full_table_before_arrivals() {
  return std::span<SaveSection>(full_table).first(kFullSectionsBeforeArrivals);
}
std::span<SaveSection> save_full_table_before_pieces() {
  return std::span<SaveSection>(full_table).first(kFullSectionsBeforePieces);
}

void save_arrivals_from_targets() {
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (!(o->flags & OBJ_ACTOR)) continue;
    o->reach_x = o->target_x;
    o->reach_y = o->target_y;
  }
}
std::span<SaveSection> save_info_table() { return info_table; }
std::span<SaveSection> save_snapshot_table() { return snapshot_table; }

int64_t save_section_size(const SaveSection& section) {
  SavePass pass{SaveMode::Size};
  section.describe(pass);
  return pass.bytes;
}

void save_section_write(const SaveSection& section) {
  SavePass pass{SaveMode::Write};
  section.describe(pass);
}

int save_section_read(const SaveSection& section, SaveMode mode, size_t saved_size) {
  SavePass pass{mode, saved_size};
  section.describe(pass);
  return pass.result;
}

void save_find_records() {
  records.actions.fill(qsc_action_list, [](ScriptAction* a) { return a->index; });
  records.textures.fill(world_textures, [](Texture* t) { return t->number; });
  records.fonts.fill(world_fonts, [](FontDef* f) { return f->number; });
  records.strings.fill(world_strings, [](StringDef* s) { return s->number; });
  records.sounds.fill(world_sounds, [](SoundDef* s) { return s->number; });
  records.bitmaps.fill(world_bmaps, [](Bitmap* b) { return b->number; });
}

void save_forget_records() { records = Records{}; }

void save_reset_touch_state() {
  vm_touched = nullptr;
  vm_touch_tex = nullptr;
  vm_touch_reg = nullptr;
  vm_touch_text = nullptr;
  snd_stop_all();
  snd_reset();
}
