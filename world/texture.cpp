// Textures on world objects. FLIC, text and model frames are shown from their
// first entry; their decoding belongs to the FLIC player. Texture sounds go
// through the sound front-end, which plays nothing without a device.
#include "world/texture.h"

#include <cmath>

#include "core/audio/sound.h"
#include "core/clock.h"
#include "core/fixcell.h"
#include "core/fixmath.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_sw/model.h"
#include "render_sw/span.h"
#include "render_sw/text.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/object_sound.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/texture_media.h"

namespace {

// Picks the frame that an object or region surface shows and derives its size, mirror mark, timing
// and wall light from it. A frame table holds sides times cycles entries, grouped by side. The
// cycle position is fixed point with 1024 as the first frame, so the entry shown is frame_base +
// (cycle >> 10) - 1. The setters start a texture, obj_texture_animate_step moves the cycle on, and
// obj_select_side_frame turns cycle and viewing side into an object's bitmap. Changed and restart
// bits on the owner carry news from a setter to the next animation step.
int64_t frame_count(const Texture* t) {
  return int64_t{t->sides > 0 ? t->sides : 1} * (t->cycles > 0 ? t->cycles : 1);
}
// The entry at i, or entry 0 for an index outside the table.
const TextureFrame* entry(const Texture* t, int64_t i) {
  if (!t->frames) return nullptr;
  if (i < 0 || i >= frame_count(t)) i = 0;
  return &t->frames[i];
}
Bitmap* entry_bitmap(const Texture* t, int64_t i) {
  const TextureFrame* f = entry(t, i);
  return f ? f->bitmap : nullptr;
}
// The raw word, flag bits included; obj_texture_frame_delay masks out the time.
uint32_t entry_delay(const Texture* t, int64_t i) {
  const TextureFrame* f = entry(t, i);
  return f ? f->delay : 0;
}

// A zero scale keeps the old size instead of dividing by it. A width of 64 at scale 16 * 1024
// gives 65535 * 1024 / 16384 = 4095.
Fixed thing_size_x(const Bitmap* b, const Texture* t, Fixed old) {
  if (t->scale_x == 0) return old;
  return fix_saturate32(((int64_t{b->width} * 1024 - 1) << 10) / t->scale_x);
}
Fixed size_y(const Bitmap* b, const Texture* t, Fixed old) {
  if (t->scale_y == 0) return old;
  return fix_saturate32(((int64_t{b->height} * 1024 - 1) * 1024) / t->scale_y);
}

// Clears the mark as well as setting it, so a mirrored frame leaves nothing behind for the next
// one.
void set_mirror(WorldObject* o, uint32_t delay) {
  if (delay & FRAME_MIRROR) o->state1 |= OBJ_S1_MIRRORED;
  else o->state1 &= static_cast<uint8_t>(~OBJ_S1_MIRRORED);
}

void set_region_texture(Region* r, Texture* t, int keep, bool floor) {
  Texture*& slot = floor ? r->floor_tex : r->ceil_tex;
  Fixed& cycle = floor ? r->floor_cycle : r->ceil_cycle;
  // Read before the slot is overwritten: both the sound stop and the restart test below need the
  // former texture.
  Texture* old = slot;
  // A looping surface sound stops with its texture.
  if (old && (old->flags & TEX_SLOOP))
    world_stop_voice(floor ? world_floor_voice(r) : world_ceiling_voice(r));
  slot = t;
  if (!keep) {
    if (t != old || cycle == 0 || !old) cycle = 1024;
    uint32_t play = floor ? REGION_PLAY_F : REGION_PLAY_C;
    if (t->flags & TEX_ONESHOT) r->flags &= ~play;
    else r->flags |= play;
    // With this bit set, the next animation step loads the frame's delay and handles its sound
    // even though the countdown has not run out.
    r->state |= floor ? REGION_STATE_FLOOR_CHANGED : REGION_STATE_CEIL_CHANGED;
    Fixed speed = fix_cell(vm_skill_time_fac);
    (floor ? r->floor_speed : r->ceil_speed) = speed;
    (floor ? r->floor_countdown : r->ceil_countdown) =
        fix_saturate32(int64_t{obj_texture_frame_delay(entry_delay(t, 0))} * speed);
  }
  // Under keep the surface stays on its current frame: cycle 2048 shows entry 1. A cycle of 0
  // gives index -1, which falls back to entry 0.
  Bitmap* b = entry_bitmap(t, (cycle >> 10) - 1);
  (floor ? r->floor_pixels : r->ceil_pixels) = b ? b->pixels : nullptr;
  uint32_t sky = floor ? REGION_FLOOR_SKY : REGION_CEIL_SKY;
  if (t->flags & TEX_SKY) {
    r->flags |= sky;
  } else {
    r->flags &= ~sky;
    // The drawers follow the width of entry 0, whichever frame is shown. Later animation steps
    // swap only the pixels.
    Bitmap* first = entry_bitmap(t, 0);
    SpanDrawerPair pair = span_flat_select(first ? first->width : 0);
    SpanDrawer* drawers = floor ? r->floor_drawers : r->ceil_drawers;
    drawers[0] = pair.plain;
    drawers[1] = pair.lit;
  }
}

// Shows frame i of a region's floor or ceiling.
void show_region_frame(Region* r, Texture* t, int64_t i, bool floor) {
  if (t->flags & TEX_FLIC) model_select_frame(t, fix_saturate32(i));
  int64_t shown = (t->flags & TEX_ONE_FRAME) ? 0 : i;
  Bitmap* b = entry_bitmap(t, shown);
  // A frame without a bitmap leaves the previous pixels on the surface.
  if (!b) return;
  (floor ? r->floor_pixels : r->ceil_pixels) = b->pixels;
}

// Cached light direction, with the LIGHT_ANGLE it was taken from.
Fixed light_sin = 0, light_cos = 0, light_angle = 0;
// Needed because light_angle starts at 0: a real LIGHT_ANGLE of 0 would otherwise match the cache
// and leave sine and cosine at 0.
bool light_ready = false;

// Brightness the light adds to one side: the cross product of light and wall vector, divided by
// both lengths, is the sine of the angle between them, and half the albedo scales it. For a wall
// vector (4096, 0) and a light direction with sine 1024 and cosine 0, offset is 4096, v becomes
// 1024 and the result is half the albedo. The sign tells the side. The caller guarantees a
// texture, both vertices and a positive length.
int32_t side_value(const WorldObject* o, const WorldObject* genius, Fixed wx, Fixed wy) {
  const Texture* t = o->texture;
  int64_t mx = (int64_t{o->vertex1->x} + o->vertex2->x) / 2, my = (int64_t{o->vertex1->y} + o->vertex2->y) / 2;
  int64_t offset, distance = 1024;
  if (genius && genius->vertex1) {
    int64_t lx = genius->vertex1->x - mx, ly = genius->vertex1->y - my;
    distance = move_fixed_sqrt((lx * lx >> 10) + (ly * ly >> 10));
    // A genius on the wall's midpoint has no direction; this only prevents a division by zero.
    if (distance == 0) distance = 1024;
    offset = (ly * wx >> 10) - (lx * wy >> 10);
  } else {
    // The cached direction already has length 1024, so distance keeps its initial value.
    offset = (int64_t{light_sin} * wx >> 10) - (int64_t{wy} * light_cos >> 10);
  }
  int64_t v = offset * 1024 / distance * 1024 / o->length;
  v = fix_mul_round_half_up(t->albedo, v) / 2;
  return fix_saturate32(v);
}

// A region's genius counts as a light only while its texture has a positive ambient. Null makes
// side_value use the LIGHT_ANGLE direction.
const WorldObject* genius_light(const Region* r) {
  if (!r || !r->genius) return nullptr;
  const Texture* t = r->genius->texture;
  return (t && t->ambient > 0) ? r->genius : nullptr;
}

}  // namespace

