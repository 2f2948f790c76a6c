// The texture cache, sky composition, palette and shade ramp of the OpenGL renderer.
#include "render_gl/texture.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/msg.h"
#include "core/options.h"
#include "render_gl/api.h"
#include "render_gl/mesh.h"
#include "render_gl/tri_alloc.h"
#include "render_sw/palette.h"
#include "script/base/records.h"
#include "world/records/world.h"

// The cache is a growing array, so its entries can move in memory; callers keep an index or the GL
// name instead of a pointer. An entry with neither pixels nor texture is a hole that new_entry
// fills again.
GlTexture* gl_texture_cache = nullptr;
int32_t gl_texture_count = 0;
int32_t gl_texture_capacity = 0;

// gl_sky_filled counts the slots used so far. Once all are in use, gl_sky_next names the one to
// overwrite and moves on in a circle.
GlSkySlot gl_sky_cache[GL_SKY_SLOTS] = {};
int32_t gl_sky_filled = 0;
int32_t gl_sky_next = 0;
// The sky to draw now with its size in texels; 0 means that none is chosen.
uint32_t gl_sky_current = 0;
int32_t gl_sky_width = 0, gl_sky_height = 0;

// The palette handed over last, 256 entries of three bytes. It is meaningful only once
// gl_palette_kept is 1, as all zeros would otherwise pass for a black palette.
uint8_t gl_palette[768] = {};
int32_t gl_palette_kept = 0;
// The 32 RGB texels sent last, kept so that gl_update_ramp can skip an equal upload.
// gl_ramp_uploaded tells a real copy from the initial zeros.
uint8_t gl_ramp_last[96] = {};
int32_t gl_ramp_uploaded = 0;

// While this is nonzero, each new cache entry is logged as late. Clearing the cache sets it back
// to 0, so the uploads that follow for a new world stay quiet.
int32_t gl_late_uploads = 0;
int32_t gl_mips_ready = 0;
// Counts up and is not reset with the rest, so a caller that remembers the value can tell that its
// indices and GL names are no longer valid.
uint32_t gl_texture_cache_clears = 0;

