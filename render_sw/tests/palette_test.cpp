#include "render_sw/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/engine_state.h"
#include "render_sw/image.h"

namespace {

// Grey ramp: colour k is (k/4, k/4, k/4), so every grey level appears four
// times; colour 1 is black and colour 2 white, the targets of the two halves.
void grey_ramp(Palette& p) {
  for (int k = 0; k < 256; ++k) p.rgb[3 * k] = p.rgb[3 * k + 1] = p.rgb[3 * k + 2] = static_cast<uint8_t>(k / 4);
  memset(p.rgb + 3, 0, 3);
  memset(p.rgb + 6, 63, 3);
}

void set_colour(Palette& p, int k, int r, int g, int b) {
  p.rgb[3 * k] = static_cast<uint8_t>(r);
  p.rgb[3 * k + 1] = static_cast<uint8_t>(g);
  p.rgb[3 * k + 2] = static_cast<uint8_t>(b);
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pal_shade_area_alloc(), 1);
    pal_forget_palettes();
    world_palettes = nullptr;
    pal_anim_time = 0;
    pal_anim_sequence = 0;
    pal_skill_color_walls = pal_skill_color_border = nullptr;
  }
  void TearDown() override {
    pal_forget_palettes();
    world_palettes = nullptr;
    pal_shade_area_free();
  }
  static uint8_t upper(int level, int colour) { return pal_shade_centre[256 * level + colour]; }
  static uint8_t lower(int level, int colour) { return pal_shade_centre[-256 * (level + 1) + colour]; }
};

TEST_F(PaletteTest, ShadeAreaCentreLiesOnA4096ByteBoundaryInsideTheArea) {
  const uintptr_t centre = reinterpret_cast<uintptr_t>(pal_shade_centre);
  EXPECT_EQ(centre % 4096, 0u);
  EXPECT_GE(pal_shade_centre - pal_shade_area_start(), 4097);
  EXPECT_GE(pal_shade_area_end() - pal_shade_centre, 12288);
}

TEST_F(PaletteTest, TowardColourTablesMatchHandWorkedEntries) {
  Palette p{};
  grey_ramp(p);
  ASSERT_EQ(pal_add_range(&p, 16, 32), 1);  // colours 16..47
  p.flags = PAL_AUTORANGE;
  Fixed walls = 20 << 10, border = 40 << 10;
  pal_skill_color_walls = &walls;
  pal_skill_color_border = &border;
  pal_select(&p, 2048);

  // Upper level 8 toward black, colour 40 (grey 10): (10 * 8 + 0 * 8) >> 4 = 5;
  // the first colour of grey 5 is 20.
  EXPECT_EQ(upper(8, 40), 20);
  // Level 15: (10 * 1) >> 4 = 0, black; colour 0 is black and comes first.
  EXPECT_EQ(upper(15, 40), 0);
  // Level 0 is the palette itself, but equal greys give the lowest index: 41 -> 40.
  EXPECT_EQ(upper(0, 41), 40);
  // Lower level 4 toward white, colour 40: (10 * 12 + 63 * 4) >> 4 = 23 -> colour 92.
  EXPECT_EQ(lower(4, 40), 92);
  // Lower level 15, colour 16 (grey 4): (4 + 63 * 15) >> 4 = 59 -> colour 236.
  EXPECT_EQ(lower(15, 16), 236);
  // Outside every range a colour keeps its index, 0 and 1 at every level.
  for (int level = 0; level < 16; ++level) {
    for (int colour : {0, 1, 2, 15, 48, 255}) {
      EXPECT_EQ(upper(level, colour), colour) << level;
      EXPECT_EQ(lower(level, colour), colour) << level;
    }
  }
  // Below the lowest lower table every byte is 48.
  for (uint8_t* b = pal_shade_area_start(); b < pal_shade_centre - 4096; ++b) ASSERT_EQ(*b, 48);
  // Colours left in the range from COLOR_WALLS (20) and COLOR_BORDER (40) to its end 48.
  EXPECT_EQ(automap_wall_levels, 28);
  EXPECT_EQ(automap_border_levels, 8);
}