int32_t obj_texture_frame_delay(uint32_t delay) {
  int32_t ticks = static_cast<int32_t>(delay & FRAME_TIME_MASK);
  return ticks == 0 && opt.fixed_cycle ? 1 : ticks;
}

void obj_set_texture(WorldObject* o, Texture* t, int keep) {
  if (!o || !t) return;
  if (t->flags & TEX_FLIC) model_reset_frame(t);
  // Must come before o->texture changes; it also happens when the same texture is set again.
  if (o->texture) world_stop_object_sound(o);
  int64_t shown = 0;
  // A one-frame texture takes the other branch even under keep.
  if (keep && !(t->flags & TEX_ONE_FRAME)) {
    shown = (o->cycle >> 10) + o->frame_base - 1;
    o->texture = t;
  } else {
    o->frame_base = 0;
    // Setting the same texture again leaves a running cycle where it is, though play state and
    // countdown are still renewed.
    if (t != o->texture || o->cycle == 0) {
      o->cycle = 1024;
      o->skipped_ticks = 0;
    }
    o->texture = t;
    o->cycle_speed = fix_cell(vm_skill_time_fac);
    o->countdown = fix_saturate32(int64_t{obj_texture_frame_delay(entry_delay(t, 0))} * o->cycle_speed);
    if (!(t->flags & TEX_ONESHOT)) o->flags |= OBJ_PLAY;
    else if (!opt.v308_frames) o->flags &= ~OBJ_PLAY;
    // NEW_FRAME makes the next animation step load the frame's delay; RESTART sends a oneshot
    // texture back to its first frame in that step.
    o->state3 |= OBJ_S3_NEW_FRAME | OBJ_S3_RESTART;
    set_mirror(o, entry_delay(t, 0));
    int64_t n = frame_count(t);
    if (!(t->flags & TEX_ONE_FRAME) && n >= 2) {
      // Stays in force when no entry has a bitmap, so the object then shows none.
      shown = n - 1;
      for (int64_t i = 0; i < n; ++i)
        if (t->frames && t->frames[i].bitmap) {
          shown = i;
          break;
        }
    }
  }
  const Model* model = (t->flags & TEX_MODEL) ? t->title_model : nullptr;
  o->bitmap = model ? nullptr : entry_bitmap(t, shown);
  if (model && !obj_is_wall(o)) {
    // The model's footprint and height in world units, through the scales.
    if (t->scale_x != 0) o->size_x = fix_saturate32(int64_t{model->size} * 1024 * 1024 / t->scale_x);
    // A model height of 64 at scale 16 * 1024 gives 4096, four units.
    if (t->scale_y != 0) o->size_y = fix_saturate32(int64_t{model->height} * 1024 * 1024 / t->scale_y);
  }
  if (o->bitmap) {
    if (!obj_is_wall(o)) o->size_x = thing_size_x(o->bitmap, t, o->size_x);
    o->size_y = size_y(o->bitmap, t, o->size_y);
  }
  if (obj_is_wall(o)) {
    // A wall's width comes from its length, not from the bitmap: scale 16 * 1024 and length 4096
    // give 65536.
    o->size_x = fix_saturate32(fix_mul_round_half_up(t->scale_x, o->length));
    obj_wall_side_light(o);
  }
  // Comes last because it may replace the bitmap and size chosen above, using the new texture and
  // cycle.
  if ((o->flags & OBJ_VISIBLE) && !(t->flags & TEX_NO_SIDE_FRAME)) obj_select_side_frame(o);
}