namespace {

// Textures that could not be made, and host copies for uploads (smaller
// sizes, pyramids, skies) that could not: each said once until one is.
TriShortage texture_shortage = {false};
TriShortage copy_shortage = {false};

// A host copy of `count` records for an upload; false, with what is left
// out on the console, when memory runs out.
template <typename T>
bool host_copy(TriArray<T>* buffer, size_t count, const char* what) {
  if (!buffer->resize(count)) {
    tri_shortage(&copy_shortage, "%s", what);
    return false;
  }
  tri_shortage_over(&copy_shortage);
  return true;
}

// The palette and pixel functions can be called without a context. They update their own records
// first and ask this before they touch GL.
bool gl_ready() { return gl_state.gl_context && gl_state.gl_api[GLE_GenTextures]; }

// Walks the whole list of bitmaps, which is acceptable because it serves messages. Pixels from
// elsewhere, such as a model's skin, are not found there.
const char* bitmap_name_of(const uint8_t* pixels) {
  for (const Bitmap* b = world_bmaps; b; b = b->next)
    if (b->pixels == pixels) return b->name && b->name[0] ? b->name : "(unnamed bitmap)";
  return "not a listed bitmap";
}

// Works on the texture bound at the moment. The maximum level must be the last one uploaded: a
// mipmap filter over missing levels makes the texture incomplete. Filtering stays at nearest
// because integer textures cannot be filtered linearly.
void set_nearest_levels(int32_t max_level, GLint wrap_s, GLint wrap_t) {
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, max_level);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, max_level > 0 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  gl_tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Rounds down but not below 1, as GL expects of mipmap sizes: 5 gives 2, then 1, and 1 stays 1.
int32_t half(int32_t n) { return n > 1 ? n / 2 : 1; }

// A square copy: the source's bytes repeated as one flat array.
void fill_square(uint8_t* square, int32_t n, const uint8_t* source, int32_t period) {
  size_t size = size_t(n) * size_t(n);
  // Without a usable source size the copy is filled with index 0, which also avoids a remainder by
  // zero below.
  if (period < 1) {
    std::memset(square, 0, size);
    return;
  }
  for (size_t i = 0; i < size; ++i) square[i] = source[i % size_t(period)];
}

// Sends changed pixels to the existing texture, so its GL name stays valid for those who hold it.
// A square entry is first refilled from its source, since the GL texture is made from the copy.
void upload_entry(GlTexture* e) {
  const uint8_t* texels = e->square ? e->square : e->pixels;
  if (e->square && e->square_source) fill_square(e->square, e->width, e->square_source, e->square_period);
  gl_upload_indexed(e->texture, texels, e->width, e->height);
  // Pyramids are rebuilt only where they had been asked for; gl_build_mip_pyramids sets the flag
  // again.
  if (e->built) {
    e->built = 0;
    gl_build_mip_pyramids(e);
  }
}

// A sky is put together from several bitmaps and its slot does not record which, so any pixel
// change drops them all. The slots keep their GL names for reuse; with a null texture the lookup
// in gl_sky_texture no longer finds them.
void forget_skies() {
  for (int i = 0; i < gl_sky_filled; ++i) gl_sky_cache[i].texture = nullptr;
  gl_sky_current = 0;
  gl_sky_width = gl_sky_height = 0;
}

// A free entry to reuse (left by a forgotten buffer) or a new one at the end; null without memory.
GlTexture* new_entry() {
  for (int32_t i = 0; i < gl_texture_count; ++i)
    if (!gl_texture_cache[i].pixels && !gl_texture_cache[i].texture) return &gl_texture_cache[i];
  // Growing may move the array, so a pointer to an entry taken before this call must not be used
  // after it.
  if (!tri_grow(&gl_texture_cache, &gl_texture_capacity, int64_t{gl_texture_count} + 1, 64)) return nullptr;
  return &gl_texture_cache[gl_texture_count++];
}

// The change counter starts at GL_TEXTURE_UNSEEN rather than 0, because 0 is a valid frame number
// of a FLIC.
GlTexture blank_entry(const uint8_t* pixels, int32_t w, int32_t h) {
  GlTexture e = {};
  e.pixels = pixels;
  e.width = w;
  e.height = h;
  e.change_counter = GL_TEXTURE_UNSEEN;
  return e;
}

}  // namespace

namespace {

// The palette that the smaller sizes of a texture take their entries from:
// the world's base palette, else the one handed over last; null when there
// is neither.
const uint8_t* level_palette() { return pal_base ? pal_base->rgb : gl_palette_kept ? gl_palette : nullptr; }

// The palette entry (1..255) nearest each 6-bit colour, found the first time
// it is asked for, for one palette at a time.
struct NearestEntries {
  uint8_t palette[768] = {};
  TriArray<uint8_t> found;  // per colour r << 12 | g << 6 | b: its entry, 0 not yet found
  bool ready = false;

  // False when memory runs out.
  bool use(const uint8_t* p) {
    // The table stays good for as long as the palette's bytes are the same, even if they come from
    // another address.
    if (ready && std::memcmp(p, palette, sizeof palette) == 0) return true;
    std::memcpy(palette, p, sizeof palette);
    // Emptied before it is sized again, so no answer for the former palette is left. The size 1 <<
    // 18 is 64 * 64 * 64, one byte for each 6-bit colour.
    found.clear();
    ready = found.resize(size_t(1) << 18);
    return ready;
  }
  uint8_t nearest(int r, int g, int b) {
    // Each component must be 0..63 to stay within its six bits. The colour (1, 2, 3) is found at
    // 4096 + 128 + 3 = 4227.
    uint8_t& slot = found[size_t(r) << 12 | size_t(g) << 6 | size_t(b)];
    if (slot) return slot;
    // The search starts at entry 1: index 0 stands for uncovered texels, and a 0 in the table
    // means not yet found. Of equally near entries the lowest wins, as a later one must be
    // strictly nearer.
    int best = 1, best_d = 1 << 30;
    for (int i = 1; i < 256; ++i) {
      int dr = palette[3 * i] - r, dg = palette[3 * i + 1] - g, db = palette[3 * i + 2] - b;
      int d = dr * dr + dg * dg + db * db;
      if (d < best_d) best_d = d, best = i;
    }
    return slot = uint8_t(best);
  }
};
NearestEntries nearest_entries;

// One texel of a smaller size: the mean colour of the texels it stands for
// that are not index 0 (6-bit components), and the share of them that are.
// `only` is the one index its covered texels hold, -1 where they hold more
// than one, 0 where none is covered: a block of one index keeps it, rather
// than an earlier entry of the same colour, whose shades may differ.
struct MeanTexel {
  float r, g, b, zero;
  int only;
};

}  // namespace

