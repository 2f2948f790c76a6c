// The save sections. Records are written as their numbers (a region as its
// index, -1 for none) and found again by number when read; every count and
// name read back is bounded by the section's saved size and the running world.
#include "world/save_sections.h"

#include <cstring>
#include <unordered_map>

#include "core/audio/sound.h"
#include "core/engine/frame.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "render_sw/image.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "script/action.h"
#include "script/blocks.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/sched.h"
#include "script/stringdef.h"
#include "script/symbols.h"
#include "world/dbpiece.h"
#include "world/define.h"
#include "world/move.h"
#include "world/save.h"
#include "world/world.h"

namespace {

// The words are 128 key slots, 7 single handlers, IF_LOAD, 16 each-second slots and 16 each-tick
// slots: 128 + 7 + 1 + 16 + 16 = 168.
constexpr int BINDING_WORDS = 168;
// The part that does not depend on the screen objects: one counter word, three tables of 16 slots
// and the pointer overlay, so (1 + 48 + 1) * 4 = 200 bytes.
constexpr int DISPLAY_BASE_BYTES = 200;

// ---- Small helpers ----

void put(int32_t v) { save_buf_put32(static_cast<uint32_t>(v)); }
void put_u(uint32_t v) { save_buf_put32(v); }
int32_t get() { return static_cast<int32_t>(save_buf_get32()); }

// A missing current buffer counts as a failure too. The readers usually take a batch of words and
// ask once afterwards, before the values go into the world.
bool failed() {
  SaveBuffer* b = save_buf_current();
  return !b || b->failed;
}

// A null pointer is written as -1, which the lookups turn back into null as long as no record
// carries that number.
int32_t number_of(const Texture* t) { return t ? t->number : -1; }
int32_t number_of(const ScriptAction* a) { return a ? a->index : -1; }
int32_t number_of(const FontDef* f) { return f ? f->number : -1; }
int32_t number_of(const StringDef* s) { return s ? s->number : -1; }
int32_t number_of(const SoundDef* s) { return s ? s->number : -1; }
int32_t number_of(const Palette* p) { return p ? p->number : -1; }
int32_t number_of(const WorldObject* o) { return o ? o->number : -1; }
int32_t number_of(const ScreenObject* s) { return s ? s->number : -1; }
int32_t index_of(const Region* r) { return r ? r->index : -1; }

// Records by number, built once per read of a buffer.
template <typename T>
struct ByNumber {
  std::unordered_map<int32_t, T*> map;
  // An unknown number gives null rather than an error, so the readers quietly drop a reference to
  // a record this game lacks. Regions differ: region_from refuses the file.
  T* operator()(int32_t n) const {
    auto it = map.find(n);
    return it == map.end() ? nullptr : it->second;
  }
};

struct Lookups {
  ByNumber<ScriptAction> actions;
  ByNumber<Texture> textures;
  ByNumber<FontDef> fonts;
  ByNumber<StringDef> strings;
  ByNumber<SoundDef> sounds;
  ByNumber<Bitmap> bitmaps;
};

// One shared set that find() refills in place, so a reference held by a reader shows the records
// as of the latest find().
Lookups lookups;

template <typename T, typename Key>
void fill(ByNumber<T>& table, T* head, Key key) {
  table.map.clear();
  // emplace keeps an existing entry, so of two records with the same number the one nearer the
  // list's head is found.
  for (T* r = head; r; r = r->next) table.map.emplace(key(r), r);
}

const Lookups& find() {
  // Rebuilt for each section: a level load or compile may have replaced the records.
  fill(lookups.actions, qsc_action_list, [](ScriptAction* a) { return a->index; });
  fill(lookups.textures, world_textures, [](Texture* t) { return t->number; });
  fill(lookups.fonts, world_fonts, [](FontDef* f) { return f->number; });
  fill(lookups.strings, world_strings, [](StringDef* s) { return s->number; });
  fill(lookups.sounds, world_sounds, [](SoundDef* s) { return s->number; });
  fill(lookups.bitmaps, world_bmaps, [](Bitmap* b) { return b->number; });
  return lookups;
}

// A region index from the file: -1 is none; any other index must name a region.
bool region_from(int32_t index, Region** out) {
  *out = nullptr;
  if (index == -1) return true;
  *out = obj_region_by_index(index);
  if (*out) return true;
  save_refuse("it names region %d, which this level does not have", index);
  return false;
}

// A NUL-terminated text inside the section, or null (the buffer failed).
const char* get_text() {
  SaveBuffer* b = save_buf_current();
  size_t left = save_buf_left();
  const uint8_t* at = save_buf_cursor();
  // The search ends with the section, so a text without its NUL fails the buffer instead of
  // running on into what follows.
  const void* nul = at ? std::memchr(at, 0, left) : nullptr;
  if (!nul) {
    if (b) b->failed = true;
    return nullptr;
  }
  // The text is not copied: the result points into the buffer, and the cursor moves past the NUL,
  // so a name and the text after it can be held together.
  const char* text = reinterpret_cast<const char*>(at);
  save_buf_skip(static_cast<const uint8_t*>(nul) - at + 1);
  return text;
}

// The text must not be null, since strlen reads it: skills_write_of puts an empty text for a
// missing name, and string_modified leaves such strings out.
void put_text(const char* text) { save_buf_put_block(text, std::strlen(text) + 1); }

// A count that must fit the section at min_bytes per entry.
bool count_fits(int32_t count, size_t min_bytes) {
  // Dividing instead of multiplying keeps a huge count from overflowing the test. With 40 bytes
  // left and 13 per entry, 40 / 13 gives 3, so a count of 3 passes and 4 fails.
  return count >= 0 && static_cast<size_t>(count) <= save_buf_left() / min_bytes;
}

// ---- Globals ----

int32_t globals_size() { return 80; }

// Writes 12 words for the block and 8 more, the 80 bytes that globals_size gives. globals_read
// takes them in the same order, so a new word needs a change in all three functions.
void globals_write() {
  // The twelve-word block: only the screen-changed flag has a home here yet.
  for (int i = 0; i < 12; ++i) put(i == 5 ? sw_redraw : 0);
  put(number_of(pal_base));
  put(pal_fade_factor);
  put(number_of(pal_current));
  put(index_of(world_player_region));
  put(index_of(world_prev_player_region));
  put(number_of(snd_requested_song));
  put(snd_song_once);
  put(snd_song_volume);
}

// With apply false this reads and checks the section but leaves the world as it is, as the other
// readers do. It gives 0, -4 when the data runs out, or -1 when a region index is refused.
int globals_read(size_t, bool apply) {
  int32_t block[12];
  for (int32_t& w : block) w = get();
  // The initialisers of one declaration run from left to right, so these calls read the words in
  // the order they were written. As arguments of one function call they would have no fixed order.
  int32_t base = get(), factor = get(), current = get();
  int32_t here = get(), previous = get();
  int32_t song = get(), once = get(), volume = get();
  if (failed()) return -4;
  Region *here_region, *previous_region;
  // Both indexes are looked up before apply is tested, so a checking run finds a bad one and no
  // global has changed by then.
  if (!region_from(here, &here_region) || !region_from(previous, &previous_region)) return -1;
  if (!apply) return 0;
  sw_redraw = block[5] != 0;
  if (base >= 0)
    if (Palette* p = obj_find_palette(base)) pal_activate(p);
  pal_fade_factor = factor;
  if (current >= 0 && factor != 1024)
    if (Palette* p = obj_find_palette(current)) pal_select(p, factor);
  world_player_region = here_region;
  world_prev_player_region = previous_region;
  // The flag was saved before the volume but is passed after it. A song number of -1, or one
  // unknown to this game, reaches the call as null.
  snd_music_play(find().sounds(song), volume, once);
  return 0;
}

// ---- Textures ----

bool texture_saved(const Texture* t) { return (t->flags & TEX_SAVE) != 0; }

// 17 words for each texture with TEX_SAVE. No number or name is written, so records are matched by
// walking the same list with the same test: with two such textures the section has 136 bytes, and
// the last 68 belong to the second.
int32_t textures_size() {
  int32_t n = 0;
  for (Texture* t = world_textures; t; t = t->next)
    if (texture_saved(t)) n += 68;
  return n;
}

void textures_write() {
  for (Texture* t = world_textures; t; t = t->next) {
    if (!texture_saved(t)) continue;
    put(t->ambient);
    put(t->albedo);
    put(t->scale_x);
    put(t->scale_y);
    put(number_of(t->font));
    put(number_of(t->if_touch));
    put(number_of(t->if_release));
    put(number_of(t->if_klick));
    put(number_of(t->touch));
    // Without TEX_TEXT a 0 holds the place of the title, which keeps the record at 17 words; the
    // reader ignores it.
    put((t->flags & TEX_TEXT) ? number_of(t->title) : 0);
    put(number_of(t->attach));
    put(number_of(t->sound));
    put(t->svol);
    put(t->sdist);
    put(t->svdist);
    put(t->pos_x);
    put(t->pos_y);
  }
}

int textures_read(size_t, bool apply) {
  const Lookups& l = find();
  for (Texture* t = world_textures; t; t = t->next) {
    if (!texture_saved(t)) continue;
    int32_t w[17];
    // The words are taken in a checking run too, because the next texture's record starts right
    // after them.
    for (int32_t& v : w) v = get();
    if (failed()) return -4;
    if (!apply) continue;
    t->ambient = w[0];
    t->albedo = w[1];
    t->scale_x = w[2];
    t->scale_y = w[3];
    t->font = l.fonts(w[4]);
    t->if_touch = l.actions(w[5]);
    t->if_release = l.actions(w[6]);
    t->if_klick = l.actions(w[7]);
    t->touch = l.strings(w[8]);
    if (t->flags & TEX_TEXT) t->title = l.strings(w[9]);
    t->attach = l.textures(w[10]);
    t->sound = l.sounds(w[11]);
    t->svol = w[12];
    t->sdist = w[13];
    t->svdist = w[14];
    t->pos_x = w[15];
    t->pos_y = w[16];
  }
  return 0;
}

// ---- Regions ----

bool region_saved(const Region* r) { return (r->flags & REGION_SAVE) != 0; }

// 39 words per saved region: 25 plain values, the floor and ceiling textures, 4 further textures,
// 7 actions and the genius, so 39 * 4 = 156 bytes. Records are matched by list order alone, as for
// textures.
int32_t regions_size() {
  int32_t n = 0;
  for (Region* r = world_regions; r; r = r->next)
    if (region_saved(r)) n += 156;
  return n;
}

// The 25 words from FLOOR_HGT through SKILL8, in record order.
void region_words(Region* r, Fixed* (&w)[25]) {
  // Writer and reader both go through these pointers, so the word order is set in one place.
  // Entries 7 and 8 stay null here and are filled below with a cast.
  Fixed* words[25] = {&r->floor_hgt,    &r->ceil_hgt,        &r->ceil_offs_x,     &r->ceil_offs_y,
                      &r->floor_offs_x, &r->floor_offs_y,    &r->ambient,         nullptr,
                      nullptr,          &r->floor_cycle,     &r->floor_countdown, &r->floor_speed,
                      &r->floor_angle,  &r->ceil_cycle,      &r->ceil_countdown,  &r->ceil_speed,
                      &r->ceil_angle};
  std::memcpy(w, words, sizeof words);
  // State and flags are read and written through Fixed pointers, so both fields must stay as wide
  // as a Fixed.
  w[7] = reinterpret_cast<Fixed*>(&r->state);
  w[8] = reinterpret_cast<Fixed*>(&r->flags);
  for (int i = 0; i < 8; ++i) w[17 + i] = &r->skill[i];
}

void regions_write() {
  for (Region* r = world_regions; r; r = r->next) {
    if (!region_saved(r)) continue;
    Fixed* w[25];
    region_words(r, w);
    for (Fixed* v : w) put(*v);
    put(number_of(r->floor_tex));
    put(number_of(r->ceil_tex));
    for (Texture* t : r->texture) put(number_of(t));
    for (ScriptAction* a : {r->do_action, r->if_enter, r->if_leave, r->if_dive, r->if_arise,
                            r->each_tick, r->each_cycle})
      put(number_of(a));
    put(number_of(r->genius));
  }
}

int regions_read(size_t, bool apply) {
  const Lookups& l = find();
  for (Region* r = world_regions; r; r = r->next) {
    if (!region_saved(r)) continue;
    int32_t saved[25 + 14];
    for (int32_t& v : saved) v = get();
    if (failed()) return -4;
    if (!apply) continue;
    Fixed* w[25];
    region_words(r, w);
    // This overwrites the flags as well, so region_saved has to be asked before it, as the loop
    // does.
    for (int i = 0; i < 25; ++i) *w[i] = saved[i];
    // The 14 references after the plain words: n[0] and n[1] are the floor and ceiling, n[2] to
    // n[5] the texture slots, n[6] to n[12] the actions and n[13] the genius.
    const int32_t* n = saved + 25;
    // The texture pointers are set directly: the frame animation state came
    // back with the 25 words.
    r->floor_tex = l.textures(n[0]);
    r->ceil_tex = l.textures(n[1]);
    for (int i = 0; i < 4; ++i) r->texture[i] = l.textures(n[2 + i]);
    // The order must match the list in regions_write, since the words carry nothing that tells one
    // action slot from another.
    ScriptAction** actions[] = {&r->do_action, &r->if_enter,  &r->if_leave,  &r->if_dive,
                                &r->if_arise,  &r->each_tick, &r->each_cycle};
    for (int i = 0; i < 7; ++i) *actions[i] = l.actions(n[6 + i]);
    r->genius = n[13] >= 0 ? obj_find_object(n[13]) : nullptr;
  }
  return 0;
}

// ---- Objects ----

// The objects of a database piece carry the piece's own name; any other
// object's name lived in a symbol that is swept once the level is built, so
// it is only ever compared, never read.
bool object_skipped(const WorldObject* o) { return o->name == DB_PIECE_OBJECT_NAME; }
// Objects with OBJ_SAVE or OBJ_ACTOR get a whole record; of the others just the flags word is
// saved.
bool object_in_full(const WorldObject* o) { return (o->flags & (OBJ_SAVE | OBJ_ACTOR)) != 0; }

// A full thing takes 44 words and a full wall 46, because a wall writes three words for its second
// vertex where a thing writes a single 0. One of each and one object saved by its flags make 176 +
// 184 + 4 = 364 bytes.
int32_t objects_size() {
  int32_t n = 0;
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (object_skipped(o)) continue;
    n += !object_in_full(o) ? 4 : obj_is_wall(o) ? 184 : 176;
  }
  return n;
}