void obj_region_set_floor_texture(Region* region, Texture* texture, int keep) {
  if (region && texture) set_region_texture(region, texture, keep, true);
}

void obj_region_set_ceil_texture(Region* region, Texture* texture, int keep) {
  if (region && texture) set_region_texture(region, texture, keep, false);
}

// The type decides how the untyped owner is cast, so a wrong one reads the wrong record. The
// references below let one body serve objects, floors and ceilings. For an object only the cycle
// moves here; obj_select_side_frame later fetches the bitmap.
int obj_texture_animate_step(void* owner, Texture* t, int type) {
  if (!owner || !t) return 0;
  int64_t n = t->cycles > 0 ? t->cycles : 1;
  WorldObject* o = type == 0 ? static_cast<WorldObject*>(owner) : nullptr;
  Region* r = type != 0 ? static_cast<Region*>(owner) : nullptr;
  bool floor = type == 1;
  Fixed& f = o ? o->cycle : floor ? r->floor_cycle : r->ceil_cycle;
  Fixed& countdown = o ? o->countdown : floor ? r->floor_countdown : r->ceil_countdown;
  Fixed& speed = o ? o->cycle_speed : floor ? r->floor_speed : r->ceil_speed;
  uint32_t play = o ? OBJ_PLAY : floor ? REGION_PLAY_F : REGION_PLAY_C;
  uint32_t& flags = o ? o->flags : r->flags;
  // Changed and restart bits of the owner.
  auto changed = [&]() -> bool {
    return o ? (o->state3 & OBJ_S3_NEW_FRAME) != 0
             : (r->state & (floor ? REGION_STATE_FLOOR_CHANGED : REGION_STATE_CEIL_CHANGED)) != 0;
  };
  auto set_changed = [&](bool on) {
    if (o) o->state3 = on ? (o->state3 | OBJ_S3_NEW_FRAME) : (o->state3 & ~OBJ_S3_NEW_FRAME);
    else {
      uint32_t bit = floor ? REGION_STATE_FLOOR_CHANGED : REGION_STATE_CEIL_CHANGED;
      r->state = on ? (r->state | bit) : (r->state & ~bit);
    }
  };
  auto restart = [&]() -> bool {
    return o ? (o->state3 & OBJ_S3_RESTART) != 0
             : (r->state & (floor ? REGION_STATE_FLOOR_RESTART : REGION_STATE_CEIL_RESTART)) != 0;
  };
  auto set_restart = [&](bool on) {
    if (o) o->state3 = on ? (o->state3 | OBJ_S3_RESTART) : (o->state3 & ~OBJ_S3_RESTART);
    else {
      uint32_t bit = floor ? REGION_STATE_FLOOR_RESTART : REGION_STATE_CEIL_RESTART;
      r->state = on ? (r->state | bit) : (r->state & ~bit);
    }
  };

  if (o) {
    // An object past the end is held on its last frame, while a region surface starts over: with
    // four cycles, position 5 * 1024 becomes 4096 here and 1024 below.
    if (f > n * 1024) f = fix_saturate32(n * 1024);
    if (f < 1024) f = 1024;
    if (!(flags & play)) return 0;
  } else {
    if (f < 1024 || f > n * 1024) f = 1024;
    if (!(flags & play)) {
      show_region_frame(r, t, (f >> 10) - 1, floor);
      return 0;
    }
  }
  int result = 0;
  // A oneshot marked for restart goes to its first frame at once, without waiting for the
  // countdown.
  if ((t->flags & TEX_ONESHOT) && restart()) {
    set_restart(false);
    set_changed(true);
    f = 1024;
  } else {
    countdown = fix_saturate32(int64_t{countdown} - 1024);
    // At speed 1024 a delay of 3 is loaded as 2048, then falls to 1024, 0 and -1024, so the frame
    // changes on the third step after loading. A step advances one frame at most.
    if (countdown < 0) {
      set_changed(true);
      f = fix_saturate32(int64_t{f} + 1024);
      if (f > n * 1024) {
        // Speed is read again only at the wrap, so one pass keeps a single pace.
        speed = fix_cell(vm_skill_time_fac);
        if (t->random > 0) {
          // Adds a random share of the speed, below t->random / 1024 before rounding. With random
          // 512, speed 1024 and a draw of 16384, jitter is 262144 and speed becomes 1280, which
          // lengthens each delay of the next pass.
          int64_t jitter = int64_t{t->random} * (rng_next() & 0x7FFF) / 32768 * speed;
          speed = fix_saturate32(int64_t{speed} + ((jitter + 512) >> 10));
        }
        if (t->flags & TEX_ONESHOT) {
          flags &= ~play;
          // The finished oneshot rests on its last frame; the restart bit makes it begin at the
          // first when play is switched on again.
          f = fix_saturate32(n * 1024);
          set_restart(true);
          set_changed(false);
          if (r) show_region_frame(r, t, n - 1, floor);
          return 1;
        }
        f = 1024;
        result = 1;
      }
    }
    if (!result && !changed()) {
      if (r) show_region_frame(r, t, (f >> 10) - 1, floor);
      return 0;
    }
  }
  int64_t i = (f >> 10) - 1;
  if (t->flags & TEX_FLIC) {
    // Rewinds the player at the start of each pass, before the frame is selected.
    if (f == 1024) model_reset_frame(t);
    model_select_frame(t, fix_saturate32(i));
  }
  // FLIC and model textures take the delay of entry 0 for every frame.
  uint32_t delay = (t->flags & (TEX_FLIC | TEX_MODEL)) ? entry_delay(t, 0) : entry_delay(t, i);
  // The current step counts as the frame's first tick, hence the 1024 taken off.
  countdown = fix_saturate32(int64_t{speed} * obj_texture_frame_delay(delay) - 1024);
  if (r && !floor && r == world_player_region && !(t->flags & TEX_SLOOP) && (entry_delay(t, i) & FRAME_SOUND))
    snd_play_sound(t->sound, t->svol, world_ceiling_voice(r), 0, -3);
  if (o && (t->flags & TEX_HAS_SOUND)) world_play_object_sound(o, nullptr, 0);
  // Cleared only once delay and sound are handled, so a setter's mark is used up exactly here.
  set_changed(false);
  if (r) show_region_frame(r, t, i, floor);
  return result;
}