// Replaces level 0 and all smaller levels of the texture, and leaves it bound on the active
// texture unit. The texels stay palette indices, so the colour is looked up at drawing time.
void gl_upload_indexed(uint32_t texture, const uint8_t* pixels, int32_t w, int32_t h) {
  gl_bind_texture(GL_TEXTURE_2D, texture);
  // Rows are packed without padding. The default alignment of 4 would misread any width that is
  // not a multiple of 4.
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  gl_tex_image_2d(GL_TEXTURE_2D, 0, GL_R8UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, pixels);
  int32_t level = 0;
  if (w > 1 || h > 1) {
    // Each level averages the colours of the blocks of 2 x 2 texels below
    // it (at the last row or column, the odd texel beyond too) and takes
    // the palette entry nearest the mean; index 0 where most of the block
    // is. Without a palette, each keeps the texel at even column and row.
    const uint8_t* palette = level_palette();
    // The texel count of the first smaller level, the largest one needed. Each buffer holds two
    // such halves, which take turns as source and target.
    size_t first = size_t(half(w)) * size_t(half(h));
    TriArray<uint8_t> scratch;
    TriArray<MeanTexel> means;
    // When the table cannot be had, the levels fall back to picking single texels, just as they do
    // without a palette.
    bool averaged = palette && nearest_entries.use(palette);
    // If memory runs out here, level stays 0 and the texture is set up below with its base level
    // alone, which is still complete.
    if (host_copy(&scratch, first * 2, "the smaller sizes of a texture") &&
        (!averaged || host_copy(&means, first * 2, "the smaller sizes of a texture"))) {
      uint8_t* next = scratch.data();
      uint8_t* other = next + first;
      MeanTexel* next_mean = means.data();
      MeanTexel* other_mean = averaged ? next_mean + first : nullptr;
      const uint8_t* source = pixels;
      // From the second level on the means are read instead of the chosen indices, so the rounding
      // to a palette entry does not add up from level to level.
      const MeanTexel* below = nullptr;  // null: the pixels themselves
      int32_t sw = w, sh = h;
      while (sw > 1 || sh > 1) {
        int32_t nw = half(sw), nh = half(sh);
        for (int32_t y = 0; y < nh; ++y)
          for (int32_t x = 0; x < nw; ++x) {
            // In a direction that is already down to one texel the block has just that texel,
            // while the other direction goes on halving.
            int32_t y0 = sh > 1 ? y * 2 : 0, x0 = sw > 1 ? x * 2 : 0;
            size_t at = size_t(y) * nw + x;
            if (!averaged) {
              next[at] = source[size_t(y0) * sw + x0];
              continue;
            }
            // The last block runs to the edge: a width of 5 gives 2 texels, the first covering
            // columns 0 and 1, the second columns 2 to 4.
            int32_t y1 = y == nh - 1 ? sh : y0 + 2, x1 = x == nw - 1 ? sw : x0 + 2;
            MeanTexel sum = {0, 0, 0, 0, 0};
            for (int32_t sy = y0; sy < y1; ++sy)
              for (int32_t sx = x0; sx < x1; ++sx) {
                size_t from = size_t(sy) * sw + sx;
                MeanTexel t;
                if (below) {
                  t = below[from];
                } else {
                  const uint8_t* c = palette + 3 * source[from];
                  t = {float(c[0]), float(c[1]), float(c[2]), source[from] == 0 ? 1.0f : 0.0f, source[from]};
                }
                // Starts at 0, takes the first covered texel's index and keeps it while the others
                // agree. Once it is -1 it stays so, since no covered texel makes it positive
                // again.
                if (t.zero < 1.0f) sum.only = sum.only == 0 || sum.only == t.only ? t.only : -1;
                // Colours are weighted by cover, so the palette colour of index 0 does not bleed
                // into the edges of a cut-out shape.
                float cover = 1.0f - t.zero;
                sum.r += t.r * cover, sum.g += t.g * cover, sum.b += t.b * cover, sum.zero += t.zero;
              }
            // For a block of 0, 7, 7, 7 the count is 4, the zero share 1 / 4 and the cover 3. All
            // covered texels hold 7, so the result is 7.
            float count = float((y1 - y0) * (x1 - x0)), cover = count - sum.zero;
            MeanTexel& mean = next_mean[at];
            mean.zero = sum.zero / count;
            mean.only = sum.only;
            mean.r = cover > 0 ? sum.r / cover : 0;
            mean.g = cover > 0 ? sum.g / cover : 0;
            mean.b = cover > 0 ? sum.b / cover : 0;
            // Rounds to the nearest whole component and holds it at 63, the largest value the
            // table's address has room for.
            auto six = [](float v) { return int(v + 0.5f) > 63 ? 63 : int(v + 0.5f); };
            // A block exactly half covered keeps its colour, as the share must exceed 0.5. Past
            // this test some cover is certain, so only is either a real index or -1.
            next[at] = mean.zero > 0.5f ? 0
                       : mean.only > 0 ? uint8_t(mean.only)
                                       : nearest_entries.nearest(six(mean.r), six(mean.g), six(mean.b));
          }
        ++level;
        gl_tex_image_2d(GL_TEXTURE_2D, level, GL_R8UI, nw, nh, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, next);
        // The level just written is the source of the next one, and the swap gives the other half
        // as target, so no texel is overwritten while it is still to be read.
        source = next;
        std::swap(next, other);
        if (averaged) {
          below = next_mean;
          std::swap(next_mean, other_mean);
        }
        sw = nw;
        sh = nh;
      }
    }
  }
  // Here level is the number of the last size uploaded, 0 if there is just the base.
  set_nearest_levels(level, GL_REPEAT, GL_REPEAT);
}

