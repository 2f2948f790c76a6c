// A 320 x 200 plane under SDL's offscreen driver with the predefined skills,
// and small hand-made fonts, bitmaps and overlays for the 2D screen tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_video.h"
#include "render_sw/compiled.h"
#include "render_sw/image.h"
#include "render_sw/panel.h"
#include "render_sw/screen.h"
#include "render_sw/tests/golden.h"
#include "render_sw/text.h"
#include "script/base/hooks.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/blocks.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/sim/release.h"

// Sets up a sentinel-filled plane for the 2D screen tests, together with builders for the fonts,
// bitmaps, overlays and strings they draw. Set-up starts the video, releases the world, registers
// the skills and only then opens the plane. The builders hand out raw pointers whose storage stays
// with the fixture's vectors, so a test must not free them or use them after its end. A test draws
// and then reads the plane back through single pixels, a count of changed bytes or a golden
// picture. A pixel drawn in the sentinel's own colour, 0xEE, would pass for untouched.
constexpr uint8_t kSentinel = 0xEE;

class Screen2D : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    ASSERT_EQ(plat_video_init(), 1);
    qsc_init_char_classes();
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    sched_set_hooks(sched_hook_table());  // clicks run their actions, as in the engine
    open_plane(320, 200);
  }
  // Frees the blocks made with mem_alloc by hand, members before the struct that holds their
  // pointers. The other records go with their smart pointers when the fixture is destroyed, which
  // is after this.
  void TearDown() override {
    for (FontDef* f : fonts_) {
      mem_free(f->code);
      mem_free(f->source);
      mem_free(f);
    }
    for (OverlayImage* o : ovlys_) {
      mem_free(o->image);
      mem_free(o->pixels);
      mem_free(o);
    }
    release();
  }
  // Runs both before and after a test, so neither load mode nor error count carries over to the
  // next one. The engine's share of the world is masked out of the release.
  static void release() {
    mem_fail_after(-1);
    world_load_mode = 0;
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    msg_error_count = 0;
  }
  // Makes the view cover the whole plane, in fixed point. A failed ASSERT leaves only this
  // function, but as a fatal failure in SetUp it still keeps the test body from running.
  void open_plane(int w, int h) {
    ASSERT_EQ(plat_set_resolution(w, h), 0);
    *input_skill_screen_x = 0;
    *input_skill_screen_y = 0;
    *input_skill_screen_width = w * FIXED_ONE;
    *input_skill_screen_hgt = h * FIXED_ONE;
    fill(kSentinel);
  }
  static void fill(uint8_t v) {
    std::memset(plat_plane_pixels(), v, size_t(plat_plane_pitch()) * plat_plane_height());
  }

 public:
  static uint8_t at(int x, int y) { return plat_plane_pixels()[y * plat_plane_pitch() + x]; }

 protected:
  // Walks pitch times height, the same range fill() writes, so bytes between the width and the
  // pitch count too if a draw touches them.
  static int count_not(uint8_t v) {
    int n = 0;
    size_t size = size_t(plat_plane_pitch()) * plat_plane_height();
    for (size_t i = 0; i < size; ++i) n += plat_plane_pixels()[i] != v;
    return n;
  }
  static std::vector<uint8_t> plane() {
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + plat_plane_pitch() * plat_plane_height());
  }

  // A font of count glyphs in one row of w x h cells: glyph k is a solid block
  // of colour k, except that its bottom-right pixel is transparent.
  // per_row cells a row of the source image (all on one row by default).
  FontDef* font(int w, int h, int count = 128, int per_row = 0) {
    if (per_row <= 0) per_row = count;
    // Rounds up so that a partly filled last row gets its space: 11 glyphs at 4 a row give (11 +
    // 3) / 4 = 3 rows.
    int rows = (count + per_row - 1) / per_row;
    auto* f = static_cast<FontDef*>(mem_alloc(sizeof(FontDef)));
    // Listed before the glyphs are built, so TearDown frees the font even when the build fails.
    fonts_.push_back(f);
    f->cell_w = w, f->cell_h = h;
    f->image_w = uint32_t(w * per_row), f->image_h = uint32_t(h * rows);
    f->glyph_count = count;
    f->cells_per_row = per_row;
    f->digit_font = count == 3 || count == 11;
    f->source = static_cast<uint8_t*>(mem_alloc(size_t(w) * per_row * h * rows));
    for (int k = 0; k < count; ++k)
      for (int cx = 0; cx < w; ++cx)
        for (int cy = 0; cy < h; ++cy) {
          bool hole = cx == w - 1 && cy == h - 1;
          // Digit fonts, those with 3 or 11 glyphs, start at colour 100. Otherwise their glyph 0
          // would be painted in 0, the transparent index.
          uint8_t v = f->digit_font ? uint8_t(100 + k) : uint8_t(k);
          // The source is stored column by column, bottom row first. In a single row of 4 x 4
          // cells, the top left pixel of glyph 65 has sx = 260 and sy = 3, so it lands at 260 * 4
          // + 3 = 1043.
          size_t sx = size_t(k % per_row * w + cx), sy = f->image_h - 1 - size_t(k / per_row * h + cy);
          f->source[sx * f->image_h + sy] = hole ? 0 : v;
        }
    EXPECT_EQ(scr_font_build_glyphs(f), 1);
    return f;
  }
  // A w x h bitmap whose pixel (x, y from the top) is fn(x, y).
  template <typename Fn>
  Bitmap* bitmap(int w, int h, Fn fn) {
    bitmaps_.push_back(std::make_unique<Bitmap>());
    // The pixels sit in the inner vector's own heap block, so b->pixels stays valid when pixels_
    // grows and moves its elements.
    pixels_.emplace_back(size_t(w) * h);
    Bitmap* b = bitmaps_.back().get();
    b->width = w, b->height = h;
    b->pixels = pixels_.back().data();
    // Flips y into the bottom-up columns: in a picture 64 high, pixel (0, 9) is stored at index
    // 54. Values from fn are cut to their low byte.
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) b->pixels[size_t(x) * h + (h - 1 - y)] = uint8_t(fn(x, y));
    return b;
  }
  Bitmap* solid(int w, int h, uint8_t v) {
    return bitmap(w, h, [v](int, int) { return v; });
  }
  // Copies the pixels into a block of its own, which TearDown frees, so the overlay image doesn't
  // depend on the bitmap afterwards.
  OverlayImage* ovly(Bitmap* b) {
    auto* o = static_cast<OverlayImage*>(mem_alloc(sizeof(OverlayImage)));
    ovlys_.push_back(o);
    o->width = b->width, o->height = b->height;
    o->pixels = static_cast<uint8_t*>(mem_alloc(size_t(b->width) * b->height));
    std::memcpy(o->pixels, b->pixels, size_t(b->width) * b->height);
    o->image = img_compile_bitmap(o->width, o->height, o->pixels);
    return o;
  }
  // An overlay record (not in the object list) showing the images in turn.
  Overlay* overlay(std::vector<OverlayImage*> images, int sides = 1) {
    overlays_.push_back(std::make_unique<Overlay>());
    frames_.emplace_back(images.size());
    Overlay* o = overlays_.back().get();
    // Comes before the assignments below, which have to stand over its defaults.
    obj_overlay_init(o);
    o->obj.type = SCREEN_OVERLAY;
    o->sides = sides * FIXED_ONE;
    // The images are shared out among the sides: 3 images with 3 sides give 1 cycle, with 1 side 3
    // cycles. The list must not be empty, since images[0] sets the size.
    o->cycles = int32_t(images.size() / sides) * FIXED_ONE;
    o->frames = frames_.back().data();
    for (size_t i = 0; i < images.size(); ++i) o->frames[i] = {1, images[i]};
    o->image_w = images[0]->width, o->image_h = images[0]->height;
    o->size_w = images[0]->width * FIXED_ONE, o->size_h = images[0]->height * FIXED_ONE;
    return o;
  }
  StringDef* string(const char* text) {
    strings_.push_back(std::make_unique<StringDef>());
    // The text with its two spare bytes, in a block that never moves.
    size_t n = std::strlen(text);
    // For "A" n is 1 and the block has 3 bytes: the letter, its terminator and one more zero, as
    // make_unique clears the array. The capacity below counts all 3.
    texts_.push_back(std::make_unique<char[]>(n + 2));
    std::memcpy(texts_.back().get(), text, n + 1);
    StringDef* s = strings_.back().get();
    s->text = texts_.back().get();
    s->capacity = int32_t(std::strlen(text) + 2);
    s->line_count = scr_text_line_count(text);
    s->cursor = -1;
    return s;
  }

  // Compares the plane with its golden picture, or writes it (golden.h).
  static void expect_golden(const std::string& name) {
    int w = plat_plane_width(), h = plat_plane_height();
    std::string path = std::string(VELMOR_SOURCE_DIR) + "/render_sw/tests/golden/" + name + ".pgm";
    std::ostringstream out;
    out << "P5\n" << w << " " << h << "\n255\n";
    // Writes the width of each row, not the pitch, so padding doesn't get into the picture. The
    // bytes are the plane's palette indices, stored as grey levels.
    for (int y = 0; y < h; ++y) out.write(reinterpret_cast<const char*>(plat_plane_pixels() + y * plat_plane_pitch()), w);
    std::string bytes = out.str();
    // When regenerating, the picture is written and nothing is compared.
    if (golden_regenerate()) {
      std::ofstream(path, std::ios::binary) << bytes;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << path;
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing to a bool keeps the picture's bytes, 64,000 at 320 x 200, out of the failure
    // message.
    EXPECT_TRUE(expected == bytes) << name << ": the plane differs from its golden picture";
  }

  // These first two lists hold mem_alloc blocks, so a builder that adds to them relies on TearDown
  // to free what it allocated.
  std::vector<FontDef*> fonts_;
  std::vector<OverlayImage*> ovlys_;
  std::vector<std::unique_ptr<Bitmap>> bitmaps_;
  std::vector<std::vector<uint8_t>> pixels_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  std::vector<std::vector<OverlayFrame>> frames_;
  std::vector<std::unique_ptr<StringDef>> strings_;
  std::vector<std::unique_ptr<char[]>> texts_;
};
