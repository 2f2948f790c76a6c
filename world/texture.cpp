// Textures on world objects and region surfaces.
#include "world/texture.h"

#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "render_sw/image.h"
#include "render_sw/sw.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/stringdef.h"

namespace {

constexpr uint32_t kSpecialKinds = TEX_FLIC | TEX_TEXT | TEX_MODEL;

bool plain_bitmaps(const Texture* t) { return !(t->flags & kSpecialKinds); }

int32_t frame_count(const Texture* t) {
  if (!plain_bitmaps(t)) return 1;
  int64_t n = int64_t{t->sides} * t->cycles;
  return n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The entry to show, kept inside the table (entry 0 for an index outside it).
const TextureFrame* entry(const Texture* t, int64_t index) {
  if (!t->frames) return nullptr;
  if (index < 0 || index >= frame_count(t)) index = 0;
  return &t->frames[index];
}

Fixed time_fac() { return vm_skill_time_fac ? *vm_skill_time_fac : FIXED_ONE; }

// (a x b + 512) >> 10 with a 64-bit product.
Fixed rounded_product(Fixed a, Fixed b) {
  int64_t p = (int64_t{a} * b + 512) >> 10;
  return static_cast<Fixed>(p);
}

void size_from_bitmap(WorldObject* o, const Texture* t, const Bitmap* b, bool wall) {
  if (wall) {
    o->size_x = rounded_product(t->scale_x, o->length);
  } else if (b && t->scale_x != 0) {
    o->size_x = static_cast<Fixed>(((int64_t{b->width} * 1024 - 1) << 10) / t->scale_x);
  }
  if (b && t->scale_y != 0) o->size_y = static_cast<Fixed>(((int64_t{b->height} * 1024 - 1) * 1024) / t->scale_y);
}

// The surface part shared by floors and ceilings.
struct Surface {
  Texture** texture;
  Fixed* cycle;
  Fixed* countdown;
  Fixed* speed;
  uint8_t** pixels;
  uint32_t play_flag, changed_bit, sky_flag;
};

void set_surface(Region* region, const Surface& s, Texture* texture, int keep) {
  Texture* old = *s.texture;
  *s.texture = texture;
  if (!keep) {
    if (texture != old || *s.cycle == 0 || !old) *s.cycle = FIXED_ONE;
    if (texture->flags & TEX_ONESHOT) region->flags &= ~s.play_flag;
    else region->flags |= s.play_flag;
    region->state |= s.changed_bit;
    *s.speed = time_fac();
    const TextureFrame* first = entry(texture, 0);
    *s.countdown = first ? obj_texture_frame_delay(first->delay) * *s.speed : 0;
  }
  const TextureFrame* shown = entry(texture, plain_bitmaps(texture) ? *s.cycle / FIXED_ONE - 1 : 0);
  *s.pixels = shown && shown->bitmap ? shown->bitmap->pixels : nullptr;
  if (texture->flags & TEX_SKY) region->flags |= s.sky_flag;
  else region->flags &= ~s.sky_flag;
}

}  // namespace

int32_t obj_texture_frame_delay(uint32_t delay_word) {
  int32_t ticks = static_cast<int32_t>(delay_word & FRAME_TIME_MASK);
  return ticks == 0 && fixed_cycle ? 1 : ticks;
}

void obj_set_texture(WorldObject* object, Texture* texture, int keep) {
  if (!object || !texture) return;
  sw_redraw = 1;
  // The old texture's sound stops with it.
  if (object->texture) object->state2 &= static_cast<uint8_t>(~OBJ_S2_SOUND);
  bool wall = !(object->flags & OBJ_THING);
  const TextureFrame* shown = nullptr;
  if (keep && plain_bitmaps(texture)) {
    object->texture = texture;
    shown = entry(texture, int64_t{object->cycle} / FIXED_ONE + object->frame_base - 1);
  } else {
    object->frame_base = 0;
    if (texture != object->texture || object->cycle == 0) {
      object->cycle = FIXED_ONE;
      object->skipped_ticks = 0;
    }
    object->texture = texture;
    object->cycle_speed = time_fac();
    const TextureFrame* first = entry(texture, 0);
    object->countdown = first ? obj_texture_frame_delay(first->delay) * object->cycle_speed : 0;
    if (!(texture->flags & TEX_ONESHOT)) object->flags |= OBJ_PLAY;
    else if (!v308) object->flags &= ~OBJ_PLAY;
    object->state3 |= OBJ_S3_NEW_FRAME | OBJ_S3_RESTART;
    if (first && (first->delay & FRAME_MIRROR)) object->state1 |= OBJ_S1_MIRRORED;
    else object->state1 &= static_cast<uint8_t>(~OBJ_S1_MIRRORED);
    shown = first;
    int32_t count = frame_count(texture);
    if (plain_bitmaps(texture) && count >= 2 && texture->frames) {
      // The first entry with a bitmap; the last one when none before it has one.
      int32_t i = 0;
      while (i < count - 1 && !texture->frames[i].bitmap) ++i;
      shown = &texture->frames[i];
    }
  }
  object->bitmap = shown ? shown->bitmap : nullptr;
  size_from_bitmap(object, texture, object->bitmap, wall);
}

void obj_region_set_floor_texture(Region* region, Texture* texture, int keep) {
  if (!region || !texture) return;
  set_surface(region,
              {&region->floor_tex, &region->floor_cycle, &region->floor_countdown, &region->floor_speed,
               &region->floor_pixels, REGION_PLAY_F, REGION_STATE_FLOOR_CHANGED, REGION_FLOOR_SKY},
              texture, keep);
}

void obj_region_set_ceil_texture(Region* region, Texture* texture, int keep) {
  if (!region || !texture) return;
  set_surface(region,
              {&region->ceil_tex, &region->ceil_cycle, &region->ceil_countdown, &region->ceil_speed,
               &region->ceil_pixels, REGION_PLAY_C, REGION_STATE_CEIL_CHANGED, REGION_CEIL_SKY},
              texture, keep);
}

int obj_texture_build_text(Texture* texture, int force) {
  if (!texture || !(texture->flags & TEX_TEXT) || !texture->font || !texture->title || !texture->frames) return 0;
  Bitmap* b = texture->frames[0].bitmap;
  if (!b) return 0;
  b->pixels = mem_free(b->pixels);
  if (!force && (texture->flags & TEX_STANDBY)) return 1;
  const char* text = texture->title->text ? texture->title->text : "";
  int32_t longest = 0, line = 0, lines = 1;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      ++lines;
      line = 0;
      continue;
    }
    if (++line > longest) longest = line;
  }
  b->width = longest;
  b->height = lines;
  // The font draws each character as one cell: the block holds the cells.
  const FontDef* font = texture->font;
  int64_t bytes = int64_t{longest} * font->cell_w * lines * font->cell_h;
  if (bytes < 1) bytes = 1;
  if (bytes > INT32_MAX) return -2;
  b->pixels = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(bytes)));
  return b->pixels ? 1 : -2;
}
