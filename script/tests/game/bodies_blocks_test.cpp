/*
 * Feeds single statements to the property handlers of REGION, PALETTE, VIEW and SKILL blocks and
 * checks what lands in the record. A handler writes to the record its obj_current_* global points
 * at, so a test sets that pointer first, passes a statement through run or errors, and then reads
 * the fields. run gives the handler's result, while errors gives the number of reports and can
 * hand back the result as well. Fixed fields hold 1024 to the unit. The last two tests go through
 * qsc_parse_text instead, where the block header provides the record. Current pointers aim at
 * fixture members or locals, so they are set back to null before that storage goes away.
 */
#include "script/bodies.h"

#include "render_sw/palette.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/tests/game/resources_test_support.h"
#include "world/records/world.h"

namespace {

// Region tests share def_ as their current record. The textures, bitmaps and frames are members,
// so the pointers between them hold for the whole test.
class Bodies : public ScriptFolder {
 protected:
  void SetUp() override {
    ScriptFolder::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here before
    // going on.
    if (IsSkipped()) return;
    def_ = RegionDef{};
    obj_current_region_def = &def_;
  }
  void TearDown() override {
    obj_current_region_def = nullptr;
    // Drops the pixel pointers before the base class cleans up, so that nothing there can reach
    // pixels through these member bitmaps.
    for (Bitmap& b : bitmaps_) b.pixels = nullptr;
    ScriptFolder::TearDown();
  }
  // A TEXTURE of that name whose first frame shows a w x h bitmap.
  Texture* texture(const char* name, int w, int h, uint32_t flags = 0) {
    Texture& t = textures_[texture_count_];
    Bitmap& b = bitmaps_[texture_count_];
    // The counter moves on at the last of the three uses, so texture, bitmap and frame share one
    // index.
    TextureFrame& f = frames_[texture_count_++];
    b.width = w, b.height = h;
    f.bitmap = &b;
    t.frames = &f;
    t.flags = flags;
    // The symbol leads back to this very object, which lets tests compare a parsed field with the
    // returned pointer.
    EXPECT_EQ(sym_insert(name, SYM_TEXTURE, &t), 0);
    return &t;
  }
  RegionDef def_{};
  // Four of each, and texture() does not check the count, so a test may call it at most four
  // times.
  Texture textures_[4]{};
  Bitmap bitmaps_[4]{};
  TextureFrame frames_[4]{};
  int texture_count_ = 0;
};

TEST_F(Bodies, FloorAndCeilingTexturesMustBeSquareOrSky) {
  Texture* square = texture("sq", 64, 64);
  texture("wide", 64, 32);
  Texture* sky = texture("sky", 64, 32, TEX_SKY);
  // A result of 1 means the statement was taken, and -1 below means it was refused.
  EXPECT_EQ(run(qsc_parse_region_property, "FLOOR_TEX sq;"), 1);
  EXPECT_EQ(def_.floor_tex, square);
  int result = 0;
  EXPECT_EQ(errors(qsc_parse_region_property, "FLOOR_TEX wide;", &result), 1);
  EXPECT_EQ(result, -1);
  // A refused texture leaves the earlier one in place.
  EXPECT_EQ(def_.floor_tex, square);
  EXPECT_EQ(run(qsc_parse_region_property, "CEIL_TEX sky;"), 1);
  EXPECT_EQ(def_.ceil_tex, sky);
  // With this option set, the 64 x 32 texture that was refused as a floor is accepted as a
  // ceiling.
  opt.v308 = 1;
  EXPECT_EQ(run(qsc_parse_region_property, "CEIL_TEX wide;"), 1);
  EXPECT_EQ(run(qsc_parse_region_property, "TEXTURE3 wide;"), 1);
  // TEXTURE3 fills index 2, as the numbered words count from 1. Both fields now point at "wide".
  EXPECT_EQ(def_.texture[2], def_.ceil_tex);
}

TEST_F(Bodies, RegionValuesAndFlagWords) {
  struct Case {
    const char* statement;
    // Null where the target is an array element, since a pointer to member cannot name one. SKILL3
    // is such a case.
    Fixed RegionDef::* field;
    Fixed value;
  } cases[] = {
      {"SKILL3 2.5;", nullptr, 0},  // checked below
      {"FLOOR_ANGLE 0.5;", &RegionDef::floor_angle, 512},
      {"CEIL_OFFS_Y 3;", &RegionDef::ceil_offs_y, 3072},
      {"AMBIENT -0.25;", &RegionDef::ambient, -256},
  };
  for (const Case& c : cases) {
    // Starts as true, so a false afterwards proves that run set it and that the whole statement
    // was consumed.
    bool leftover = true;
    EXPECT_EQ(run(qsc_parse_region_property, c.statement, &leftover), 1) << c.statement;
    EXPECT_FALSE(leftover) << c.statement;
    if (c.field) {
      EXPECT_EQ(def_.*c.field, c.value) << c.statement;
    }
  }
  EXPECT_EQ(def_.skill[2], 2560);
  EXPECT_EQ(run(qsc_parse_region_property, "FLOOR_HGT 1.3;"), 1);
  // Heights are kept as doubles, not in 1024ths, so 1.3 must come back unrounded.
  EXPECT_DOUBLE_EQ(def_.floor_hgt, 1.3);
  EXPECT_EQ(run(qsc_parse_region_property, "FLAGS LIFTED;"), 1);
  EXPECT_EQ(def_.flags, 0x00500000u);
  EXPECT_EQ(run(qsc_parse_region_property, "FLAGS FLAG8, save_all;"), 1);
  // Flag words add to what is set: 0x00500000 from LIFTED stays, and this statement brings in
  // 0x20080000. Lower case is accepted.
  EXPECT_EQ(def_.flags, 0x20580000u);
  EXPECT_EQ(msg_error_count, 0);

  int result = 0;
  EXPECT_EQ(errors(qsc_parse_region_property, "CLIP_DIST -5;", &result), 1);
  EXPECT_EQ(result, 1);  // reported, but kept
  EXPECT_EQ(def_.clip_dist, -5120);
  EXPECT_EQ(errors(qsc_parse_region_property, "FLAGS BASE, HARD;"), 1);
  EXPECT_EQ(errors(qsc_parse_region_property, "FLAGS;"), 1);
  // This offset refuses a fraction, while FLOOR_ANGLE and AMBIENT above take one.
  EXPECT_EQ(errors(qsc_parse_region_property, "CEIL_OFFS_X 1.5;"), 1);
  EXPECT_EQ(errors(qsc_parse_region_property, "SKILL9 1;"), 1);
  EXPECT_EQ(errors(qsc_parse_region_property, "WHATEVER 1;"), 1);
}

// A region accepts a wall as its GENIUS, but a view reports one and takes a thing. What happens on
// an unknown name depends on whether a GENIUS is already set.
TEST_F(Bodies, GeniusKindsDifferBetweenRegionAndView) {
  WorldObject wall{}, thing{};
  ASSERT_EQ(sym_insert("door", SYM_WALL, &wall), 0);
  ASSERT_EQ(sym_insert("lamp", SYM_THING, &thing), 0);
  EXPECT_EQ(run(qsc_parse_region_property, "GENIUS door;"), 1);
  EXPECT_EQ(def_.genius, &wall);
  EXPECT_EQ(errors(qsc_parse_region_property, "GENIUS ghost;"), 0);  // kept: one is set
  EXPECT_EQ(def_.genius, &wall);

  View named{};
  // View handlers need a current view even though the values go to obj_view_work. Without one they
  // return -3.
  obj_current_view = &named;
  obj_view_init(&obj_view_work);
  EXPECT_EQ(errors(qsc_parse_view_property, "GENIUS door;"), 1);
  int result = 0;
  // No GENIUS yet: the handler reports the unknown name itself, with its reason.
  EXPECT_EQ(errors(qsc_parse_view_property, "GENIUS ghost;", &result), 1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(run(qsc_parse_view_property, "GENIUS lamp;"), 1);
  EXPECT_EQ(obj_view_work.genius, &thing);
  obj_current_view = nullptr;
}

TEST_F(Bodies, RegionLinksAndActions) {
  Region below{};
  ASSERT_EQ(sym_insert("cellar", SYM_REGION, &below), 0);
  EXPECT_EQ(run(qsc_parse_region_property, "BELOW cellar;"), 1);
  EXPECT_EQ(def_.below, &below);
  int result = 0;
  EXPECT_EQ(errors(qsc_parse_region_property, "ABOVE attic;", &result), 1);
  // An unknown region is reported, yet the statement counts as handled and the link stays null. An
  // unknown GENIUS for a view gives -1 instead.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(def_.above, nullptr);
  EXPECT_EQ(run(qsc_parse_region_property, "IF_ENTER greet;"), 1);
  ASSERT_NE(def_.if_enter, nullptr);  // a forward reference, defined later
  EXPECT_EQ(run(qsc_parse_region_property, "EACH_TICK greet;"), 1);
  // The second use of the undefined name finds the action made by the first, so both events share
  // one object that a later definition can fill in.
  EXPECT_EQ(def_.each_tick, def_.if_enter);

  Skill s{};
  s.val = 7 * 1024;
  ASSERT_EQ(sym_insert("level", SYM_SKILL, &s), 0);
  EXPECT_EQ(run(qsc_parse_region_property, "FEATURE2 level;"), 1);
  // A skill's name stands for its value at this moment, here 7 * 1024. FEATURE and SKILL words
  // write the same array, so FEATURE2 is index 1.
  EXPECT_EQ(def_.skill[1], 7 * 1024);
  EXPECT_EQ(run(qsc_parse_region_property, "FEATURE1 4;"), 1);
  EXPECT_EQ(def_.skill[0], 4 * 1024);
  // The skill lives on this test's stack: no later test may find it.
  EXPECT_EQ(sym_delete("level", 0), 0);
}

TEST_F(Bodies, WithoutACurrentRecordStatementsAreDropped) {
  obj_current_region_def = nullptr;
  obj_current_palette = nullptr;
  obj_current_view = nullptr;
  obj_current_skill = nullptr;
  // The statement is swallowed up to its end without a report, even with a surplus word in it.
  EXPECT_EQ(errors(qsc_parse_region_property, "FLOOR_TEX nothing here;"), 0);
  // Palettes and views signal the lack of a record with -3, unlike regions and skills.
  EXPECT_EQ(run(qsc_parse_palette_property, "RANGE 1, 1;"), -3);
  EXPECT_EQ(run(qsc_parse_view_property, "POS_X 1;"), -3);
  EXPECT_EQ(run(qsc_parse_skill_property, "VAL 1;"), 0);  // the parse loop reports it
}

TEST_F(Bodies, PaletteRangesFlagsAndFile) {
  Palette p{};
  obj_current_palette = &p;
  // The second number is a count, not an end, because 16, 8 is accepted below. 2 + 254 = 256 just
  // fits, while 255 + 2 = 257 is refused. A start of 1, a count of 1 and a fraction are refused
  // too.
  struct Case {
    const char* statement;
    int result;
  } cases[] = {
      {"RANGE 2, 254;", 1}, {"RANGE 1, 10;", -1}, {"RANGE 10, 1;", -1},
      {"RANGE 255, 2;", -1}, {"RANGE 2.5, 4;", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(run(qsc_parse_palette_property, c.statement), c.result) << c.statement;
  // Only the first case was stored; the refused ones took no place.
  EXPECT_EQ(p.range_count, 1);
  while (p.range_count < 23) ASSERT_EQ(run(qsc_parse_palette_property, "RANGE 16, 8;"), 1);
  EXPECT_EQ(errors(qsc_parse_palette_property, "RANGE 16, 8;"), 1);  // the 24th
  EXPECT_EQ(p.range_count, 23);

  EXPECT_EQ(run(qsc_parse_palette_property, "FLAGS HARD, AUTORANGE;"), 1);
  EXPECT_EQ(p.flags, PAL_HARD | PAL_AUTORANGE);
  EXPECT_EQ(run(qsc_parse_palette_property, "CYCLE 2;"), 1);
  EXPECT_EQ(p.sequence, 2048);

  Bytes rgb(768);
  // File bytes run 0, 4, ... 252 and are stored divided by 4. Byte 5 is 20 and reads back as 5,
  // and byte 767 is 252 and reads back as 63.
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>((i % 64) * 4);
  write("PAL.PCX", pcx_image(2, 2, &rgb));
  write("BARE.PCX", pcx_image(2, 2, nullptr));
  Bytes shorter = pcx_image(2, 2, &rgb);
  // The colour table closes the file, so taking 10 bytes off the end leaves fewer than its 768.
  shorter.resize(shorter.size() - 10);
  write("SHORT.PCX", shorter);
  EXPECT_EQ(run(qsc_parse_palette_property, "PALFILE <PAL.PCX>;"), 1);
  EXPECT_EQ(p.rgb[5], 5);
  EXPECT_EQ(p.rgb[767], 767 % 64);
  EXPECT_EQ(errors(qsc_parse_palette_property, "PALFILE <BARE.PCX>;"), 1);   // no colour table
  EXPECT_EQ(errors(qsc_parse_palette_property, "PALFILE <SHORT.PCX>;"), 1);  // table cut short
  EXPECT_EQ(errors(qsc_parse_palette_property, "PALFILE <NONE.PCX>;"), 1);
  // The three failed loads left the colours of PAL.PCX untouched.
  EXPECT_EQ(p.rgb[5], 5);
  obj_current_palette = nullptr;
}

TEST_F(Bodies, ViewFieldsGoToTheStagingView) {
  View named{};
  obj_current_view = &named;
  obj_view_init(&obj_view_work);
  EXPECT_EQ(run(qsc_parse_view_property, "POS_X 300;"), 1);
  EXPECT_EQ(run(qsc_parse_view_property, "SIZE_Y 100;"), 1);
  EXPECT_EQ(run(qsc_parse_view_property, "FLAGS VISIBLE;"), 1);
  EXPECT_EQ(obj_view_work.pos_x, 300 * 1024);
  EXPECT_EQ(obj_view_work.size_y, 100 * 1024);
  EXPECT_EQ(obj_view_work.flags, VIEW_VISIBLE);
  // Values gather in obj_view_work, so the named view is still unchanged after its statements.
  EXPECT_EQ(named.pos_x, 0);
  EXPECT_EQ(errors(qsc_parse_view_property, "FLAGS HIDDEN;"), 1);
  EXPECT_EQ(errors(qsc_parse_view_property, "POS_X 1.5;"), 1);
  obj_current_view = nullptr;
}

TEST_F(Bodies, SkillBlocksThroughTheParseLoop) {
  ScriptText text(
      "SKILL speed { VAL 2.5; MIN -1; MAX 10; TYPE LOCAL; TYPE PLAYER; }\n"
      "SKILL other { DEFAULT 3; }\n");
  ASSERT_EQ(qsc_parse_text(text.data(), text.length()), 0);
  EXPECT_EQ(msg_error_count, 0);
  auto* s = static_cast<Skill*>(sym_get_object("speed", SYM_SKILL));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->val, 2560);
  EXPECT_EQ(s->min, -1024);
  EXPECT_EQ(s->max, 10240);
  // The two TYPE statements add up; the second does not replace the first.
  EXPECT_EQ(s->flags, SKILL_LOCAL | SKILL_PLAYER);
  auto* other = static_cast<Skill*>(sym_get_object("other", SYM_SKILL));
  ASSERT_NE(other, nullptr);
  // DEFAULT sets val just as VAL does, so 3 is stored as 3072.
  EXPECT_EQ(other->val, 3072);

  Skill scratch{};
  // Handlers called directly need a current record. An empty one also shows that the refused TYPE
  // sets no flag.
  obj_current_skill = &scratch;
  EXPECT_EQ(errors(qsc_parse_skill_property, "TYPE SHARED;"), 1);
  EXPECT_EQ(errors(qsc_parse_skill_property, "STEP 1;"), 1);
  EXPECT_EQ(scratch.flags, 0);
  obj_current_skill = nullptr;
}

TEST_F(Bodies, RegionAndPaletteBlocksThroughTheParseLoop) {
  // At 64 x 32 this texture passes as floor and ceiling only because of TEX_SKY.
  Texture* sky = texture("sky", 64, 32, TEX_SKY);
  ScriptText text(
      "REGION hall { CEIL_TEX sky; FLOOR_TEX sky; FLOOR_HGT 2; FLAGS SAVE; }\n"
      "PALETTE pal { RANGE 16, 16; FLAGS BLUR; }\n");
  ASSERT_EQ(qsc_parse_text(text.data(), text.length()), 0);
  EXPECT_EQ(msg_error_count, 0);
  ASSERT_NE(world_region_defs, nullptr);
  EXPECT_STREQ(world_region_defs->name, "hall");
  EXPECT_EQ(world_region_defs->ceil_tex, sky);
  EXPECT_DOUBLE_EQ(world_region_defs->floor_hgt, 2.0);
  EXPECT_EQ(world_region_defs->flags, REGION_SAVE);
  ASSERT_NE(world_palettes, nullptr);
  EXPECT_EQ(world_palettes->range_count, 1);
  EXPECT_EQ(world_palettes->flags, PAL_BLUR);
  // A second block of a name that has a texture is an error.
  ScriptText again("REGION hall { AMBIENT 1; }\n");
  // The result is ignored and the check asks for one report or more, so follow-up reports do not
  // matter.
  qsc_parse_text(again.data(), again.length());
  EXPECT_GE(msg_error_count, 1);
}

}  // namespace