// A missing vertex still fills its three words with zeros, so the record's length does not depend
// on it.
void put_vertex(const Vertex* v) {
  put(v ? v->x : 0);
  put(v ? v->y : 0);
  put(v ? v->z : 0);
}

void objects_write() {
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (object_skipped(o)) continue;
    if (!object_in_full(o)) {
      put_u(o->flags);
      continue;
    }
    bool wall = obj_is_wall(o);
    put(o->size_x);
    put(o->size_y);
    put(o->angle);
    put(o->target_x);
    put(o->target_y);
    put_u(o->flags);
    // Four state bytes share a word with state1 lowest: the states 1, 2, 0, 0 give 1 + 2 * 256 =
    // 513.
    put_u(uint32_t(o->state1) | uint32_t(o->state2) << 8 | uint32_t(o->state3) << 16 |
          uint32_t(o->state4) << 24);
    for (Fixed v : {o->waypoint, o->target_mode, o->height, o->speed, o->vspeed, o->aspeed, o->dist,
                    o->result})
      put(v);
    for (Fixed s : o->skill) put(s);
    put_u(uint32_t(o->map_color) | uint32_t(o->node) << 8);
    for (int32_t v : {o->frame_base, o->skipped_ticks, o->cycle, o->countdown, o->cycle_speed}) put(v);
    put_vertex(o->vertex1);
    if (wall)
      put_vertex(o->vertex2);
    else
      put(0);
    put(index_of(o->region));
    // One word with two meanings: the left region's index for a wall, the overlay's number for a
    // thing. The reader picks by the running object's kind.
    put(wall ? index_of(o->left) : number_of(o->overlay));
    put(number_of(o->texture));
    put(number_of(o->attach));
    // The number's meaning follows target_mode: a way's number for TM_WAY, an object's for
    // TM_OBJECT, and -1 when that target is missing. Walls and the other modes write 0, which the
    // reader does not use.
    int32_t target = 0;
    if (!wall && o->target_mode == TM_WAY) target = o->target_way ? o->target_way->number : -1;
    if (!wall && o->target_mode == TM_OBJECT) target = number_of(o->target_object);
    put(target);
    for (ScriptAction* a : {o->if_near, o->if_far, o->each_cycle, o->if_hit, o->each_tick, o->if_arrived})
      put(number_of(a));
  }
}