namespace {

// Up to four (index, weight) pairs of one pyramid texel.
struct WeightedTexel {
  uint8_t index[4];
  float weight[4];
};

}  // namespace

// Builds the sizes for smoothed minification. Palette indices cannot be averaged, so each texel
// keeps up to four indices in one texture and their weights in another, at the same place. Level 0
// of both is already half the size of the base.
void gl_build_mip_pyramids(GlTexture* e) {
  if (!e) return;
  // Set before any early return, so it records the request and not the success; upload_entry then
  // tries again when the pixels change.
  e->built = 1;
  const uint8_t* base = e->square ? e->square : e->pixels;
  if (!base || (e->width <= 1 && e->height <= 1) || !gl_ready()) return;
  // As in gl_upload_indexed, two halves of the largest level take turns. The byte buffers need
  // room for one level with four bytes per texel.
  size_t first = size_t(half(e->width)) * size_t(half(e->height));
  TriArray<WeightedTexel> levels;
  TriArray<uint8_t> index_bytes, weight_bytes;
  const char* what = "the smoothed sizes of a texture";
  if (!host_copy(&levels, first * 2, what) || !host_copy(&index_bytes, first * 4, what) ||
      !host_copy(&weight_bytes, first * 4, what)) {
    // Pyramids from an earlier build would show the former pixels, so they are removed rather than
    // kept.
    gl_delete_texture(&e->index_pyramid);
    gl_delete_texture(&e->weight_pyramid);
    return;
  }
  // A rebuild keeps the names it has and merely replaces their contents.
  if (!e->index_pyramid) gl_gen_textures(1, &e->index_pyramid);
  if (!e->weight_pyramid) gl_gen_textures(1, &e->weight_pyramid);

  WeightedTexel* below = nullptr;  // null: the base texture itself
  WeightedTexel* next = levels.data();
  WeightedTexel* spare = next + first;
  int32_t sw = e->width, sh = e->height, level = 0;
  while (sw > 1 || sh > 1) {
    int32_t nw = half(sw), nh = half(sh);
    for (int32_t y = 0; y < nh; ++y) {
      // The last texel of a row or column also takes the odd texel beyond its block.
      int32_t y0 = sh > 1 ? y * 2 : 0, y1 = y == nh - 1 ? sh : y0 + 2;
      for (int32_t x = 0; x < nw; ++x) {
        int32_t x0 = sw > 1 ? x * 2 : 0, x1 = x == nw - 1 ? sw : x0 + 2;
        uint8_t ids[16];
        float sums[16];
        int found = 0;
        // The texels of a block share a total of 1: a quarter each in a block of 2 x 2, a ninth in
        // a corner block of 3 x 3.
        float share = 1.0f / float((y1 - y0) * (x1 - x0));
        // Adds the weight to an index already seen, or opens a new place for it. A block of 3 x 3
        // with four indices each could bring 36; once 16 are held, further new ones are dropped.
        auto gather = [&](uint8_t id, float w) {
          for (int k = 0; k < found; ++k)
            if (ids[k] == id) {
              sums[k] += w;
              return;
            }
          if (found < 16) {
            ids[found] = id;
            sums[found++] = w;
          }
        };
        for (int32_t sy = y0; sy < y1; ++sy)
          for (int32_t sx = x0; sx < x1; ++sx) {
            size_t at = size_t(sy) * sw + sx;
            if (!below) {
              gather(base[at], share);
            } else {
              // An unused slot has weight 0 and index 0. Skipping it keeps that filler from
              // counting as real texels of index 0.
              for (int k = 0; k < 4; ++k)
                if (below[at].weight[k] > 0) gather(below[at].index[k], below[at].weight[k] * share);
            }
          }
        WeightedTexel& out = next[size_t(y) * nw + x];
        float kept = 0;
        // Takes the heaviest index four times over; on a tie the one gathered first wins. Its sum
        // is then set to 0 so that it is not chosen again.
        for (int slot = 0; slot < 4; ++slot) {
          int best = -1;
          for (int k = 0; k < found; ++k)
            if (sums[k] > 0 && (best < 0 || sums[k] > sums[best])) best = k;
          if (best < 0) {
            out.index[slot] = 0;
            out.weight[slot] = 0;
            continue;
          }
          out.index[slot] = ids[best];
          out.weight[slot] = sums[best];
          kept += sums[best];
          sums[best] = 0;
        }
        for (int slot = 0; slot < 4; ++slot) {
          // The weights of dropped indices are spread over those kept. With shares of 3, 2, 2, 1
          // and 1 ninths, four are kept with 8 / 9 in all, and the first becomes 3 / 8.
          if (kept > 0) out.weight[slot] /= kept;
          size_t at = (size_t(y) * nw + x) * 4 + slot;
          index_bytes[at] = out.index[slot];
          // Rounds to a byte: 3 / 8 gives 95.625 + 0.5, stored as 96. The cap comes before the
          // cast, as converting a float beyond the byte's range is undefined.
          float scaled = out.weight[slot] * 255.0f + 0.5f;
          weight_bytes[at] = uint8_t(scaled > 255.0f ? 255.0f : scaled);
        }
      }
    }
    gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
    // Indices go up as integers, which the shader reads unchanged, and weights as normalised
    // bytes, which it reads as 0 to 1. GL copies the data during the call, so the buffers can
    // serve the next level.
    gl_bind_texture(GL_TEXTURE_2D, e->index_pyramid);
    gl_tex_image_2d(GL_TEXTURE_2D, level, GL_RGBA8UI, nw, nh, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                    index_bytes.data());
    gl_bind_texture(GL_TEXTURE_2D, e->weight_pyramid);
    gl_tex_image_2d(GL_TEXTURE_2D, level, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, weight_bytes.data());
    below = next;
    std::swap(next, spare);
    sw = nw;
    sh = nh;
    ++level;
  }
  // level was raised after each upload, so the last level is level - 1. The early return for 1 x 1
  // ensures that there is at least one.
  for (uint32_t id : {e->index_pyramid, e->weight_pyramid}) {
    gl_bind_texture(GL_TEXTURE_2D, id);
    set_nearest_levels(level - 1, GL_REPEAT, GL_REPEAT);
  }
}

