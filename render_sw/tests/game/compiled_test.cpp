// The byte programs of compiled bitmaps and their replay into the plane.
#include <gtest/gtest.h>

#include <vector>

#include "render_sw/tests/game/screen2d_fixture.h"
#include "script/base/records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Column-major, bottom-up pixels from rows given top-down.
Bytes columns(const std::vector<Bytes>& rows) {
  size_t h = rows.size(), w = rows[0].size();
  Bytes out(w * h);
  for (size_t x = 0; x < w; ++x)
    for (size_t y = 0; y < h; ++y) out[x * h + (h - 1 - y)] = rows[y][x];
  return out;
}

Bytes program(int w, int h, const Bytes& pixels, int stride) {
  CompiledBitmap* p = img_compile_bitmap_stride(w, h, pixels.data(), stride);
  EXPECT_NE(p, nullptr);
  if (!p) return {};
  Bytes out(img_program_bytes(p), img_program_bytes(p) + p->size);
  mem_free(p);
  return out;
}

}  // namespace

TEST(CompiledBitmap, ProgramsListOnlyTheOpaqueStores) {
  struct Case {
    const char* what;
    std::vector<Bytes> rows;
    int stride;
    Bytes expected;
  };
  const Case cases[] = {
      {"1 x 1 of index 5", {{5}}, 320, {0xC6, 0x87, 0, 0, 0, 0, 5, 0x83, 0xD7, 4, 0xC3}},
      {"7, 0, 9, 9: a byte and a word store",
       {{7, 0, 9, 9}},
       320,
       {0xC6, 0x87, 0, 0, 0, 0, 7, 0x66, 0xC7, 0x87, 2, 0, 0, 0, 9, 9, 0x83, 0xD7, 4, 0xC3}},
      {"four opaque pixels: one doubleword", {{1, 2, 3, 4}}, 320,
       {0xC7, 0x87, 0, 0, 0, 0, 1, 2, 3, 4, 0x83, 0xD7, 4, 0xC3}},
      {"three then a hole: a byte and a word",
       {{1, 2, 3, 0}},
       320,
       {0xC6, 0x87, 0, 0, 0, 0, 1, 0x66, 0xC7, 0x87, 1, 0, 0, 0, 2, 3, 0x83, 0xD7, 4, 0xC3}},
      {"width 5: the second strip stores only its first column",
       {{0, 0, 0, 0, 6}},
       320,
       {0x83, 0xD7, 4, 0xC6, 0x87, 0, 0, 0, 0, 6, 0x83, 0xD7, 4, 0xC3}},
      {"row 2 on a 320-wide screen stores at 640 to 643",
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}},
       320,
       {0xC7, 0x87, 0x80, 0x02, 0, 0, 1, 1, 1, 1, 0x83, 0xD7, 4, 0xC3}},
      {"all transparent: advances only", {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, 320,
       {0x83, 0xD7, 4, 0x83, 0xD7, 4, 0xC3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes pixels = columns(c.rows);
    EXPECT_EQ(program(int(c.rows[0].size()), int(c.rows.size()), pixels, c.stride), c.expected);
  }
  EXPECT_EQ(program(0, 3, {}, 320), (Bytes{0xC3})) << "width 0 compiles to the end byte alone";
}

TEST_F(Screen2D, ReplayDrawsOpaquePixelsAndStopsAtABadByte) {
  Bytes pixels = columns({{7, 0, 9, 9, 3}, {0, 4, 0, 0, 0}});
  CompiledBitmap* p = img_compile_bitmap(5, 2, pixels.data());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->stride, 320);
  scr_draw_compiled_bitmap(10, 20, p);
  const uint8_t expected[2][6] = {{7, kSentinel, 9, 9, 3, kSentinel}, {kSentinel, 4, kSentinel, kSentinel, kSentinel, kSentinel}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(10 + x, 20 + y), expected[y][x]) << x << "," << y;
  EXPECT_EQ(count_not(kSentinel), 5);

  // A byte that is no instruction ends the replay: the stores after it are lost.
  fill(kSentinel);
  img_program_bytes(p)[7] = 0x90;
  scr_draw_compiled_bitmap(0, 0, p);
  EXPECT_EQ(at(0, 0), 7);
  EXPECT_EQ(count_not(kSentinel), 1);
  mem_free(p);
}

TEST_F(Screen2D, OverlayImagesFollowAChangeOfPitch) {
  // Compiled for 320, then the plane becomes 640 wide: the kept pixels give a
  // new program, so row 1 lands one row down and not half a row.
  OverlayImage* image = ovly(bitmap(2, 2, [](int x, int y) { return 1 + x + 2 * y; }));
  ASSERT_EQ(image->image->stride, 320);
  open_plane(640, 480);
  CompiledBitmap* p = img_ovly_program(image);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->stride, 640);
  scr_draw_compiled_bitmap(5, 5, p);
  EXPECT_EQ(at(5, 5), 1);
  EXPECT_EQ(at(6, 5), 2);
  EXPECT_EQ(at(5, 6), 3);
  EXPECT_EQ(at(6, 6), 4);
  EXPECT_EQ(count_not(kSentinel), 4);

  // A font follows the pitch the same way; a program of another pitch draws nothing.
  FontDef* f = font(3, 3, 4);
  open_plane(320, 200);
  CompiledBitmap* stale = f->glyphs[2];
  scr_draw_compiled_bitmap(0, 0, stale);
  EXPECT_EQ(count_not(kSentinel), 0);
  ASSERT_TRUE(scr_font_ready(f));
  EXPECT_EQ(f->glyphs[2]->stride, 320);
  scr_draw_compiled_bitmap(0, 0, f->glyphs[2]);
  EXPECT_EQ(count_not(kSentinel), 8);
}

TEST(CompiledBitmap, FontsOfOnePixelWideCellsFitTheirCodeArea) {
  // A 1-pixel-wide cell gives more program than 8 bytes per pixel.
  FontDef f{};
  std::vector<uint8_t> source(64 * 2, 3);
  f.cell_w = 1, f.cell_h = 2;
  f.image_w = 64, f.image_h = 2;
  f.glyph_count = 64, f.cells_per_row = 64;
  f.source = source.data();
  ASSERT_EQ(scr_font_build_glyphs(&f), 1);
  for (int k = 0; k < 64; ++k) ASSERT_NE(f.glyphs[k], nullptr) << k;
  EXPECT_EQ(f.glyphs[63]->size, 7 + 7 + 3 + 1);
  mem_free(f.code);
}