// Matches the records with the running objects in list order, and the running object's flags and
// kind decide how long its record is. With apply true, the objects before a failing one are
// already overwritten when it returns, so a run with apply false is what finds a bad record while
// nothing has changed.
int objects_read(size_t, bool apply) {
  const Lookups& l = find();
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (object_skipped(o)) continue;
    // The kind stays the running object's: its union fields are read as that kind.
    const uint32_t kind = o->flags & (OBJ_THING | OBJ_ACTOR);
    if (!object_in_full(o)) {
      uint32_t flags = save_buf_get32();
      if (failed()) return -4;
      if (apply) o->flags = (flags & ~(OBJ_THING | OBJ_ACTOR)) | kind;
      continue;
    }
    bool wall = obj_is_wall(o);
    // The words from size_x to cycle_speed: entries 7 to 14 are waypoint to result, 15 to 22 the
    // skills, 23 the map colour and node, 24 to 28 the frame and cycle values.
    int32_t block[29];
    for (int32_t& v : block) v = get();
    Fixed first[3], second[3] = {};
    for (Fixed& v : first) v = get();
    // A thing has one placeholder word here, which is read and dropped to keep the cursor in step
    // with the writer.
    if (wall)
      for (Fixed& v : second) v = get();
    else
      get();
    int32_t right = get(), other = get(), texture = get(), attach = get(), target = get();
    int32_t actions[6];
    for (int32_t& a : actions) a = get();
    if (failed()) return -4;
    Region *region, *left = nullptr;
    if (!region_from(right, &region) || (wall && !region_from(other, &left))) return -1;
    if (!apply) continue;

    o->size_x = block[0];
    o->size_y = block[1];
    o->angle = block[2];
    o->target_x = block[3];
    o->target_y = block[4];
    o->flags = (static_cast<uint32_t>(block[5]) & ~(OBJ_THING | OBJ_ACTOR)) | kind;
    uint32_t states = static_cast<uint32_t>(block[6]);
    o->state1 = uint8_t(states);
    o->state2 = uint8_t(states >> 8);
    o->state3 = uint8_t(states >> 16);
    o->state4 = uint8_t(states >> 24);
    // This restores target_mode, which must happen before the branches below use it to decide how
    // the saved target number is read.
    Fixed* words[] = {&o->waypoint, &o->target_mode, &o->height, &o->speed,
                      &o->vspeed,   &o->aspeed,      &o->dist,   &o->result};
    for (int i = 0; i < 8; ++i) *words[i] = block[7 + i];
    for (int i = 0; i < 8; ++i) o->skill[i] = block[15 + i];
    uint32_t colour = static_cast<uint32_t>(block[23]);
    o->map_color = uint8_t(colour);
    // Nodes 0 to 3 are kept and other values become 0xFF. Map colour 5 with node 2 was saved as 5
    // + 2 * 256 = 517, and 517 >> 8 gives 2 again.
    uint8_t node = uint8_t(colour >> 8);
    o->node = node <= 3 ? node : 0xFF;
    o->frame_base = block[24];
    o->skipped_ticks = block[25];
    o->cycle = block[26];
    o->countdown = block[27];
    o->cycle_speed = block[28];
    // The coordinates go into the vertex record itself, so whatever else points to that vertex
    // moves with it.
    if (Vertex* v = o->vertex1) {
      v->x = first[0];
      v->y = first[1];
      v->z = first[2];
    }
    o->region = region;
    if (wall) {
      if (Vertex* v = o->vertex2) {
        v->x = second[0];
        v->y = second[1];
        v->z = second[2];
      }
      o->left = left;
    } else {
      // Only an overlay may sit in a thing's overlay slot.
      ScreenObject* s = obj_find_panel(other);
      o->overlay = s && s->type == SCREEN_OVERLAY ? s : nullptr;
      o->vertex2 = o->vertex1;
    }
    o->texture = l.textures(texture);
    o->attach = l.textures(attach);
    // The way and object targets are set from the mode just restored. A number below zero leaves
    // the target null, and modes without a saved target clear it, so no pointer from the earlier
    // state stays behind.
    if (!wall) {
      if (o->target_mode == TM_WAY)
        o->target_way = target >= 0 ? obj_find_way(target) : nullptr;
      else if (o->target_mode == TM_OBJECT)
        o->target_object = target >= 0 ? obj_find_object(target) : nullptr;
      else
        o->target = nullptr;
    } else {
      o->target = nullptr;  // the linker computes the wall's slope again
    }
    ScriptAction** slots[] = {&o->if_near, &o->if_far,    &o->each_cycle,
                              &o->if_hit,  &o->each_tick, &o->if_arrived};
    for (int i = 0; i < 6; ++i) *slots[i] = l.actions(actions[i]);
  }
  return 0;
}

