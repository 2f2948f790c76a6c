// The OpenGL texture cache: every bitmap becomes an integer texture of palette
// indices found by its pixel buffer's address, with mip levels of averaged colours,
// optional palette-weight pyramids and -V308 square copies; the composed sky
// textures; the palette texture and the shade ramp.
#pragma once
#include <cstdint>

struct Bitmap;
struct Texture;

// One cache entry.
struct GlTexture {
  const uint8_t* pixels;    // the key; not owned
  uint32_t texture;         // R8UI
  int32_t width, height;    // texels: a bitmap's columns are the texture's rows
  uint32_t index_pyramid;   // -MIPMAPS textures, 0 when not built
  uint32_t weight_pyramid;
  int32_t built;            // the pyramids were built (or tried)
  int32_t change_counter;   // 0x80000000 at first; a FLIC texture's last uploaded frame
  uint8_t* square;          // owned -V308 square copy, else null
  const uint8_t* square_source;
  int32_t square_period;    // bytes of the source repeated in the square copy
};

constexpr int32_t GL_TEXTURE_UNSEEN = INT32_MIN;
constexpr int GL_SKY_SLOTS = 8;

struct GlSkySlot {
  Texture* texture;
  uint32_t gl_texture;
  int32_t width, height;
};

extern GlTexture* gl_texture_cache;
extern int32_t gl_texture_count;
extern int32_t gl_texture_capacity;

extern GlSkySlot gl_sky_cache[GL_SKY_SLOTS];
extern int32_t gl_sky_filled;
extern int32_t gl_sky_next;           // round-robin slot once all are filled
extern uint32_t gl_sky_current;       // the sky texture of the frame, 0 for none
extern int32_t gl_sky_width, gl_sky_height;

extern uint8_t gl_palette[768];       // the last 6-bit palette handed over
extern int32_t gl_palette_kept;
extern uint8_t gl_ramp_last[96];
extern int32_t gl_ramp_uploaded;

// Set once a world was pre-uploaded: later uploads are logged as late.
extern int32_t gl_late_uploads;
// -MIPMAPS was on at the pre-upload.
extern int32_t gl_mips_ready;

// The entry of a pixel buffer, made and uploaded on first use; -1 for null
// pixels, a size below 1, no context or no memory.
int32_t gl_texture_for_bitmap(const uint8_t* pixels, int32_t width, int32_t height);
// Level 0 from the pixels, then smaller levels down to 1 x 1, each texel the
// palette entry nearest the mean colour of the block of 2 x 2 texels below
// it (index 0 where most of the block is); without a palette, the texel at
// even column and row.
void gl_upload_indexed(uint32_t texture, const uint8_t* pixels, int32_t width, int32_t height);
void gl_build_mip_pyramids(GlTexture* entry);
// The texture of a wall or flat bitmap (frame pixels and their bitmap); 0 when none.
uint32_t gl_texture_for_surface(const Texture* texture, const uint8_t* pixels, const Bitmap* bitmap);
// Makes the composed sky of a SKY texture current.
void gl_sky_texture(Texture* texture);
void gl_texture_cache_clear();
// How many times the cache was cleared: a world uploaded before the last
// clear has to be uploaded again.
extern uint32_t gl_texture_cache_clears;

void gl_set_palette(const uint8_t* palette6);
void gl_upload_palette();
void gl_update_ramp();

// Pixels written in place: their textures (mips, pyramids, square copies) are uploaded again.
void gl_texture_pixels_changed(const uint8_t* pixels);
// Pixels about to be freed: their textures are deleted, so that a buffer
// allocated later at the same address is uploaded afresh.
void gl_texture_pixels_freed(const uint8_t* pixels);