// Finds the entry for a pixel buffer or uploads a new one, and returns its index, or -1 if there
// is none. The address alone is the key, so w and h matter just for the first upload. Square
// entries are passed over, as they hold a reshaped copy.
int32_t gl_texture_for_bitmap(const uint8_t* pixels, int32_t w, int32_t h) {
  if (!pixels || w < 1 || h < 1) return -1;
  for (int32_t i = 0; i < gl_texture_count; ++i)
    if (gl_texture_cache[i].pixels == pixels && !gl_texture_cache[i].square) return i;
  if (!gl_ready()) return -1;
  GlTexture* e = new_entry();
  if (!e) {
    tri_shortage(&texture_shortage, "the texture of %s", bitmap_name_of(pixels));
    return -1;
  }
  tri_shortage_over(&texture_shortage);
  // Said once the pre-upload is over: an upload at this point happens while a frame is being
  // drawn.
  if (gl_late_uploads) msg_line("dravo: late texture upload %dx%d -- %s\n", w, h, bitmap_name_of(pixels));
  *e = blank_entry(pixels, w, h);
  gl_gen_textures(1, &e->texture);
  gl_upload_indexed(e->texture, pixels, w, h);
  return int32_t(e - gl_texture_cache);
}

// Returns the GL name for a wall's or sprite's pixels, 0 if there is none. Most go through
// gl_texture_for_bitmap; with the v308_names option some widths get a square copy instead.
uint32_t gl_texture_for_surface(const Texture* t, const uint8_t* src, const Bitmap* b) {
  // The frame whose bitmap holds these pixels gives the size: the bitmap
  // handed in may be another frame's (the first one), smaller or larger.
  const Bitmap* own = nullptr;
  if (t && t->frames && src) {
    // The frames form a table of sides times cycles, and a count below 1 stands for 1.
    int32_t frames = (t->sides < 1 ? 1 : t->sides) * (t->cycles < 1 ? 1 : t->cycles);
    for (int32_t i = 0; i < frames && !own; ++i)
      if (t->frames[i].bitmap && t->frames[i].bitmap->pixels == src) own = t->frames[i].bitmap;
  }
  int32_t n = b ? b->width : 0;
  // The square copy is for bitmaps of width 64, 128 or 256 whose height differs; a bitmap that is
  // square already needs none.
  if (!opt.v308_names || !src || !b || n == b->height || (n != 64 && n != 128 && n != 256)) {
    const Bitmap* sized = own ? own : b;
    if (!sized) return 0;
    // Height goes in as the width because bitmaps are stored column by column: one column of the
    // picture is one row of the GL texture.
    int32_t i = gl_texture_for_bitmap(src, sized->height, sized->width);
    return i < 0 ? 0 : gl_texture_cache[i].texture;
  }
  for (int32_t i = 0; i < gl_texture_count; ++i)
    if (gl_texture_cache[i].square && gl_texture_cache[i].square_source == src) return gl_texture_cache[i].texture;
  if (!gl_ready()) return 0;
  int32_t d = n, e = b->height;
  if (own) {
    // A frame with an unusable size gives a period of 0, and fill_square then writes index 0
    // throughout.
    d = own->width >= 1 && own->height >= 1 ? own->width : 0;
    e = own->width >= 1 && own->height >= 1 ? own->height : 0;
  }
  TriArray<uint8_t> square;
  GlTexture* entry = nullptr;
  // The memory is taken before the entry, so a failure leaves no half-filled entry in the cache.
  if (!square.resize(size_t(n) * size_t(n)) || !(entry = new_entry())) {
    tri_shortage(&texture_shortage, "the square texture of %s", bitmap_name_of(src));
    return 0;
  }
  tri_shortage_over(&texture_shortage);
  // Computed in 64 bits and capped to fit the entry's 32-bit field. For a bitmap of 64 x 32 the
  // period is 2048, so the 4096 bytes of the square hold the source twice.
  int64_t period = int64_t(d) * e;
  fill_square(square.data(), n, src, period > INT32_MAX ? INT32_MAX : int32_t(period));
  *entry = blank_entry(nullptr, n, n);
  // The source and period are kept so that upload_entry can refill the copy, and the source is how
  // later lookups and change notices find this entry.
  entry->square_source = src;
  entry->square_period = int32_t(period > INT32_MAX ? INT32_MAX : period);
  // Read before release() gives the buffer up. From then on the entry owns the copy, and tri_free
  // returns it when the entry goes.
  entry->pixels = square.data();
  entry->square = square.release();
  if (gl_late_uploads) msg_line("dravo: late texture upload %dx%d -- %s\n", n, n, bitmap_name_of(src));
  gl_gen_textures(1, &entry->texture);
  gl_upload_indexed(entry->texture, entry->square, n, n);
  return entry->texture;
}