// ---- Display elements ----

int32_t display_size() {
  // A text adds 8 fixed words and one per string, an overlay or panel 4 words, and another type
  // just x, y and flags. A text with 3 strings takes 32 + 12 = 44 bytes.
  int32_t n = DISPLAY_BASE_BYTES;
  for (ScreenObject* s = scr_object_list; s; s = s->next) {
    if (s->type == SCREEN_TEXT)
      n += 32 + 4 * reinterpret_cast<ScreenText*>(s)->string_count;
    else if (s->type == SCREEN_OVERLAY || s->type == SCREEN_PANEL)
      n += 16;
    else
      n += 12;
  }
  return n;
}

void display_write() {
  put(world_display_count);
  for (ScreenObject* s = scr_object_list; s; s = s->next) {
    put(s->x);
    put(s->y);
    put_u(s->flags);
    if (s->type == SCREEN_OVERLAY) {
      put(reinterpret_cast<Overlay*>(s)->side);
    } else if (s->type == SCREEN_PANEL) {
      put(number_of(reinterpret_cast<Panel*>(s)->click_action));
    } else if (s->type == SCREEN_TEXT) {
      ScreenText* t = reinterpret_cast<ScreenText*>(s);
      put(t->index);
      put(t->size_y);
      put(t->offset_y);
      put(number_of(t->font));
      put(number_of(t->current));
      // A text without a strings array still writes -1 for each of its string_count entries,
      // because display_size counts them.
      for (int i = 0; i < t->string_count; ++i) put(t->strings ? number_of(t->strings[i]) : -1);
    }
  }
  // Three slot tables and the pointer overlay make the 49 words that display_read takes in one
  // piece. A table of another length would need changes there and in DISPLAY_BASE_BYTES.
  for (ScreenObject* s : scr_text_slots) put(number_of(s));
  for (ScreenObject* s : scr_panel_slots) put(number_of(s));
  for (Overlay* o : scr_overlay_slots) put(o ? o->obj.number : -1);
  put(scr_pointer_overlay ? scr_pointer_overlay->obj.number : -1);
}

// A screen object of that number and type, or null.
ScreenObject* screen_object(int32_t number, int32_t type) {
  // A number that names a screen object of another type gives null, so the casts to Overlay in
  // display_read meet an overlay or null.
  ScreenObject* s = obj_find_panel(number);
  return s && s->type == type ? s : nullptr;
}