TEST_F(PaletteTest, RangeRampsFollowHardAndSoftSteps) {
  Palette p{};
  grey_ramp(p);
  ASSERT_EQ(pal_add_range(&p, 16, 16), 1);
  struct Case {
    int flags, level, colour, expected;
  } cases[] = {
      {PAL_HARD, 15, 16, 31},  // 16 + 15
      {PAL_HARD, 15, 20, 1},   // 35 lies past the end 32
      {0, 15, 20, 1},          // 20 + (15 * 13) / 16 = 32, the end
      {0, 8, 16, 24},          // 16 + (8 * 17) / 16
      {0, 1, 31, 31},          // 31 + (1 * 2) / 16
      {0, 8, 31, 1},           // 31 + (8 * 2) / 16 = 32, the end
  };
  for (const Case& c : cases) {
    p.flags = c.flags;
    pal_forget_palettes();
    pal_select(&p, 2048);
    EXPECT_EQ(upper(c.level, c.colour), c.expected) << "flags " << c.flags << " level " << c.level << " colour "
                                                    << c.colour;
  }
  EXPECT_EQ(automap_wall_levels, 1);  // COLOR_WALLS reads 0 while no skill cell is bound
}

TEST_F(PaletteTest, PaletteWithoutRangesGivesIdentityTables) {
  Palette p{};
  grey_ramp(p);
  for (int flags : {0, PAL_AUTORANGE, PAL_HARD}) {
    p.flags = flags;
    pal_select(&p, 2048);
    for (int level = 0; level < 16; ++level)
      for (int colour = 0; colour < 256; ++colour) {
        ASSERT_EQ(upper(level, colour), colour);
        ASSERT_EQ(lower(level, colour), colour);
      }
  }
}

TEST_F(PaletteTest, BlendTableUsesTheAbsoluteDistanceToTheMean) {
  Palette p{};
  grey_ramp(p);
  p.flags = PAL_BLUR;
  set_colour(p, 240, 40, 0, 0);
  set_colour(p, 241, 40, 10, 10);  // mean with 240: (40, 5, 5)
  set_colour(p, 250, 43, 5, 5);    // absolute distance 3, squared 9
  set_colour(p, 251, 42, 7, 5);    // absolute distance 4, squared 8
  pal_select(&p, 3072);
  EXPECT_EQ(pal_blend_table[240 * 256 + 241], 250);
  EXPECT_EQ(pal_blend_table[241 * 256 + 240], 250);
  // Greys 10 (colour 40) and 20 (colour 80): mean 15, first found at 60.
  EXPECT_EQ(pal_blend_table[40 * 256 + 80], 60);
  // Greys 10 and 11: mean (21 >> 1) = 10 -> colour 40 first.
  EXPECT_EQ(pal_blend_table[43 * 256 + 44], 40);
  for (int a : {0, 7, 200, 255}) EXPECT_EQ(pal_blend_table[a * 257], a);
}

TEST_F(PaletteTest, FactorsDecideWhatIsRebuilt) {
  Palette base{}, other{};
  grey_ramp(base);
  grey_ramp(other);
  base.flags = other.flags = PAL_BLUR;
  ASSERT_EQ(pal_add_range(&base, 16, 16), 1);
  pal_activate(&base);
  EXPECT_EQ(pal_blend_palette, &base);
  pal_blend_table[1] = 0xAA;  // a mark that only a rebuild removes
  pal_shade_centre[256 * 15 + 20] = 0xAA;

  pal_select(&other, 1024);  // display only
  EXPECT_EQ(pal_base, &other);
  EXPECT_EQ(pal_shade_centre[256 * 15 + 20], 0xAA);
  pal_select(&other, 2048);  // shades, not the blend table
  EXPECT_EQ(pal_shade_centre[256 * 15 + 20], 20);  // other has no ranges
  EXPECT_EQ(pal_blend_table[1], 0xAA);
  pal_blend_table[1] = 0xAA;
  other.flags = 0;
  pal_select(&other, 3072);  // not a BLUR palette: no rebuild
  EXPECT_EQ(pal_blend_table[1], 0xAA);
  pal_select(&base, 3072);  // the palette the table was built for: no rebuild
  EXPECT_EQ(pal_blend_table[1], 0xAA);
  other.flags = PAL_BLUR;
  pal_select(&other, 5000);
  EXPECT_EQ(pal_blend_palette, &other);
  EXPECT_NE(pal_blend_table[1], 0xAA);
  pal_blend_table[1] = 0xAA;
  // After the world forgets its palettes, a record at a known address is built again.
  pal_forget_palettes();
  pal_select(&other, 3072);
  EXPECT_NE(pal_blend_table[1], 0xAA);
}

