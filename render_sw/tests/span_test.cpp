// Column and span drawers on a small plane of pitch 320.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"

namespace {

constexpr int kPitch = 320;

class Drawers : public ::testing::Test {
 protected:
  void SetUp() override {
    plane.assign(kPitch * 16, 0xEE);
    for (int i = 0; i < 16; ++i) texels[i] = static_cast<uint8_t>(i + 1);
    // Two shade tables on 256-byte boundaries: level 5 maps t to 50 + t, level 6 to 60 + t.
    uintptr_t base = (reinterpret_cast<uintptr_t>(shades) + 255) & ~uintptr_t{255};
    table = reinterpret_cast<uint8_t*>(base);
    for (int t = 0; t < 256; ++t) table[t] = static_cast<uint8_t>(50 + t), table[256 + t] = static_cast<uint8_t>(60 + t);
    sw_tex_mask = 15;
    sw_col_mask = 1023;
    sw_draw_top = plane.data();
    span_set_dither(1);
    sw_half_res = 0;  // a view set up before may have left half resolution in force
    ASSERT_EQ(span_select_column_table(kPitch), 1);
  }
  void TearDown() override {
    sw_draw_top = nullptr;
    sw_flat_wrap = 0;
    sw_flat_size = 0;
    sw_light = 0;
  }
  uint8_t& at(int x, int y) { return plane[y * kPitch + x]; }
  void run(int slot, int count, int x, int bottom, const uint8_t* tex = nullptr) {
    sw_draw_col = x;
    sw_draw_row = bottom;
    span_column_table.slot[slot](count, 1 << 16, table, 0, tex ? tex : texels, &at(x, bottom));
  }
  std::vector<uint8_t> plane;
  uint8_t texels[16];
  uint8_t shades[1024];
  uint8_t* table = nullptr;
};

TEST_F(Drawers, ColumnRunsWriteExactlyTheirPixelsUpward) {
  for (int count : {1, 2, 3, 5}) {
    plane.assign(kPitch * 16, 0xEE);
    run(SLOT_OPAQUE, count, 7, 12);
    for (int y = 0; y < 16; ++y)
      EXPECT_EQ(at(7, y), y <= 12 && y > 12 - count ? 12 - y + 1 : 0xEE) << count << " row " << y;
  }
  // Nothing above the top pixel.
  plane.assign(kPitch * 16, 0xEE);
  sw_draw_top = &at(7, 10);
  run(SLOT_OPAQUE, 5, 7, 12);
  EXPECT_EQ(at(7, 10), 3);
  EXPECT_EQ(at(7, 9), 0xEE);
}

TEST_F(Drawers, TexelZeroIsKeptByTransparentAndWrittenByOpaque) {
  uint8_t holes[16] = {0, 9, 0, 9};
  run(SLOT_TRANSPARENT, 4, 2, 8, holes);
  EXPECT_EQ(at(2, 8), 0xEE);
  EXPECT_EQ(at(2, 7), 9);
  run(SLOT_OPAQUE, 4, 3, 8, holes);
  EXPECT_EQ(at(3, 8), 0);
  run(SLOT_TRANSPARENT_SHADED, 4, 4, 8, holes);
  EXPECT_EQ(at(4, 7), 59) << "9 through level 5";
}

TEST_F(Drawers, DitherAlternatesTablesRowByRow) {
  sw_light = 5 * 1024 + 512;  // level 5.5
  run(SLOT_OPAQUE_SHADED, 4, 1, 10);  // 1 XOR 10 is odd: level 5 first
  EXPECT_EQ(at(1, 10), 51);
  EXPECT_EQ(at(1, 9), 62);
  EXPECT_EQ(at(1, 8), 53);
  run(SLOT_OPAQUE_SHADED, 2, 2, 10);  // even: level 6 first
  EXPECT_EQ(at(2, 10), 61);
  sw_light = 5 * 1024;
  run(SLOT_OPAQUE_SHADED, 2, 5, 10);
  EXPECT_EQ(at(5, 10), 51);
  EXPECT_EQ(at(5, 9), 52) << "no dithering without the half level";
}

TEST_F(Drawers, ScreenDoorParity) {
  run(SLOT_SCREEN_DOOR, 4, 0, 10);  // positions 0..3 from the bottom, column 0
  EXPECT_EQ(at(0, 10), 0xEE);
  EXPECT_EQ(at(0, 9), 2);
  EXPECT_EQ(at(0, 8), 0xEE);
  EXPECT_EQ(at(0, 7), 4);
  run(SLOT_SCREEN_DOOR, 4, 1, 10);
  EXPECT_EQ(at(1, 10), 1);
  EXPECT_EQ(at(1, 9), 0xEE);
}

TEST_F(Drawers, OverlayKeepsThePixelPastTheShadeArea) {
  ASSERT_EQ(pal_shade_area_alloc(), 1);
  pal_shade_centre[1 * 256 + 0xEE] = 77;
  uint8_t tex[16] = {1, 200, 255, 1};
  run(SLOT_OVERLAY, 3, 6, 10, tex);
  EXPECT_EQ(at(6, 10), 77);
  EXPECT_EQ(at(6, 9), 0xEE) << "index beyond the area's end";
  EXPECT_EQ(at(6, 8), 0xEE);
  pal_shade_area_free();
}

// A light map of 4 columns of 2 texels (column by column): v picks the
// column, u the texel in it, both wrapping round the map; each texel is the
// level whose table shades the pixel. Sides that are no power of two draw nothing.
TEST_F(Drawers, SizedOverlayShadesThroughTheLevelOfEachTexel) {
  ASSERT_EQ(pal_shade_area_alloc(), 1);
  for (int level = 0; level < 8; ++level) pal_shade_centre[level * 256 + 0xEE] = static_cast<uint8_t>(100 + level);
  const uint8_t map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  sw_span_u_step = 1 << 16;
  sw_span_v_step = 1 << 16;
  // Along the span: column 3 row 1, then columns 0, 1, 2 and 3 again with rows 0, 1, 0, 1.
  span_flat_overlay_sized(1 << 16, 3 << 16, &at(0, 2), &at(5, 2), map, 4, 2);
  const int levels[] = {7, 0, 3, 4, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at(i, 2), 100 + levels[i]) << "pixel " << i;
  EXPECT_EQ(at(5, 2), 0xEE);
  span_flat_overlay_sized(0, 0, &at(0, 3), &at(3, 3), map, 3, 2);
  EXPECT_EQ(at(0, 3), 0xEE) << "3 columns";
  pal_shade_area_free();
}

TEST_F(Drawers, OnlyThreePitchesHaveColumnDrawers) {
  ColumnDrawerTable before = span_column_table;
  EXPECT_EQ(span_select_column_table(1024), 0);
  EXPECT_EQ(std::memcmp(&before, &span_column_table, sizeof before), 0) << "left untouched";
  for (int pitch : {640, 800}) EXPECT_EQ(span_select_column_table(pitch), 1);
}

TEST_F(Drawers, FlatSpans) {
  std::vector<uint8_t> tex(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) tex[i] = static_cast<uint8_t>(i * 7 + 1);
  SpanDrawerPair pair = span_flat_select(64);
  sw_span_u_step = 1 << 16;
  sw_span_v_step = 0;
  pair.plain((62 << 16), (3 << 16), table, &at(0, 0), &at(4, 0), tex.data());
  EXPECT_EQ(at(0, 0), tex[3 * 64 + 62]);
  EXPECT_EQ(at(2, 0), tex[3 * 64 + 0]) << "u wraps at the size";
  EXPECT_EQ(at(4, 0), 0xEE);
  // A frame smaller than the size squared wraps inside its own texels.
  sw_flat_wrap = 100;
  pair.plain(0, (5 << 16), table, &at(0, 1), &at(1, 1), tex.data());
  EXPECT_EQ(at(0, 1), tex[(5 * 64) % 100]);
  sw_flat_wrap = 0;
  // A texture without a side draws nothing.
  SpanDrawerPair none = span_flat_select(0);
  EXPECT_EQ(none.plain, span_flat_none);
  none.lit(0, 0, table, &at(0, 2), &at(8, 2), tex.data());
  EXPECT_EQ(at(0, 2), 0xEE);
  // The lit chooser dithers along the row at a half level.
  sw_light = 5 * 1024 + 512;
  sw_draw_col = 0;
  sw_draw_row = 3;
  pair.lit(0, 0, table, &at(0, 3), &at(2, 3), tex.data());
  EXPECT_EQ(at(0, 3), 50 + tex[0]);
  EXPECT_EQ(at(1, 3), static_cast<uint8_t>(60 + tex[1]));
}

// Every side, with a drawer of its own or the general one, shows the texel
// the exact sum of the start and its steps falls on, wrapped round at the
// side: from below zero, and with steps longer than the side.
TEST_F(Drawers, FlatsOfEverySideWrapAtTheirSide) {
  struct Case {
    int32_t u0, v0, du, dv;
  };
  const Case cases[] = {
      {-(3 << 16) - 5, 7 << 16, 1 << 16, 0},       // across zero along a row
      {5 << 15, -(1 << 16), 37 << 14, -(9 << 13)},  // both ways at once
      {0, 0, (101 << 16) + 300, (33 << 16) + 7},    // steps past a whole side
  };
  auto floor_mod = [](int64_t x, int64_t n) { return ((x % n) + n) % n; };
  for (int32_t side : {16, 32, 64, 96, 100}) {
    std::vector<uint8_t> tex(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = static_cast<uint8_t>(i * 7 % 251 + 1);
    sw_flat_size = side;
    SpanDrawerPair pair = span_flat_select(side);
    EXPECT_EQ(span_flat_size_fast(side), side != 96 && side != 100) << side;
    for (const Case& c : cases) {
      for (int lit = 0; lit < 2; ++lit) {
        plane.assign(kPitch * 16, 0xEE);
        sw_span_u_step = c.du;
        sw_span_v_step = c.dv;
        sw_light = 5 * 1024;
        (lit ? pair.lit : pair.plain)(c.u0, c.v0, table, &at(0, 4), &at(12, 4), tex.data());
        for (int k = 0; k < 12; ++k) {
          int64_t column = floor_mod((int64_t{c.u0} + int64_t{k} * c.du) >> 16, side);
          int64_t row = floor_mod((int64_t{c.v0} + int64_t{k} * c.dv) >> 16, side);
          uint8_t t = tex[static_cast<size_t>(row * side + column)];
          ASSERT_EQ(at(k, 4), lit ? static_cast<uint8_t>(50 + t) : t) << side << " pixel " << k << " lit " << lit;
        }
        EXPECT_EQ(at(12, 4), 0xEE);
      }
    }
    // A frame smaller than the side squared wraps inside its own texels.
    sw_flat_wrap = 50;
    sw_span_u_step = 1 << 16;
    sw_span_v_step = 0;
    pair.plain(3 << 16, 1 << 16, table, &at(0, 5), &at(1, 5), tex.data());
    EXPECT_EQ(at(0, 5), tex[static_cast<size_t>(side + 3) % 50]) << side;
    sw_flat_wrap = 0;
  }
  sw_flat_size = 0;
}

// Each pixel of a perspective run lies at the integer quotient of its
// depth: with a texel for every depth unit, over runs of every size of
// numerator, where quotients fall on, just below and just above whole
// numbers, and past the horizon.
TEST_F(Drawers, PerspectiveDepthsAreTheIntegerQuotients) {
  std::vector<uint8_t> tex(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) tex[i] = static_cast<uint8_t>(i % 251 + 1);
  std::vector<uint8_t> column(kPitch * 16);
  sw_draw_top = nullptr;
  uint64_t seed = 7;
  auto next = [&seed](int bits) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int64_t>(seed >> (64 - bits));
  };
  int differ = 0;
  for (int c = 0; c < 3000; ++c) {
    PerspectiveRun run{};
    run.count = 15;
    run.bottom = &column[14 * kPitch];
    run.pitch = kPitch;
    int d_bits = 8 + c % 40;
    int64_t d = next(d_bits) + 1;
    // A multiple of the denominator stays inside 62 bits.
    int64_t multiple = d * (next(std::min(20, 61 - d_bits)) + 1);
    run.numer = c % 3 == 0 ? multiple + (c % 9 == 0 ? 0 : c % 2 ? 1 : -1) : next(20 + c % 43);
    run.denom = d;
    run.denom_step = c % 4 == 0 ? -(d / 7 + 1) : next(6 + c % 30) - next(4);
    run.du = int64_t{1} << 26;  // a texel column a unit of depth
    run.dv = int64_t{1} << 20;  // a texel row 64 units of depth
    run.size = 64;
    run.texels = tex.data();
    span_loop(run);
    for (int i = 0; i < run.count; ++i) {
      int64_t den = run.denom + i * run.denom_step;
      int64_t depth = den > 0 && run.numer >= 0 ? std::min<int64_t>(run.numer / den, INT32_MAX) : INT32_MAX;
      differ += column[(14 - i) * kPitch] != tex[depth & 4095];
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(Drawers, CopiesAndFills) {
  span_column_fill(3, kPitch, 4, &at(0, 5));
  EXPECT_EQ(at(0, 3), 4);
  EXPECT_EQ(at(0, 2), 0xEE);
  span_column_copy(2, 1, texels, &at(1, 5), kPitch);
  EXPECT_EQ(at(1, 5), 2);
  EXPECT_EQ(at(1, 4), 3);
  span_column_copy_x2(2, 1, texels, &at(2, 5), kPitch);
  EXPECT_EQ(at(2, 4), 5);
  span_fill_range(9, &at(3, 6), &at(6, 6));
  EXPECT_EQ(at(5, 6), 9);
  EXPECT_EQ(at(6, 6), 0xEE);
}

// The perspective loop of surfaces seen edge-on: depth numer / denom per
// pixel upward, texture coordinates along it, light levels of 16 filled.
TEST_F(Drawers, PerspectiveLoop) {
  std::vector<uint8_t> tex(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) tex[i] = static_cast<uint8_t>(i % 251 + 1);
  PerspectiveRun run{};
  run.count = 5;
  run.bottom = &at(4, 12);
  run.pitch = kPitch;
  run.numer = 4096 * 1024;
  run.denom = 1024;
  run.denom_step = 1024;  // depths 4096, 2048, 1365, 1024, 819
  run.du = 1 << 16;       // one texel per unit of depth
  run.v0 = 3 << 16;
  run.size = 64;
  run.texels = tex.data();
  sw_draw_top = &at(4, 9);  // the fifth pixel lies above the top
  span_loop(run);
  const int texel[] = {4, 2, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(at(4, 12 - i), tex[3 * 64 + texel[i]]) << i;
  EXPECT_EQ(at(4, 8), 0xEE);
  // A ray at the surface's horizon (denominator 0 or below) stays finite.
  run.denom = -1024;
  run.bottom = &at(5, 12);
  span_loop(run);
  EXPECT_NE(at(5, 12), 0xEE);
  // Level 16 fills with colour 1 (with shade tables).
  ASSERT_EQ(pal_shade_area_alloc(), 1);
  run.light0 = int64_t{16} << 20;
  run.bottom = &at(6, 12);
  span_loop(run);
  EXPECT_EQ(at(6, 12), 1);
  pal_shade_area_free();
  // Any other side takes its coordinates whole, from below zero too; no side
  // draws nothing.
  std::vector<uint8_t> odd(96 * 96);
  for (int i = 0; i < 96 * 96; ++i) odd[i] = static_cast<uint8_t>(i % 253 + 1);
  run.size = 96;
  run.texels = odd.data();
  run.denom = 1024;
  run.u0 = -(3 << 16);
  run.v0 = -(1 << 16);
  run.light0 = 0;
  run.bottom = &at(7, 12);
  span_loop(run);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(at(7, 12 - i), odd[95 * 96 + texel[i] - 3 + (texel[i] < 3 ? 96 : 0)]) << i;
  run.size = 0;
  run.bottom = &at(8, 12);
  span_loop(run);
  EXPECT_EQ(at(8, 12), 0xEE);
}

}  // namespace