int display_read(size_t, bool apply) {
  const Lookups& l = find();
  int32_t counter = get();
  if (failed()) return -4;
  if (counter > 0) {
    for (ScreenObject* s = scr_object_list; s; s = s->next) {
      Fixed x = get(), y = get();
      uint32_t flags = save_buf_get32();
      int32_t extra[5] = {};
      // The running object's type decides how many words follow x, y and flags: 1 for an overlay
      // or panel, 5 for a text before its strings. The running list must therefore hold the same
      // types in the same order as the saved one.
      int extras = s->type == SCREEN_OVERLAY || s->type == SCREEN_PANEL ? 1 : s->type == SCREEN_TEXT ? 5 : 0;
      for (int i = 0; i < extras; ++i) extra[i] = get();
      ScreenText* t = s->type == SCREEN_TEXT ? reinterpret_cast<ScreenText*>(s) : nullptr;
      // When applying, the string numbers are read one by one further down; a checking run steps
      // over them here, so that the cursor still reaches the next element.
      if (t && !apply) save_buf_skip(4 * static_cast<size_t>(t->string_count > 0 ? t->string_count : 0));
      if (failed()) return -4;
      if (!apply) continue;
      s->x = x;
      s->y = y;
      s->flags = flags;
      if (s->type == SCREEN_OVERLAY) {
        reinterpret_cast<Overlay*>(s)->side = extra[0];
      } else if (s->type == SCREEN_PANEL) {
        Panel* p = reinterpret_cast<Panel*>(s);
        p->click_action = l.actions(extra[0]);
        // The flags copied above may have SCREEN_DRAWN set, so it has to be cleared after them.
        // The remembered position is dropped as well.
        p->obj.flags &= ~SCREEN_DRAWN;
        p->last_x = p->last_y = INT32_MIN;
      } else if (t) {
        t->index = extra[0];
        t->size_y = extra[1];
        t->offset_y = extra[2];
        t->font = l.fonts(extra[3]);
        t->current = l.strings(extra[4]);
        for (int i = 0; i < t->string_count; ++i) {
          // The number is taken even when the text has no strings array; otherwise the next
          // element would be read from the wrong place.
          StringDef* string = l.strings(get());
          if (t->strings) t->strings[i] = string;
        }
      }
      if (failed()) return -4;
    }
  }
  // Entries 0 to 15 are the text slots, 16 to 31 the panels, 32 to 47 the overlays and 48 the
  // pointer overlay.
  int32_t tables[16 * 3 + 1];
  for (int32_t& v : tables) v = get();
  if (failed()) return -4;
  if (!apply) return 0;
  for (int i = 0; i < 16; ++i) {
    scr_text_slots[i] = screen_object(tables[i], SCREEN_TEXT);
    scr_panel_slots[i] = screen_object(tables[16 + i], SCREEN_PANEL);
    scr_overlay_slots[i] = reinterpret_cast<Overlay*>(screen_object(tables[32 + i], SCREEN_OVERLAY));
  }
  scr_pointer_overlay = reinterpret_cast<Overlay*>(screen_object(tables[48], SCREEN_OVERLAY));
  return 0;
}

// ---- Views ----

int32_t views_size() {
  int32_t n = 4;
  for (View* v = world_views; v; v = v->next) n += 4;
  return n;
}

void views_write() {
  put(world_view_count);
  for (View* v = world_views; v; v = v->next) put_u(v->flags);
}

int views_read(size_t saved_size, bool apply) {
  int32_t count = get();
  if (failed()) return -4;
  // The counter may differ from the records written; the size tells.
  size_t saved = (saved_size - 4) / 4;
  (void)count;
  View* v = world_views;
  // A saved size of 16 bytes gives (16 - 4) / 4 = 3 flags words, which go to the first three views
  // in the list. Words beyond the running views are read and dropped; views beyond the saved words
  // keep their flags.
  for (size_t i = 0; i < saved; ++i) {
    uint32_t flags = save_buf_get32();
    if (failed()) return -4;
    if (v && apply) {
      v->flags = flags;
      v = v->next;
    }
  }
  return 0;
}

// ---- Action bindings ----

int32_t bindings_size() { return BINDING_WORDS * 4; }

// Maps a word of the section to the variable that holds its action, for writing and reading alike.
// Words 0 to 127 are key entries 1 to 128, as entry 0 is IF_LOAD at word 135. Word 140 is
// sched_each_sec_actions[4] and word 167 is sched_each_tick_actions[15]; a larger index must not
// be passed.
ScriptAction** binding_slot(int i) {
  if (i < 128) return &sched_key_actions[i + 1];
  switch (i) {
    case 128: return &sched_left_action;
    case 129: return &sched_middle_action;
    case 130: return &sched_right_action;
    case 131: return &sched_anykey_action;
    case 132: return &sched_joy4_action;
    case 133: return &sched_klick_action;
    case 134: return &sched_mstop_action;
    case 135: return &sched_key_actions[0];  // IF_LOAD
    default:
      return i < 152 ? &sched_each_sec_actions[i - 136] : &sched_each_tick_actions[i - 152];
  }
}

void bindings_write() {
  for (int i = 0; i < BINDING_WORDS; ++i) put(number_of(*binding_slot(i)));
}

int bindings_read(size_t, bool apply) {
  const Lookups& l = find();
  int32_t saved[BINDING_WORDS];
  for (int32_t& v : saved) v = get();
  if (failed()) return -4;
  if (!apply) return 0;
  // A saved -1 or an unknown action clears the slot, so a handler bound before the load does not
  // outlive it.
  for (int i = 0; i < BINDING_WORDS; ++i) *binding_slot(i) = l.actions(saved[i]);
  return 0;
}

// ---- Synonyms ----

bool map_pending() { return (vm_request_flags & GAMECMD_MAP) != 0; }
// This depends on the order of the SYM_ constants: the kinds left out during a MAP request must be
// the ones from SYM_OBJECT through SYM_REGION.
bool object_kind(int32_t kind) { return kind >= int32_t(SYM_OBJECT) && kind <= int32_t(SYM_REGION); }

int32_t synonym_count(bool without_objects) {
  int32_t n = 0;
  for (Synonym* s = qsc_synonym_list; s; s = s->next)
    if (!(without_objects && object_kind(s->kind))) ++n;
  return n;
}

int32_t synonyms_size() { return 4 * synonym_count(map_pending()); }

// The cell points to the variable that holds the target, so a synonym without a cell counts as one
// without a target.
void* synonym_target(const Synonym* s) { return s->cell ? *s->cell : nullptr; }

void synonyms_write() {
  // synonyms_size asks for the same request flag, so it must not change between sizing and
  // writing, or the section would not have the length announced.
  bool without_objects = map_pending();
  for (Synonym* s = qsc_synonym_list; s; s = s->next)
    if (!(without_objects && object_kind(s->kind))) put(obj_ref_number(s->kind, synonym_target(s)));
}