TEST_F(PaletteTest, FadesMixFromTheBaseAndKeepTheTables) {
  Palette from{}, to{};
  set_colour(from, 5, 63, 0, 40);
  set_colour(to, 5, 0, 63, 0x40 | 10);  // the high bits of a component are ignored
  pal_activate(&from);
  pal_shade_centre[256 * 3 + 9] = 0xAA;

  pal_select(&to, 1023);
  EXPECT_EQ(img_palette[15], 0);   // (63 * 1024 - 63 * 1023) >> 10
  EXPECT_EQ(img_palette[16], 62);  // (63 * 1023) >> 10
  EXPECT_EQ(img_palette[17], 10);  // (40 * 1024 - 30 * 1023) >> 10 = 10.03
  EXPECT_EQ(pal_current, &to);
  EXPECT_EQ(pal_base, &from);
  EXPECT_EQ(pal_fade_factor, 1023);
  EXPECT_EQ(pal_shade_centre[256 * 3 + 9], 0xAA);

  pal_select(&to, -5);  // counts as 0: the base unchanged
  EXPECT_EQ(img_palette[15], 63);
  EXPECT_EQ(img_palette[16], 0);
  EXPECT_EQ(img_palette[17], 40);
  EXPECT_EQ(pal_fade_factor, 0);

  // A fade past the target rounds toward minus infinity.
  pal_fade(&from, &to, 1500);
  EXPECT_EQ(img_palette[17], static_cast<uint8_t>((40 * 1024 - 30 * 1500) >> 10));
}

TEST_F(PaletteTest, AnimationStepsThroughCycleNumbers) {
  Palette a{}, b{}, c{}, zero{}, twin{};
  a.sequence = 3072;
  b.sequence = 2048;
  twin.sequence = 2048;
  c.sequence = 5120;
  zero.sequence = 0;
  // List order (newest first): zero, b, twin, c, a.
  Palette* order[] = {&zero, &b, &twin, &c, &a};
  for (int i = 0; i < 4; ++i) order[i]->next = order[i + 1];
  world_palettes = &zero;
  pal_activate_first(&a);
  EXPECT_EQ(pal_anim_sequence, 1024);

  pal_anim_step(100, 60);  // not yet
  EXPECT_EQ(pal_anim_sequence, 1024);
  EXPECT_EQ(pal_anim_time, 60);
  std::vector<int> shown;
  pal_anim_step(100, 40);
  shown.push_back(pal_anim_sequence);
  pal_anim_step(100, 250);  // more than twice the delay: one step, 150 carried
  shown.push_back(pal_anim_sequence);
  EXPECT_EQ(pal_anim_time, 150);
  pal_anim_step(100, 0);
  shown.push_back(pal_anim_sequence);
  pal_anim_step(100, 50);  // wraps to the smallest, CYCLE 0 never shown
  shown.push_back(pal_anim_sequence);
  EXPECT_EQ(shown, (std::vector<int>{2048, 3072, 5120, 2048}));
  EXPECT_EQ(pal_base, &a);  // the animation only shows palettes

  pal_anim_step(0, 1000);  // a delay below 1 does nothing but record itself
  EXPECT_EQ(pal_anim_delay, 0);
  EXPECT_EQ(pal_anim_sequence, 2048);
}

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

TEST_F(PaletteTest, LoadingTickTakesTheClockTimeTimesSixteen) {
  Palette a{}, b{};
  a.sequence = 2048;
  b.sequence = 3072;
  a.next = &b;
  world_palettes = &a;
  clock_set_time_source(fake_clock);
  const uint8_t stopped = eng_stopped;
  eng_stopped = 0;
  pal_anim_sequence = 1024;
  pal_anim_delay = 1500;
  fake_now = 10000;
  clock_start(2000);
  fake_now += 100;  // (2048000 - 1900 * 1024) >> 6 = 1600 units: one step, 100 carried
  pal_anim_tick();
  EXPECT_EQ(pal_anim_sequence, 2048);
  EXPECT_EQ(pal_anim_time, 100);
  EXPECT_EQ(clock_elapsed(), 2000);  // the clock started again
  eng_stopped = 1;                   // no animation while no level is played
  fake_now += 500;
  pal_anim_tick();
  EXPECT_EQ(pal_anim_sequence, 2048);
  eng_stopped = stopped;
  clock_set_time_source(nullptr);
}

TEST(PaletteRanges, AcceptOnlyRangesInsideColours2To255AndAtMost23) {
  struct Case {
    int first, count, ok;
  } cases[] = {{2, 254, 1}, {1, 10, 0}, {10, 1, 0}, {255, 2, 0}, {254, 2, 1}, {200, 57, 0}, {-3, 5, 0}};
  for (const Case& c : cases) {
    Palette p{};
    EXPECT_EQ(pal_add_range(&p, c.first, c.count), c.ok) << c.first << "," << c.count;
    EXPECT_EQ(p.range_count, c.ok);
  }
  Palette p{};
  for (int i = 0; i < 23; ++i) ASSERT_EQ(pal_add_range(&p, 2 + i * 10, 2), 1);
  EXPECT_EQ(pal_add_range(&p, 250, 2), 0);
  EXPECT_EQ(p.range_count, 23);
}

}  // namespace