void obj_select_side_frame(WorldObject* o) {
  if (!o || !o->texture) return;
  const Texture* t = o->texture;
  int64_t sides = t->sides > 0 ? t->sides : 1;
  int64_t k = 0;
  if (sides >= 2) {
    if (!obj_is_wall(o)) {
      if (!o->vertex1) return;
      int64_t a = fix_atan2(fix_saturate32(int64_t{fix_cell(vm_skill_player_x)} - o->vertex1->x),
                            fix_saturate32(int64_t{fix_cell(vm_skill_player_y)} - o->vertex1->y), 0);
      // A non-negative sum whatever ANGLE holds.
      int64_t sum = a + 3216 / sides - o->angle;
      sum = ((sum % 6433) + 6433) % 6433;
      k = sides * sum / 6433;
    } else if (o->vertex1 && o->vertex2) {
      // The end with the smaller view_dist picks between two sides; with four or more, the
      // view_slope comparison picks the pair.
      k = o->vertex1->view_dist >= o->vertex2->view_dist ? 1 : 0;
      if (sides > 3 && o->vertex1->view_slope > o->vertex2->view_slope) k += 2;
    }
  }
  int64_t cycles = t->cycles > 0 ? t->cycles : 1;
  // Side 2 of a texture with 4 cycles starts at entry 8, so cycle 3072 shows entry 10.
  o->frame_base = fix_saturate32(k * cycles);
  const Bitmap* previous = o->bitmap;
  o->bitmap = entry_bitmap(t, o->frame_base + (o->cycle >> 10) - 1);
  if (o->bitmap && (!previous || previous->width != o->bitmap->width || previous->height != o->bitmap->height)) {
    if (obj_is_wall(o))
      o->size_x = fix_saturate32(fix_mul_round_half_up(t->scale_x, o->length));
    else o->size_x = thing_size_x(o->bitmap, t, o->size_x);
    o->size_y = size_y(o->bitmap, t, o->size_y);
  }
  // With one cycle per side, k is also the entry index. Longer animations keep the mark
  // obj_set_texture made.
  if (cycles == 1) set_mirror(o, entry_delay(t, k));
}