// Null fits every kind, as a synonym may be empty. Walls and things are told apart by OBJ_THING,
// and the kinds not listed pass without a check.
bool kind_matches(int32_t kind, const void* target) {
  if (!target) return true;
  switch (kind) {
    case SYM_WALL: return !(static_cast<const WorldObject*>(target)->flags & OBJ_THING);
    case SYM_THING: return (static_cast<const WorldObject*>(target)->flags & OBJ_THING) != 0;
    case SYM_TEXT:
    case SYM_OVERLAY:
    // The type field is compared with the symbol kind itself, so text, overlay and panel must have
    // the same values among the screen types as among the SYM_ constants.
    case SYM_PANEL: return static_cast<const ScreenObject*>(target)->type == kind;
    default: return true;
  }
}

int synonyms_read(size_t saved_size, bool apply) {
  const Lookups& l = find();
  // The saved size tells the full form from the one made while a MAP request was pending.
  bool without_objects;
  // With 10 synonyms of which 3 are object kinds, 40 bytes is the full form, 28 the short one, and
  // another size fails. If none is an object kind, the two forms are the same.
  if (saved_size == 4 * size_t(synonym_count(false)))
    without_objects = false;
  else if (saved_size == 4 * size_t(synonym_count(true)))
    without_objects = true;
  else
    return -4;
  for (Synonym* s = qsc_synonym_list; s; s = s->next) {
    // The short form has no word for these, so they keep their present targets.
    if (without_objects && object_kind(s->kind)) continue;
    int32_t number = get();
    if (failed()) return -4;
    // The number is already taken at this point, so a synonym without a cell does not shift the
    // ones after it.
    if (!apply || !s->cell) continue;
    void* target = nullptr;
    if (s->kind == SYM_STRING)
      target = l.strings(number);
    else if (s->kind == SYM_ACTION)
      target = l.actions(number);
    else if (number >= 0)
      target = obj_find_by_kind(s->kind, number);
    // A number from the file may name a record of another kind than the
    // synonym holds; such a record would be read as the wrong kind.
    if (!kind_matches(s->kind, target)) target = nullptr;
    *s->cell = target;
  }
  return 0;
}

// ---- Skills ----

bool full_skill(const Skill* s) { return !(s->flags & SKILL_LOCAL); }
// A GLOBAL skill that is not LOCAL passes this test and full_skill too, so both kinds of save hold
// it; a LOCAL one goes into info saves alone.
bool info_skill(const Skill* s) { return (s->flags & (SKILL_LOCAL | SKILL_GLOBAL)) != 0; }

// 4 bytes for the count, then the name, its NUL and three words per kept skill. A skill named
// HEALTH takes 6 + 13 = 19 bytes.
int32_t skills_size_of(bool (*kept)(const Skill*)) {
  int32_t n = 4;
  for (Skill* s = world_skills; s; s = s->next)
    if (kept(s)) n += static_cast<int32_t>(std::strlen(s->name ? s->name : "")) + 13;
  return n;
}

void skills_write_of(bool (*kept)(const Skill*)) {
  int32_t count = 0;
  for (Skill* s = world_skills; s; s = s->next)
    if (kept(s)) ++count;
  put(count);
  for (Skill* s = world_skills; s; s = s->next) {
    if (!kept(s)) continue;
    put_text(s->name ? s->name : "");
    put(s->val);
    put(s->min);
    put(s->max);
  }
}

// Skills are matched by name, not by list order. The full form must hold as many as the running
// game has; the info form may hold fewer or more entries, and a skill it does not name keeps its
// values.
int skills_read_of(bool (*kept)(const Skill*), bool exact_count, bool apply) {
  int32_t count = get();
  if (failed() || !count_fits(count, 13)) return -4;
  if (exact_count) {
    int32_t running = 0;
    for (Skill* s = world_skills; s; s = s->next)
      if (kept(s)) ++running;
    if (count != running) {
      save_refuse("it holds %d skills, this game has %d", count, running);
      return -1;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const char* name = get_text();
    Fixed val = get(), min = get(), max = get();
    if (!name || failed()) return -4;
    // A skill that exists but fails the filter is refused like an unknown one, so the file cannot
    // set a skill that this kind of save does not hold.
    Skill* skill = static_cast<Skill*>(sym_get_object(name, SYM_SKILL));
    if (!skill || !kept(skill)) {
      save_refuse(!skill          ? "it names the skill %.40s, which this game does not have"
                  : exact_count ? "the skill %.40s is LOCAL in this game"
                                : "the skill %.40s is neither LOCAL nor GLOBAL in this game",
                  name);
      return -1;
    }
    if (!apply) continue;
    skill->val = val;
    skill->min = min;
    skill->max = max;
  }
  return 0;
}

int32_t skills_size() { return skills_size_of(full_skill); }
void skills_write() { skills_write_of(full_skill); }
int skills_read(size_t, bool apply) { return skills_read_of(full_skill, true, apply); }
int32_t info_skills_size() { return skills_size_of(info_skill); }
void info_skills_write() { skills_write_of(info_skill); }
int info_skills_read(size_t, bool apply) { return skills_read_of(info_skill, false, apply); }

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
  // The length itself stands for the end of the list. With 3 instructions, positions 0 to 2 give
  // an instruction, 3 gives null and true, and 4 gives false.
  return i || position == position_of(a, nullptr);
}

// The mark sits on the action's first instruction, whichever instruction it is waiting at, so an
// action without instructions cannot be marked.
bool resume_marked(const ScriptAction* a) { return a->first && (a->first->mode & INSTR_WAIT_COUNTING); }

int32_t running_size() {
  // The five fixed words are the tick flag, the INKEY flag, the two queue counts and the count of
  // marked actions. Two queue entries and one marked action make 20 + 48 + 12 = 80 bytes.
  int32_t n = 20;
  const WaitEntry *running, *next;
  int running_count, next_count;
  sched_queue_entries(&running, &running_count, &next, &next_count);
  n += 24 * (running_count + next_count);
  for (ScriptAction* a = qsc_action_list; a; a = a->next)
    if (resume_marked(a)) n += 12;
  return n;
}

