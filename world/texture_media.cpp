// FLIC textures decode into their own column-major bitmap, never touching the
// display palette; MODEL textures hold their skin image.
#include "world/texture_media.h"

#include "core/msg.h"
#include "render_sw/model.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

FlicTexture* player_of(const Texture* t) {
  if (!t || !(t->flags & TEX_FLIC)) return nullptr;
  auto* p = static_cast<FlicTexture*>(t->title_flic);
  return p && p->flic && p->bitmap.pixels ? p : nullptr;
}

// One frame into the bitmap. The record is copied so that the corner the
// full-screen player gives the same FLIC does not move the texture's picture.
void decode(FlicTexture* p, const uint8_t* frame) {
  Flic at_origin = *p->flic;
  at_origin.x = at_origin.y = 0;
  FlicTarget target{p->bitmap.pixels, p->bitmap.width, p->bitmap.height, FLIC_COLUMN_MAJOR, 0};
  flic_decode_frame(&at_origin, frame, &target, frame + FLIC_FRAME_HEADER_SIZE);
}

// Frame 0 again from the first frame of the data; false when there is none.
bool restart(FlicTexture* p) {
  p->frame = flic_first_frame(p->flic);
  if (!p->frame) return false;
  decode(p, p->frame);
  p->frame_number = 0;
  return true;
}

}  // namespace

FlicTexture* obj_texture_open_flic(Flic* flic) {
  if (!flic || !flic->data || flic->width == 0 || flic->height == 0 || !flic_first_frame(flic)) {
    msg_report_error("the FLIC %s has no first frame to show", flic && flic->name ? flic->name : "");
    return nullptr;
  }
  auto* p = static_cast<FlicTexture*>(mem_alloc(sizeof(FlicTexture)));
  if (!p) return nullptr;
  p->flic = flic;
  p->bitmap.width = flic->width;
  p->bitmap.height = flic->height;
  p->bitmap.cut_x = -1;
  p->bitmap.pixels = static_cast<uint8_t*>(mem_alloc(size_t{flic->width} * flic->height));
  if (!p->bitmap.pixels) {
    mem_free(p);
    return nullptr;
  }
  p->frame_number = -1;
  restart(p);
  return p;
}

void obj_texture_free_flic(FlicTexture* p) {
  if (!p) return;
  mem_free(p->bitmap.pixels);
  mem_free(p);
}

void obj_texture_free_parts(Texture* texture) {
  if (!texture) return;
  // A text texture owns its text bitmap.
  if ((texture->flags & TEX_TEXT) && texture->frames && texture->frames[0].bitmap) {
    mem_free(texture->frames[0].bitmap->pixels);
    mem_free(texture->frames[0].bitmap);
  }
  // A FLIC texture's bitmap lives in its player; a MODEL texture's holder
  // lends the model's skin.
  if ((texture->flags & TEX_FLIC) && texture->title_flic) {
    obj_texture_free_flic(static_cast<FlicTexture*>(texture->title_flic));
    texture->title_flic = nullptr;
    if (texture->frames) texture->frames[0].bitmap = nullptr;
  }
  if ((texture->flags & TEX_MODEL) && texture->frames) texture->frames[0].bitmap = mem_free(texture->frames[0].bitmap);
  texture->frames = mem_free(texture->frames);
}

int model_select_frame(Texture* texture, int32_t n) {
  FlicTexture* p = player_of(texture);
  if (!p || n == p->frame_number || n < 0 || n >= p->flic->frames) return 1;
  // Delta frames build on the one before: an earlier frame starts over.
  if (n == 0 || n < p->frame_number || !p->frame) {
    if (!restart(p)) return 1;
  }
  while (p->frame_number < n) {
    const uint8_t* next = flic_next_frame(p->flic, p->frame);
    if (!next) break;
    p->frame = next;
    decode(p, next);
    ++p->frame_number;
  }
  return 0;
}

void model_reset_frame(Texture* texture) {
  FlicTexture* p = player_of(texture);
  if (!p) return;
  p->frame_number = -1;
  model_select_frame(texture, 0);
}

Bitmap* obj_texture_model_holder(const Model* model) {
  auto* b = static_cast<Bitmap*>(mem_alloc(sizeof(Bitmap)));
  if (!b) return nullptr;
  b->cut_x = -1;
  if (model) {
    b->width = model->header.skin_width;
    b->height = model->header.skin_height;
    b->pixels = const_cast<uint8_t*>(model_skin_image(model));
  }
  return b;
}