void obj_wall_side_light(WorldObject* o) {
  if (!o || !obj_is_wall(o) || !o->texture) return;
  // The light direction follows the LIGHT_ANGLE of the script last compiled.
  if (!light_ready || light_angle != qsc_light_angle) {
    light_sin = fix_sin(qsc_light_angle);
    light_cos = fix_cos(qsc_light_angle);
    light_angle = qsc_light_angle;
    light_ready = true;
  }
  const Texture* t = o->texture;
  // Without albedo or a usable wall vector both sides get the plain ambient; this also keeps a
  // zero length out of side_value's division.
  if (t->albedo <= 0 || o->length <= 0 || !o->vertex1 || !o->vertex2) {
    o->right_light = o->left_light = t->ambient;
    return;
  }
  Fixed wx = o->vertex2->x - o->vertex1->x, wy = o->vertex2->y - o->vertex1->y;
  const WorldObject* right = genius_light(o->region);
  int32_t v = side_value(o, right, wx, wy);
  o->right_light = fix_saturate32(int64_t{t->ambient} + v);
  const WorldObject* left = genius_light(o->left);
  // A different genius on the left needs its own value, with the wall vector reversed to face that
  // side. Otherwise one light serves both sides and the left gets the opposite sign: ambient 512
  // and v 256 give 768 right and 256 left.
  if (left && left != right)
    o->left_light = fix_saturate32(int64_t{t->ambient} + side_value(o, left, -wx, -wy));
  else
    o->left_light = fix_saturate32(int64_t{t->ambient} - v);
}