// Makes t the current sky: all its sides are laid next to each other in one wide texture. If that
// cannot be done, the function returns early and the former sky stays current.
void gl_sky_texture(Texture* t) {
  if (!t) return;
  for (int i = 0; i < gl_sky_filled; ++i)
    if (gl_sky_cache[i].texture == t && gl_sky_cache[i].gl_texture) {
      gl_sky_current = gl_sky_cache[i].gl_texture;
      gl_sky_width = gl_sky_cache[i].width;
      gl_sky_height = gl_sky_cache[i].height;
      return;
    }
  if (!t->frames || !gl_ready()) return;
  const Bitmap* first = t->frames[0].bitmap;
  if (!first || !first->pixels || first->width < 1 || first->height < 1) return;
  int32_t count = t->sides > 1 ? t->sides : 1, cycles = t->cycles > 1 ? t->cycles : 1;
  int32_t fw = first->width, fh = first->height;
  // Computed in 64 bits, as the side count times the width might not fit in 32. Anything wider
  // than 65536 texels is refused.
  int64_t wide = int64_t(count) * fw;
  if (wide > 65536) return;
  TriArray<uint8_t> image;
  if (!host_copy(&image, size_t(wide) * size_t(fh), "a sky")) return;
  for (int32_t side = 0; side < count; ++side) {
    // Sides are a whole run of cycles apart in the table; the first cycle of each is taken.
    const Bitmap* s = t->frames[size_t(side) * cycles].bitmap;
    // The copy below uses the first side's size for all of them, so a side of another size would
    // be read wrongly or past its end.
    if (!s || !s->pixels || s->width != fw || s->height != fh) continue;
    for (int32_t j = 0; j < fh; ++j)
      for (int32_t x = 0; x < fw; ++x)
        image[size_t(j) * wide + size_t(side) * fw + x] = s->pixels[size_t(x) * fh + j];
  }
  int slot;
  // New slots are used up first, then the slots are overwritten in turn. A reused slot keeps its
  // GL name and gets new contents.
  if (gl_sky_filled < GL_SKY_SLOTS) {
    slot = gl_sky_filled++;
  } else {
    slot = gl_sky_next;
    gl_sky_next = (gl_sky_next + 1) % GL_SKY_SLOTS;
  }
  GlSkySlot& s = gl_sky_cache[slot];
  if (!s.gl_texture) gl_gen_textures(1, &s.gl_texture);
  gl_bind_texture(GL_TEXTURE_2D, s.gl_texture);
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  gl_tex_image_2d(GL_TEXTURE_2D, 0, GL_R8UI, GLsizei(wide), fh, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, image.data());
  // The sky goes round the horizon, so it repeats sideways, but its top and bottom rows must not
  // wrap into each other.
  set_nearest_levels(0, GL_REPEAT, GL_CLAMP_TO_EDGE);
  s.texture = t;
  s.width = int32_t(wide);
  s.height = fh;
  gl_sky_current = s.gl_texture;
  gl_sky_width = s.width;
  gl_sky_height = s.height;
}

