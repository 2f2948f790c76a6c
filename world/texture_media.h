// The frames of FLIC and MODEL textures: a FLIC texture plays its animation
// into a bitmap of its own, frame by frame as the texture animates; a MODEL
// texture keeps its model's skin in a holder bitmap.
#pragma once
#include <cstdint>

#include "render_sw/flic.h"
#include "render_sw/image.h"
#include "script/base/records.h"
#include "world/records/world.h"  // FlicTexture

struct Texture;
struct Model;

// Makes the player and its bitmap and shows the first frame (frame 0); null
// after a report when the FLIC has no first frame or memory ran out.
FlicTexture* obj_texture_open_flic(Flic* flic);
// Frees the player and its bitmap.
void obj_texture_free_flic(FlicTexture* player);
// Frees what a texture owns (its frame table, a text texture's bitmap, a
// FLIC texture's player, a MODEL texture's holder) and clears those fields.
void obj_texture_free_parts(Texture* texture);
// Shows frame n of the texture's FLIC: 0 after decoding up to it (frame 0
// starts over from the first frame); 1 with nothing done when n is the frame
// shown, lies beyond the FLIC's frames, or the texture has no FLIC.
int model_select_frame(Texture* texture, int32_t n);
// Forgets the frame shown and shows frame 0.
void model_reset_frame(Texture* texture);
// The holder bitmap of a MODEL texture: the model's skin in use, row by row,
// skin width x skin height (the pixels stay the model's). Null without memory.
Bitmap* obj_texture_model_holder(const Model* model);