int obj_texture_build_text(Texture* texture, int force) {
  if (!texture || !(texture->flags & TEX_TEXT) || !texture->font || !texture->title || !texture->frames) return 0;
  Bitmap* b = texture->frames[0].bitmap;
  if (!b) return 0;
  // The platform layer is told while the pointer still names the block about to be freed.
  plat_gl_pixels_freed(b->pixels);
  b->pixels = mem_free(b->pixels);
  if (!force && (texture->flags & TEX_STANDBY)) return 1;
  const char* text = texture->title->text ? texture->title->text : "";
  // Lines start at 1 because the last line needs no newline: "ab\ncde" gives 2 lines and a longest
  // of 3, so 8 x 16 cells make a 24 x 32 bitmap.
  int32_t longest = 0, line = 0, lines = 1;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      ++lines;
      line = 0;
      continue;
    }
    if (++line > longest) longest = line;
  }
  // The bitmap holds the text drawn in the font, one cell per character.
  FontDef* font = texture->font;
  int64_t width = int64_t{longest} * font->cell_w, height = int64_t{lines} * font->cell_h;
  int64_t bytes = width * height;
  // Empty text has width 0 but still gets a one-byte block.
  if (bytes < 1) bytes = 1;
  // The products are 64-bit, so this check sees the true size before width and height are
  // narrowed.
  if (bytes > INT32_MAX || width > INT32_MAX || height > INT32_MAX) return -2;
  b->width = static_cast<int32_t>(width);
  b->height = static_cast<int32_t>(height);
  b->pixels = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(bytes)));
  if (!b->pixels) return -2;
  scr_draw_font_string(font, text, 0, 0, 0, 0, nullptr, b, b->height);
  return 1;
}