// Drops every texture and sky, after which all cache indices are invalid. The array itself is kept
// for the next world; palette and ramp are not touched.
void gl_texture_cache_clear() {
  for (int32_t i = 0; i < gl_texture_count; ++i) {
    GlTexture& e = gl_texture_cache[i];
    gl_delete_texture(&e.texture);
    gl_delete_texture(&e.index_pyramid);
    gl_delete_texture(&e.weight_pyramid);
    // The square copy belongs to the entry. The pixels pointer is not freed, as it is either that
    // same copy or the caller's buffer.
    tri_free(e.square);
  }
  gl_texture_count = 0;
  for (GlSkySlot& s : gl_sky_cache) {
    gl_delete_texture(&s.gl_texture);
    s = {};
  }
  gl_sky_filled = gl_sky_next = 0;
  gl_sky_current = 0;
  gl_sky_width = gl_sky_height = 0;
  gl_late_uploads = 0;
  gl_mips_ready = 0;
  ++gl_texture_cache_clears;
}

void gl_texture_pixels_changed(const uint8_t* pixels) {
  if (!pixels) return;
  // Done before the check for a context, so a stale sky cannot be found again later.
  forget_skies();
  if (!gl_ready()) return;
  for (int32_t i = 0; i < gl_texture_count; ++i) {
    GlTexture& e = gl_texture_cache[i];
    // The loop does not stop at the first match, since one buffer can have both a plain entry and
    // a square one.
    if (e.texture && (e.square ? e.square_source == pixels : e.pixels == pixels)) upload_entry(&e);
  }
}