// Addresses mean nothing in a later run, so records go out as numbers and instructions as
// positions in their action's list. The six words are the 24 bytes that running_size counts.
void put_entry(const WaitEntry& e) {
  put(number_of(e.action));
  bool inkey = e.waiting && e.waiting->opcode == OP_INKEY;
  // An INKEY entry holds its STRING, which is saved by number.
  put(inkey ? number_of(reinterpret_cast<StringDef*>(e.counter)) : static_cast<int32_t>(e.counter));
  put(e.action && e.waiting ? position_of(e.action, e.waiting) : 0);
  put(e.action ? position_of(e.action, e.resume) : 0);
  put(number_of(e.my));
  put(index_of(e.there));
}

void running_write() {
  const WaitEntry *running, *next;
  int running_count, next_count;
  // running_size made the same call to count the entries, so the queues must not change between
  // sizing and writing.
  sched_queue_entries(&running, &running_count, &next, &next_count);
  put(sched_tick_flag);
  put(sched_inkey_active);
  put(running_count);
  for (int i = 0; i < running_count; ++i) put_entry(running[i]);
  put(next_count);
  for (int i = 0; i < next_count; ++i) put_entry(next[i]);
  int32_t marked = 0;
  for (ScriptAction* a = qsc_action_list; a; a = a->next)
    if (resume_marked(a)) ++marked;
  put(marked);
  for (ScriptAction* a = qsc_action_list; a; a = a->next) {
    if (!resume_marked(a)) continue;
    put(a->index);
    put(a->resume ? static_cast<int32_t>(a->resume->target.number) : 0);
    put(position_of(a, a->resume));
  }
}

// Reads one queue's entries and parks those that fit the world; 0 or a failure.
int read_queue(const Lookups& l, bool apply) {
  int32_t count = get();
  // A count larger than the queue is rejected before an entry is read; count_fits also catches a
  // negative one.
  if (failed() || count > SCHED_QUEUE_SIZE || !count_fits(count, 24)) return -4;
  for (int32_t i = 0; i < count; ++i) {
    int32_t w[6];
    for (int32_t& v : w) v = get();
    if (failed()) return -4;
    ScriptAction* action = l.actions(w[0]);
    // An entry whose action is unknown or empty is dropped without a failure, whereas a position
    // that does not fit the action's list fails the read. Its six words are already taken, so the
    // next entry still lines up.
    if (!action || !action->first) continue;
    Instruction *waiting, *resume;
    if (!instruction_at(action, w[2], &waiting) || !instruction_at(action, w[3], &resume)) {
      save_refuse("the waiting action %.40s does not match this game's", action->name ? action->name : "");
      return -1;
    }
    Region* there;
    if (!region_from(w[5], &there)) return -1;
    if (!apply) continue;
    WorldObject* my = w[4] >= 0 ? obj_find_object(w[4]) : nullptr;
    int64_t counter = w[1];
    // The saved word is the STRING's number and has to become a pointer again, the form put_entry
    // expects in the counter. The entry is dropped when that STRING is unknown.
    if (waiting && waiting->opcode == OP_INKEY) {
      StringDef* string = l.strings(w[1]);
      if (!string) continue;
      counter = static_cast<int64_t>(reinterpret_cast<intptr_t>(string));
    }
    sched_enqueue(action, waiting, resume, counter, my, there);
  }
  return 0;
}

int running_read(size_t, bool apply) {
  const Lookups& l = find();
  int32_t tick_flag = get(), inkey = get();
  if (failed()) return -4;
  // The reset must come ahead of read_queue, which adds the saved entries through sched_enqueue.
  if (apply) sched_reset();
  if (int r = read_queue(l, apply); r != 0) return r;
  if (int r = read_queue(l, apply); r != 0) return r;
  if (apply) {
    // Both flags are set once the queues are filled, so the saved values replace whatever the
    // reset and the queueing left in them.
    sched_tick_flag = tick_flag != 0;
    sched_inkey_active = inkey != 0;
    if (inkey == 1) input_clear_keys();
  }
  int32_t marked = get();
  if (failed() || !count_fits(marked, 12)) return -4;
  for (int32_t i = 0; i < marked; ++i) {
    int32_t number = get(), operand = get(), position = get();
    if (failed()) return -4;
    ScriptAction* action = l.actions(number);
    if (!action || !action->first) continue;
    Instruction* at;
    // Only a counting WAIT keeps its count in the operand word.
    if (!instruction_at(action, position, &at) || !at ||
        (at->opcode != OP_WAIT && at->opcode != OP_WAITT)) {
      save_refuse("the waiting action %.40s does not match this game's", action->name ? action->name : "");
      return -1;
    }
    if (!apply) continue;
    // Three things belong together here: the resume point, the count in its operand and the mark
    // on the first instruction. resume_marked finds the action by the mark, and running_write
    // reads the count through resume.
    action->resume = at;
    at->target.number = operand;
    action->first->mode |= INSTR_WAIT_COUNTING;
  }
  return 0;
}

// ---- Bitmaps ----

bool bitmap_modified(const Bitmap* b) { return (b->flags & BMAP_MODIFIED) && b->pixels; }
// The product is taken in 64 bits: 50000 by 50000 is 2,500,000,000, more than an int32_t holds. A
// width or height of zero or less counts as no pixels.
int64_t pixel_count(const Bitmap* b) {
  return b->width > 0 && b->height > 0 ? int64_t(b->width) * b->height : 0;
}

int32_t bitmaps_size() {
  // After the 4-byte count, a modified bitmap takes its number, its size and one byte per pixel:
  // 64 by 32 adds 2048 + 8 = 2056 bytes.
  int64_t n = 4;
  for (Bitmap* b = world_bmaps; b; b = b->next)
    if (bitmap_modified(b)) n += pixel_count(b) + 8;
  // The sum is capped before it is narrowed, so it cannot wrap to a negative size.
  return n > INT32_MAX / 4 ? INT32_MAX / 4 : static_cast<int32_t>(n);
}

void bitmaps_write() {
  int32_t count = 0;
  for (Bitmap* b = world_bmaps; b; b = b->next)
    if (bitmap_modified(b)) ++count;
  put(count);
  for (Bitmap* b = world_bmaps; b; b = b->next) {
    if (!bitmap_modified(b)) continue;
    put(b->number);
    put(static_cast<int32_t>(pixel_count(b)));
    save_buf_put_block(b->pixels, static_cast<size_t>(pixel_count(b)));
  }
}

