// The texture cache, sky slots, palette and ramp, read back from the driver.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/mesh.h"
#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_gl/tri_alloc.h"
#include "render_sw/palette.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

class GlTextures : public GlWindowTest {
 protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    if (IsSkipped()) return;
    start();
  }
  static std::vector<uint8_t> level(uint32_t texture, int lv) {
    int w = level_param(texture, lv, GL_TEXTURE_WIDTH), h = level_param(texture, lv, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> out(size_t(w) * h);
    get_tex_image(texture, lv, GL_RED_INTEGER, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  static std::vector<uint8_t> rgba_level(uint32_t texture, int lv, bool integer) {
    int w = level_param(texture, lv, GL_TEXTURE_WIDTH), h = level_param(texture, lv, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    get_tex_image(texture, lv, integer ? GL_RGBA_INTEGER : GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

using Bytes = std::vector<uint8_t>;

TEST_F(GlTextures, MipLevelsTakeThePaletteEntryNearestEachBlocksMeanColour) {
  // The palette (6-bit): 1 red, 2 green, 3 their mean, 4..6 greys, 7 and 8
  // between red and green; every other entry far from them all.
  uint8_t palette[768];
  for (int k = 0; k < 256; ++k) palette[3 * k] = 63, palette[3 * k + 1] = 0, palette[3 * k + 2] = 63;
  const uint8_t named[9][3] = {{0, 0, 0},    {60, 0, 0},   {0, 60, 0},  {30, 30, 0}, {20, 20, 20},
                               {40, 40, 40}, {30, 30, 30}, {40, 20, 0}, {20, 40, 0}};
  std::memcpy(palette, named, sizeof named);
  Palette* base = pal_base;
  pal_base = nullptr;
  gl_set_palette(palette);
  struct Case {
    Bytes pixels;  // rows of w
    int w, h;
    std::vector<Bytes> levels;
  } cases[] = {
      // 5 x 3: the last texel of a row takes the odd column too, and both
      // take all three rows. Level 1: {1 1 1 1 2 2} is (40, 20, 0), 7; the
      // rest all green. Level 2: the mean of (40, 20, 0) and green, 8.
      {{1, 1, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, 5, 3, {{7, 2}, {8}}},
      // Index 0 where more than half a block is: {0 0 0 3} gives 0; {4 0 5 0}
      // the mean of 4 and 5 alone, 6. Level 2: zero over 5/8 of the texture.
      {{0, 0, 4, 0, 0, 3, 5, 0}, 4, 2, {{0, 6}, {0}}},
      // Blocks of one index keep it, though 9 comes first with the same
      // colour (its shades may differ): 200 alone, and 200 beside index 0.
      {{200, 200, 200, 0, 200, 200, 200, 0}, 4, 2, {{200, 200}, {200}}},
  };
  for (const Case& c : cases) {
    int32_t i = gl_texture_for_bitmap(c.pixels.data(), c.w, c.h);
    ASSERT_GE(i, 0);
    uint32_t t = gl_texture_cache[i].texture;
    EXPECT_EQ(level(t, 0), c.pixels);
    for (size_t k = 0; k < c.levels.size(); ++k) EXPECT_EQ(level(t, int(k) + 1), c.levels[k]) << c.w << "x" << c.h;
    EXPECT_EQ(tex_param(t, GL_TEXTURE_MAX_LEVEL), int(c.levels.size()));
    EXPECT_EQ(tex_param(t, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), GL_REPEAT);
  }
  // The world's base palette, when there is one, rules: with red and green
  // swapped, four green texels and two red ones make the 5 x 3 picture's
  // first texel (20, 40, 0), 8.
  Palette swapped{};
  std::memcpy(swapped.rgb, palette, sizeof palette);
  std::swap_ranges(swapped.rgb + 3, swapped.rgb + 6, swapped.rgb + 6);
  pal_base = &swapped;
  Bytes again = cases[0].pixels;
  int32_t other = gl_texture_for_bitmap(again.data(), 5, 3);
  ASSERT_GE(other, 0);
  EXPECT_EQ(level(gl_texture_cache[other].texture, 1), (Bytes{8, 2}));
  pal_base = base;

  // Without a palette each level keeps the texel at even column and row.
  uint8_t pixels[15];
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) pixels[y * 5 + x] = uint8_t(y * 16 + x);
  int32_t kept = gl_palette_kept;
  gl_palette_kept = 0;
  pal_base = nullptr;
  int32_t i = gl_texture_for_bitmap(pixels, 5, 3);
  gl_palette_kept = kept;
  pal_base = base;
  ASSERT_GE(i, 0);
  uint32_t t = gl_texture_cache[i].texture;
  EXPECT_EQ(level(t, 1), (Bytes{0, 2}));  // 2 x 1
  EXPECT_EQ(level(t, 2), (Bytes{0}));     // 1 x 1

  // The same pixels asked for with another size keep the first entry.
  EXPECT_EQ(gl_texture_for_bitmap(pixels, 3, 5), i);
  EXPECT_EQ(gl_texture_cache[i].width, 5);

  // A 1 x 1 bitmap: one level, no pyramids.
  uint8_t one = 9;
  int32_t j = gl_texture_for_bitmap(&one, 1, 1);
  ASSERT_GE(j, 0);
  EXPECT_EQ(tex_param(gl_texture_cache[j].texture, GL_TEXTURE_MAX_LEVEL), 0);
  gl_build_mip_pyramids(&gl_texture_cache[j]);
  EXPECT_EQ(gl_texture_cache[j].built, 1);
  EXPECT_EQ(gl_texture_cache[j].index_pyramid, 0u);

  // Bad requests.
  EXPECT_EQ(gl_texture_for_bitmap(nullptr, 4, 4), -1);
  EXPECT_EQ(gl_texture_for_bitmap(pixels, 0, 4), -1);
}

TEST_F(GlTextures, PyramidsWeighTheIndicesOfEachBlock) {
  struct Case {
    Bytes pixels;
    int w, h;
    Bytes indices, weights;  // the first pyramid level, four slots per texel
  } cases[] = {
      // Two of index 1: half the weight; ties keep the order collected.
      {{1, 1, 2, 3}, 2, 2, {1, 2, 3, 0}, {128, 64, 64, 0}},
      {{5, 6, 7, 8}, 2, 2, {5, 6, 7, 8}, {64, 64, 64, 64}},
      {{4, 4, 4, 4}, 2, 2, {4, 0, 0, 0}, {255, 0, 0, 0}},
      // 3 x 3 into one texel: five indices, the four heaviest kept (3 before
      // 4, collected first) and renormalised: 3/8, 2/8, 2/8, 1/8.
      {{1, 2, 3, 4, 5, 5, 5, 1, 2}, 3, 3, {5, 1, 2, 3}, {96, 64, 64, 32}},
      // 3 x 1: the odd column joins the block beside it.
      {{7, 7, 9}, 3, 1, {7, 9, 0, 0}, {170, 85, 0, 0}},
  };
  for (const Case& c : cases) {
    int32_t i = gl_texture_for_bitmap(c.pixels.data(), c.w, c.h);
    ASSERT_GE(i, 0);
    gl_build_mip_pyramids(&gl_texture_cache[i]);
    const GlTexture& e = gl_texture_cache[i];
    ASSERT_NE(e.index_pyramid, 0u);
    EXPECT_EQ(rgba_level(e.index_pyramid, 0, true), c.indices) << int(c.pixels[0]);
    EXPECT_EQ(rgba_level(e.weight_pyramid, 0, false), c.weights) << int(c.pixels[0]);
  }
  // A 4 x 4 texture: level 1 gathers the pairs of level 0.
  Bytes big = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
  int32_t i = gl_texture_for_bitmap(big.data(), 4, 4);
  gl_build_mip_pyramids(&gl_texture_cache[i]);
  EXPECT_EQ(rgba_level(gl_texture_cache[i].index_pyramid, 1, true), (Bytes{3, 1, 2, 0}));
  EXPECT_EQ(rgba_level(gl_texture_cache[i].weight_pyramid, 1, false), (Bytes{128, 64, 64, 0}));
  EXPECT_EQ(tex_param(gl_texture_cache[i].index_pyramid, GL_TEXTURE_MAX_LEVEL), 1);
}

// A texture of frames over owned bitmaps.
struct FrameSet {
  std::vector<Bitmap> bitmaps;
  std::vector<TextureFrame> frames;
  std::vector<std::vector<uint8_t>> pixels;
  Texture texture = {};
  FrameSet(std::initializer_list<std::pair<int, int>> sizes, int sides, int cycles) {
    bitmaps.resize(sizes.size());
    pixels.resize(sizes.size());
    int k = 0;
    for (auto [w, h] : sizes) {
      pixels[k].resize(size_t(w) * h);
      for (size_t n = 0; n < pixels[k].size(); ++n) pixels[k][n] = uint8_t(n * 7 + k + 1);
      bitmaps[k] = {};
      bitmaps[k].width = w;
      bitmaps[k].height = h;
      bitmaps[k].pixels = pixels[k].data();
      ++k;
    }
    frames.resize(sizes.size());
    for (size_t n = 0; n < frames.size(); ++n) frames[n] = {0, &bitmaps[n], 0, 0};
    texture.sides = sides;
    texture.cycles = cycles;
    texture.frames = frames.data();
  }
};

TEST_F(GlTextures, SurfaceTexturesAreSizedByTheirOwnFrame) {
  int32_t old = opt.v308_names;
  opt.v308_names = 0;
  // The shown frame is smaller than the first: its own size is used.
  FrameSet set({{64, 64}, {32, 16}}, 1, 2);
  uint32_t t = gl_texture_for_surface(&set.texture, set.pixels[1].data(), &set.bitmaps[0]);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(level_param(t, 0, GL_TEXTURE_WIDTH), 16);
  EXPECT_EQ(level_param(t, 0, GL_TEXTURE_HEIGHT), 32);
  EXPECT_EQ(gl_texture_for_surface(&set.texture, nullptr, nullptr), 0u);

  // -V308: a 64 x 32 bitmap becomes a 64 x 64 texture of its 2048 bytes twice.
  opt.v308_names = 1;
  FrameSet wide({{64, 32}}, 1, 1);
  uint32_t s = gl_texture_for_surface(&wide.texture, wide.pixels[0].data(), &wide.bitmaps[0]);
  ASSERT_NE(s, 0u);
  Bytes square = level(s, 0);
  ASSERT_EQ(square.size(), 4096u);
  EXPECT_EQ(Bytes(square.begin(), square.begin() + 2048), wide.pixels[0]);
  EXPECT_EQ(Bytes(square.begin() + 2048, square.end()), wide.pixels[0]);
  EXPECT_EQ(gl_texture_for_surface(&wide.texture, wide.pixels[0].data(), &wide.bitmaps[0]), s) << "found again";

  // A frame without size gives a square of zeros rather than a division by 0.
  FrameSet empty({{128, 64}}, 1, 1);
  empty.bitmaps[0].height = 0;
  Bitmap shown = empty.bitmaps[0];
  shown.height = 64;
  uint32_t z = gl_texture_for_surface(&empty.texture, empty.pixels[0].data(), &shown);
  ASSERT_NE(z, 0u);
  EXPECT_EQ(level(z, 0), Bytes(128 * 128, 0));
  opt.v308_names = old;
}

TEST_F(GlTextures, SkiesAreComposedIntoEightSlots) {
  // Two sides of 4 x 2: texture row j is bitmap row j from the bottom.
  FrameSet sky({{4, 2}, {4, 2}}, 2, 1);
  gl_sky_texture(&sky.texture);
  ASSERT_NE(gl_sky_current, 0u);
  EXPECT_EQ(gl_sky_width, 8);
  EXPECT_EQ(gl_sky_height, 2);
  Bytes image = level(gl_sky_current, 0);
  const auto& a = sky.pixels[0];
  const auto& b = sky.pixels[1];
  // Column-major, bottom-up bitmaps: pixel (x, row j from the bottom) at x * 2 + j.
  EXPECT_EQ(image, (Bytes{a[0], a[2], a[4], a[6], b[0], b[2], b[4], b[6],  //
                          a[1], a[3], a[5], a[7], b[1], b[3], b[5], b[7]}));
  EXPECT_EQ(tex_param(gl_sky_current, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

  std::vector<std::unique_ptr<FrameSet>> more;
  for (int n = 0; n < 9; ++n) {
    more.push_back(std::make_unique<FrameSet>(std::initializer_list<std::pair<int, int>>{{2, 2}}, 1, 1));
    gl_sky_texture(&more.back()->texture);
  }
  // The first sky and seven more fill the slots; the ninth takes slot 0, the tenth slot 1.
  EXPECT_EQ(gl_sky_filled, 8);
  EXPECT_EQ(gl_sky_cache[0].texture, &more[7]->texture);
  EXPECT_EQ(gl_sky_cache[1].texture, &more[8]->texture);
  EXPECT_EQ(gl_sky_cache[2].texture, &more[1]->texture);
  uint32_t slot2 = gl_sky_cache[2].gl_texture;
  gl_sky_texture(&more[1]->texture);
  EXPECT_EQ(gl_sky_current, slot2) << "a cached sky is only made current";

  gl_texture_cache_clear();
  EXPECT_EQ(gl_sky_filled, 0);
  EXPECT_EQ(gl_sky_current, 0u);
}

TEST_F(GlTextures, RewrittenPixelsUploadAgainAndFreedOnesAreForgotten) {
  Bytes pixels(16 * 8, 3);
  int32_t i = gl_texture_for_bitmap(pixels.data(), 16, 8);
  ASSERT_GE(i, 0);
  gl_build_mip_pyramids(&gl_texture_cache[i]);
  std::fill(pixels.begin(), pixels.end(), 5);  // a capture writing in place
  EXPECT_EQ(level(gl_texture_cache[i].texture, 0)[0], 3) << "the cache knows pixels by address";
  // The capture reaches the cache through the renderer's table the engine installs.
  PlatRenderer saved = plat_gl_renderer();
  plat_set_gl_renderer(gl_renderer());
  plat_gl_pixels_changed(pixels.data());
  EXPECT_EQ(level(gl_texture_cache[i].texture, 0), pixels);
  EXPECT_EQ(level(gl_texture_cache[i].texture, 2)[0], 5);
  EXPECT_EQ(rgba_level(gl_texture_cache[i].index_pyramid, 0, true)[0], 5);

  // A -V308 square copy is refilled from its source.
  int32_t old = opt.v308_names;
  opt.v308_names = 1;
  FrameSet wide({{64, 32}}, 1, 1);
  uint32_t s = gl_texture_for_surface(&wide.texture, wide.pixels[0].data(), &wide.bitmaps[0]);
  wide.pixels[0][0] = 250;
  gl_texture_pixels_changed(wide.pixels[0].data());
  Bytes square = level(s, 0);
  EXPECT_EQ(square[0], 250);
  EXPECT_EQ(square[2048], 250);
  opt.v308_names = old;

  // Freed and allocated again at the same address with another picture.
  plat_gl_pixels_freed(pixels.data());
  plat_set_gl_renderer(saved);
  std::fill(pixels.begin(), pixels.end(), 9);
  int32_t again = gl_texture_for_bitmap(pixels.data(), 16, 8);
  ASSERT_GE(again, 0);
  EXPECT_EQ(level(gl_texture_cache[again].texture, 0)[0], 9);
  EXPECT_EQ(again, i) << "the forgotten entry is reused";
}

TEST_F(GlTextures, LateUploadsNameTheirBitmap) {
  Bytes pixels(4, 1), other(4, 2);
  Bitmap named = {};
  named.name = "STONE";
  named.pixels = pixels.data();
  Bitmap* old_list = world_bmaps;
  world_bmaps = &named;
  gl_late_uploads = 1;
  testing::internal::CaptureStderr();
  gl_texture_for_bitmap(pixels.data(), 2, 2);
  gl_texture_for_bitmap(other.data(), 2, 2);
  named.name = nullptr;
  named.pixels = other.data() + 1;
  Bytes third(4, 3);
  named.pixels = third.data();
  gl_texture_for_bitmap(third.data(), 2, 2);
  std::string out = testing::internal::GetCapturedStderr();
  world_bmaps = old_list;
  EXPECT_EQ(out,
            "dravo: late texture upload 2x2 -- STONE\n"
            "dravo: late texture upload 2x2 -- not a listed bitmap\n"
            "dravo: late texture upload 2x2 -- (unnamed bitmap)\n");
  gl_texture_cache_clear();
  EXPECT_EQ(gl_late_uploads, 0);
}

TEST_F(GlTextures, OutOfMemoryTheSmallerSizesAreLeftOutAndSaidOnce) {
  Bytes a(16, 1), b(16, 2), c(16, 3);
  ASSERT_GE(gl_texture_for_bitmap(a.data(), 4, 4), 0);
  gl_texture_cache_clear();  // the cache keeps its room
  testing::internal::CaptureStderr();
  tri_alloc_refuse_after(0);
  int32_t made[3] = {gl_texture_for_bitmap(a.data(), 4, 4), gl_texture_for_bitmap(b.data(), 4, 4),
                     gl_texture_for_bitmap(c.data(), 4, 4)};
  tri_alloc_refuse_after(-1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "dravo: out of memory for the smaller sizes of a texture; it is left out and the frame goes on\n");
  for (int k = 0; k < 3; ++k) {
    ASSERT_GE(made[k], 0) << "the texture is made all the same";
    EXPECT_EQ(level(gl_texture_cache[made[k]].texture, 0), Bytes(16, uint8_t(1 + k)));
    EXPECT_EQ(tex_param(gl_texture_cache[made[k]].texture, GL_TEXTURE_MAX_LEVEL), 0);
  }
  gl_texture_cache_clear();
}

TEST_F(GlTextures, PaletteAndRamp) {
  uint8_t rgba[1024];
  uint8_t six[768] = {};
  six[3] = 63, six[4] = 32, six[5] = 1;
  gl_palette_to_rgba(six, rgba);
  EXPECT_EQ(rgba[4], 255);
  EXPECT_EQ(rgba[5], 130);
  EXPECT_EQ(rgba[6], 4);
  EXPECT_EQ(rgba[7], 255);
  EXPECT_EQ(rgba[3], 0) << "index 0 is transparent";

  // Handing over a palette uploads it; the same one again uploads nothing.
  gl_set_palette(six);
  Bytes pal = rgba_level(gl_state.gl_pal_tex, 0, false);
  EXPECT_EQ(Bytes(pal.begin() + 4, pal.begin() + 8), (Bytes{255, 130, 4, 255}));
  const uint8_t marker[4] = {1, 2, 3, 4};
  reinterpret_cast<void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
      SDL_GL_GetProcAddress("glTexSubImage2D"))(GL_TEXTURE_2D, 0, 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, marker);
  gl_set_palette(six);
  EXPECT_EQ(rgba_level(gl_state.gl_pal_tex, 0, false)[4], 1) << "not uploaded again";

  // No colour ranges: a flat ramp.
  EXPECT_EQ(rgba_level(gl_state.gl_ramp_tex, 0, false)[0], 0x80);

  // Shade tables worked out by hand: colours 1..255 are (32, 32, 32) except
  // 9 (16, 16, 16) and 10 (63, 63, 63); table 20 maps all to 9 (half), table
  // 3 to 0 (black), table 31 to 10; the rest are identities.
  uint8_t palette[768];
  for (int k = 0; k < 256; ++k) std::memset(palette + k * 3, k == 0 ? 0 : 32, 3);
  std::memset(palette + 27, 16, 3);
  std::memset(palette + 30, 63, 3);
  ASSERT_EQ(pal_shade_area_alloc(), 1);
  for (int e = 0; e < 32; ++e) {
    uint8_t* table = pal_shade_centre + (e - 16) * 256;
    for (int k = 0; k < 256; ++k) table[k] = e == 20 ? 9 : e == 3 ? 0 : e == 31 ? 10 : uint8_t(k);
  }
  Palette base = {};
  base.range_count = 1;
  Palette* old_base = pal_base;
  pal_base = &base;
  gl_set_palette(palette);
  Bytes ramp = rgba_level(gl_state.gl_ramp_tex, 0, false);
  pal_base = old_base;
  pal_shade_area_free();
  ASSERT_EQ(ramp.size(), 128u);
  // Each entry: sum of the mapped colours / sum of the colours (1..255) x 1024,
  // then / 8; the colours sum to 253 x 32 + 16 + 63 = 8175.
  EXPECT_EQ(ramp[20 * 4], 63);        // 255 x 16 x 1024 / 8175 = 511
  EXPECT_EQ(ramp[3 * 4 + 1], 0);
  EXPECT_EQ(ramp[31 * 4 + 2], 251);   // 255 x 63 x 1024 / 8175 = 2012
  EXPECT_EQ(ramp[16 * 4], 128);
}

}  // namespace