// To be called when a buffer goes away: entries are found by address, so new pixels at the same
// address would otherwise get the old texture.
void gl_texture_pixels_freed(const uint8_t* pixels) {
  if (!pixels) return;
  forget_skies();
  for (int32_t i = 0; i < gl_texture_count; ++i) {
    GlTexture& e = gl_texture_cache[i];
    if (!(e.square ? e.square_source == pixels : e.pixels == pixels)) continue;
    gl_delete_texture(&e.texture);
    gl_delete_texture(&e.index_pyramid);
    gl_delete_texture(&e.weight_pyramid);
    tri_free(e.square);
    // The entry is emptied in place instead of being removed, so the indices of the others stay
    // valid.
    e = {};  // a free entry, reused by the next upload
  }
}

void gl_set_palette(const uint8_t* p) {
  if (!p || (gl_palette_kept && std::memcmp(p, gl_palette, sizeof gl_palette) == 0)) return;
  // Kept before the check for a context, so that a palette set early is there for
  // gl_upload_palette to send once GL runs.
  std::memcpy(gl_palette, p, sizeof gl_palette);
  gl_palette_kept = 1;
  if (!gl_ready()) return;
  if (gl_state.gl_pal_tex) gl_upload_palette();
  // The ramp is worked out from the palette as well as the shades, so it has to follow each
  // change.
  gl_update_ramp();
}

void gl_upload_palette() {
  if (!gl_ready() || !gl_state.gl_pal_tex) return;
  uint8_t rgba[1024];
  gl_palette_to_rgba(gl_palette, rgba);
  // The palette lives on texture unit 2. Unit 0 is made active again afterwards, because the other
  // uploads here bind on whichever unit is active.
  gl_active_texture(GL_TEXTURE2);
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  gl_bind_texture(GL_TEXTURE_2D, gl_state.gl_pal_tex);
  // Replaces the contents only, so the 256 x 1 texture must have been created before.
  gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl_active_texture(GL_TEXTURE0);
}

void gl_update_ramp() {
  if (!gl_ready() || !gl_state.gl_ramp_tex) return;
  uint8_t bytes[96];
  // Without shades there is nothing to derive a ramp from, and the fallback fills it with 0x80,
  // which the shader's doubling turns into 1.0: no tint.
  if (gl_palette_kept && pal_shade_centre && pal_base && pal_base->range_count != 0) {
    int32_t ramp[96];
    gl_ramp_from_shades(pal_shade_centre, gl_palette, ramp);
    // 128 stands for 1.0; the shader doubles it.
    for (int i = 0; i < 96; ++i) {
      // A ramp value of 1024 gives 128, which is 1.0. Both ends are capped because 2048 / 8 = 256
      // and -8 / 8 = -1 would wrap round in a byte; -7 to -1 divide to 0 by themselves.
      int32_t v = ramp[i];
      bytes[i] = v >= 2048 ? 255 : v <= -8 ? 0 : uint8_t(v / 8);
    }
  } else {
    std::memset(bytes, 0x80, sizeof bytes);
  }
  // The bytes are compared, not the inputs, so calls that lead to the same ramp cost no upload.
  if (gl_ramp_uploaded && std::memcmp(bytes, gl_ramp_last, sizeof bytes) == 0) return;
  std::memcpy(gl_ramp_last, bytes, sizeof bytes);
  gl_ramp_uploaded = 1;
  gl_active_texture(GL_TEXTURE1);
  gl_pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  gl_bind_texture(GL_TEXTURE_2D, gl_state.gl_ramp_tex);
  gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, 32, 1, GL_RGB, GL_UNSIGNED_BYTE, bytes);
  gl_active_texture(GL_TEXTURE0);
}