int bitmaps_read(size_t, bool apply) {
  const Lookups& l = find();
  int32_t count = get();
  if (failed() || !count_fits(count, 8)) return -4;
  for (int32_t i = 0; i < count; ++i) {
    int32_t number = get();
    uint32_t size = save_buf_get32();
    // The size is unsigned, so a negative word reads as a huge one and fails this test.
    if (failed() || size > save_buf_left()) return -4;
    Bitmap* b = l.bitmaps(number);
    // The pixels are copied if the running bitmap has the same pixel count. Otherwise, and in a
    // checking run, the block is skipped so that the next number is read from the right place.
    if (apply && b && b->pixels && pixel_count(b) == int64_t(size)) {
      save_buf_get_block(b->pixels, size);
      // With the mark set, bitmap_modified picks this bitmap again at the next save.
      b->flags |= BMAP_MODIFIED;
    } else {
      save_buf_skip(size);
    }
  }
  return failed() ? -4 : 0;
}

// ---- Strings ----

bool string_modified(const StringDef* s) { return s->modified && s->name && s->text; }

// A modified string takes its name, its text and two NULs: KEY with the text hello makes 3 + 5 + 2
// = 10 bytes. The section starts with this sum, not with a count of strings.
int32_t strings_bytes() {
  int64_t n = 0;
  for (StringDef* s = world_strings; s; s = s->next)
    if (string_modified(s)) n += std::strlen(s->name) + std::strlen(s->text) + 2;
  return static_cast<int32_t>(n);
}

int32_t strings_size() { return 4 + strings_bytes(); }

void strings_write() {
  put(strings_bytes());
  for (StringDef* s = world_strings; s; s = s->next) {
    if (!string_modified(s)) continue;
    put_text(s->name);
    put_text(s->text);
  }
}

int strings_read(size_t, bool apply) {
  uint32_t bytes = save_buf_get32();
  if (failed() || bytes > save_buf_left()) return -4;
  // The entries differ in length, so the end is kept as a position. get_text is bounded by the
  // section and not by this end, hence the further test of the position after each pair.
  size_t end = save_buf_tell() + bytes;
  while (save_buf_tell() < end) {
    const char* name = get_text();
    const char* text = get_text();
    if (!name || !text || save_buf_tell() > end) return -4;
    StringDef* s = static_cast<StringDef*>(sym_get_object(name, SYM_STRING));
    // The length must stay below the capacity because the NUL is copied too: a capacity of 20
    // takes at most 19 characters.
    size_t length = std::strlen(text);
    if (!s || !s->text || s->capacity < 1 || length >= static_cast<size_t>(s->capacity)) {
      save_refuse(s ? "the text of the STRING %.40s does not fit it"
                    : "it names the STRING %.40s, which this game does not have",
                  name);
      return -1;
    }
    if (!apply) continue;
    std::memcpy(s->text, text, length + 1);
    s->modified = 1;
  }
  return 0;
}

// ---- Dataview rows ----

bool has_rows(const DataView* v) { return v->selection && v->database; }

int32_t rows_size() {
  // The section is the bare selection bytes, with no count or view number. rows_read depends on
  // the running dataviews having the same selection counts in the same list order.
  int64_t n = 0;
  for (DataView* v = world_dataviews; v; v = v->next)
    if (has_rows(v)) n += v->selection_count;
  return static_cast<int32_t>(n);
}

void rows_write() {
  for (DataView* v = world_dataviews; v; v = v->next)
    if (has_rows(v)) save_buf_put_block(v->selection, static_cast<size_t>(v->selection_count));
}

int rows_read(size_t, bool apply) {
  for (DataView* v = world_dataviews; v; v = v->next) {
    if (!has_rows(v)) continue;
    size_t bytes = static_cast<size_t>(v->selection_count);
    if (apply)
      save_buf_get_block(v->selection, bytes);
    else
      save_buf_skip(bytes);
    if (failed()) return -4;
  }
  return 0;
}

// ---- Tables ----

SaveSection full_table[] = {
    {"globals", globals_size, globals_write, globals_read, 0},
    {"textures", textures_size, textures_write, textures_read, 0},
    {"regions", regions_size, regions_write, regions_read, 0},
    {"objects", objects_size, objects_write, objects_read, 0},
    {"display elements", display_size, display_write, display_read, 0},
    {"views", views_size, views_write, views_read, 0},
    {"action bindings", bindings_size, bindings_write, bindings_read, 0},
    {"synonyms", synonyms_size, synonyms_write, synonyms_read, 0},
    {"skills", skills_size, skills_write, skills_read, 0},
    {"running actions", running_size, running_write, running_read, 0},
    {"bitmaps", bitmaps_size, bitmaps_write, bitmaps_read, 0},
    {"strings", strings_size, strings_write, strings_read, 0},
    {"dataview rows", rows_size, rows_write, rows_read, 0},
};

// The skills are chosen by info_skill here; bitmaps and strings use the same functions as the full
// table.
SaveSection info_table[] = {
    {"skills", info_skills_size, info_skills_write, info_skills_read, 0},
    {"bitmaps", bitmaps_size, bitmaps_write, bitmaps_read, 0},
    {"strings", strings_size, strings_write, strings_read, 0},
};

// These functions are shared with the full table, so a change to one of the four layouts changes
// full saves and snapshots together.
SaveSection snapshot_table[] = {
    {"display elements", display_size, display_write, display_read, 0},
    {"views", views_size, views_write, views_read, 0},
    {"textures", textures_size, textures_write, textures_read, 0},
    {"dataview rows", rows_size, rows_write, rows_read, 0},
};

}  // namespace

// The spans refer to the static tables and not to copies, so what a caller stores in an entry is
// still there for the next caller.
std::span<SaveSection> save_full_table() { return full_table; }
std::span<SaveSection> save_info_table() { return info_table; }
std::span<SaveSection> save_snapshot_table() { return snapshot_table; }

// Clears the four touch pointers so that none keeps referring to an earlier record, and stops the
// sounds before the sound state is reset.
void save_reset_touch_state() {
  vm_touched = nullptr;
  vm_touch_tex = nullptr;
  vm_touch_reg = nullptr;
  vm_touch_text = nullptr;
  snd_stop_all();
  snd_reset();
}
