// TEXTURE, WALL, THING and ACTOR bodies: scripts compiled whole, and single
// object statements run against a definition object of each kind.
#include "core/engine_state.h"
#include "core/input/input.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/bodies.h"
#include "script/parser.h"
#include "script/tests/game/resources_test_support.h"
#include "world/records/world.h"

namespace {

// Runs TEXTURE, WALL, THING and ACTOR bodies through the script parser and checks the records,
// return values and error counts they leave. The base fixture compiles whole scripts in a freshly
// released world, behind a prelude that defines two bitmaps. The derived fixture skips the block
// header: it makes a definition object current, then feeds one statement at a time to the property
// parser, so object() must come before statement(). Both work on process-wide state (options,
// lexer, error counter, player cells), and for that reason set-up and tear-down save, redirect or
// clear the globals they touch.
class TextureBody : public ScriptFolder {
 protected:
  void SetUp() override {
    ScriptFolder::SetUp();
    // A skip in the base set-up only returns from that function, so each derived set-up has to
    // test for it and stop by itself.
    if (IsSkipped()) return;
    // The 4 x 2 picture behind both bitmaps of the prelude; the sprite size expected further down
    // follows from its width of 4.
    write("W.TX", tx_image(4, 2));
    opt.compat356 = 0;
    saved_sound_request_ = eng_sound_request;
  }
  void TearDown() override {
    opt.compat356 = 0;
    eng_sound_request = saved_sound_request_;
    ScriptFolder::TearDown();
  }
  // Compiles the bitmaps a and b, then the text, in a fresh world: the errors counted.
  int compile(const std::string& text) {
    // Releasing first lets each call define a, b and t again. It also means that a Texture pointer
    // taken before a call must be fetched again after it.
    world_release(WORLD_RELEASE_OBJECTS | WORLD_RELEASE_RESOURCES);
    reset_reports();
    // Both names load the same picture, once with the bracketed and once with the bare file name.
    // Tests tell the two apart by their symbols, not by their pixels.
    ScriptText script("BMAP a, <W.TX>;\nBMAP b, W.TX;\n" + text);
    qsc_parse_text(script.data(), script.length());
    return msg_error_count;
  }
  // Gives null when the name has no texture symbol, so callers dereference it only after a compile
  // that must have defined it.
  static Texture* texture(const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_TEXTURE);
    return s ? static_cast<Texture*>(s->object) : nullptr;
  }
  int32_t saved_sound_request_ = 0;
};

TEST_F(TextureBody, FrameTablesByCountAndOrder) {
  struct Case {
    const char* body;
    int errors;      // 0 accepted, else at least one
    int frames;      // frames with a bitmap, when accepted
  } cases[] = {
      {"SIDES 2; CYCLES 3; BMAPS a, b, a, b, a, NULL;", 0, 5},
      {"SIDES 2; CYCLES 3; BMAPS a, b, a, b, a;", 1, 0},         // five names for six frames
      {"SIDES 2; CYCLES 3; BMAPS a, b, a, b, a, b, a;", 1, 0},   // the seventh is left over
      {"CYCLES 1023; BMAP a;", 1, 0},                             // 1023 frames need 1023 names
      {"CYCLES 1024; BMAPS a;", 1, 0},
      {"CYCLES -1; BMAPS a;", 1, 0},
      {"SIDES 0; BMAPS a;", 1, 0},                                // no frame to write
      {"CYCLES 0; BMAPS a;", 1, 0},
      {"BMAPS a; BMAPS a;", 1, 0},                                // the table exists already
      {"BMAPS nosuch;", 1, 0},
      {"BMAPS gap;", 1, 0},                                       // a STRING, no BMAP
      {"SIDES 2; BMAPS a, b; CYCLES 1; FRAME 2;", 0, 2},          // the count stays
      {"SIDES 2; BMAPS a, b; CYCLES 2;", 1, 0},                   // the table would grow
      {"SIDES 2; BMAPS a, b; FRAME 3;", 1, 0},
      {"BMAPS a; SIDES 1;", 1, 0},                                // SIDES after the table: -V368 only
  };
  for (const Case& c : cases) {
    // gap exists but is a STRING, which separates a name of the wrong type from an unknown name
    // such as nosuch.
    int errors = compile(std::string("STRING gap, \"x\";\nTEXTURE t { ") + c.body + " }");
    if (c.errors == 0) {
      EXPECT_EQ(errors, 0) << c.body;
      Texture* t = texture("t");
      ASSERT_NE(t, nullptr) << c.body;
      ASSERT_NE(t->frames, nullptr) << c.body;
      int with_bitmap = 0;
      // The table holds sides x cycles frames. A NULL entry fills a frame without giving it a
      // bitmap: 2 x 3 = 6 frames with one NULL count as 5.
      for (int i = 0; i < t->sides * t->cycles; ++i) with_bitmap += t->frames[i].bitmap != nullptr;
      EXPECT_EQ(with_bitmap, c.frames) << c.body;
      EXPECT_NE(t->frames[0].delay & FRAME_SOUND, 0u) << "the first frame plays the sound: " << c.body;
    } else {
      EXPECT_GE(errors, 1) << c.body;
    }
  }
  // With this option SIDES may follow the table as long as it repeats the table's own count;
  // asking for 2 sides on a one-sided table still fails.
  opt.compat368 = 1;
  EXPECT_EQ(compile("TEXTURE t { BMAPS a; SIDES 1; }"), 0);
  EXPECT_GE(compile("TEXTURE t { BMAPS a; SIDES 2; }"), 1);
  // A statement holds at most 511 tokens: 1023 frames cannot be named in one.
  std::string names = "a";
  // One a and 499 times b make 500 names, so index 499 is the last frame and must hold b.
  for (int i = 1; i < 500; ++i) names += ", b";
  // Before the table exists a later CYCLES replaces an earlier one, so 500 names are enough here
  // despite the 1023.
  EXPECT_EQ(compile("TEXTURE t { CYCLES 1023; CYCLES 500; BMAPS " + names + "; }"), 0);
  EXPECT_EQ(texture("t")->frames[499].bitmap, sym_get_object("b", SYM_BMAP));
  EXPECT_EQ(texture("t")->flags & TEX_MULTI, TEX_MULTI);
}

TEST_F(TextureBody, DelaysOffsetsAndFrameBits) {
  ASSERT_EQ(compile("TEXTURE t { SIDES 2; CYCLES 2; BMAPS a, b, a, b; DELAY 3, 4; OFFSET_X 1.5;"
                    " OFFSET_Y 1, 2, 3, 4; MIRROR 1, 0; SCYCLES 0, 1; }"),
            0);
  Texture* t = texture("t");
  ASSERT_NE(t, nullptr);
  // The delay field packs the time in its low bits together with flag bits, so each check masks
  // the part it wants. DELAY takes one value per cycle and fills the frames from index 0.
  EXPECT_EQ(t->frames[0].delay & FRAME_TIME_MASK, 3u);
  EXPECT_EQ(t->frames[1].delay & FRAME_TIME_MASK, 4u);
  EXPECT_EQ(t->frames[2].delay & FRAME_TIME_MASK, 0u);  // DELAY sets one cycle's frames
  for (int i = 0; i < 4; ++i) {
    // A single OFFSET_X value spreads over all four frames (1.5 x 1024 = 1536), while the four
    // OFFSET_Y values go to one frame each.
    EXPECT_EQ(t->frames[i].offset_x, 1536) << i;
    EXPECT_EQ(t->frames[i].offset_y, (i + 1) * 1024) << i;
  }
  // MIRROR 1, 0 marks frame 0 only. SCYCLES 0, 1 takes the sound bit away from frame 0, which has
  // it by default, and puts it on frame 1.
  EXPECT_EQ(t->frames[0].delay & (FRAME_MIRROR | FRAME_SOUND), FRAME_MIRROR);
  EXPECT_EQ(t->frames[1].delay & (FRAME_MIRROR | FRAME_SOUND), FRAME_SOUND);

  const char* bad[] = {
      "DELAY 2; BMAPS a;",                       // before the table, without -V356
      "CYCLES 2; BMAPS a, b; DELAY 2;",          // one value for two cycles
      "BMAPS a; DELAY 0;",
      "BMAPS a; DELAY 536870912;",               // above 0x1FFFFFFF
      "SIDES 2; CYCLES 2; BMAPS a, b, a, b; OFFSET_X 1, 2;",
      "SIDES 2; BMAPS a, b; OFFSET_X 1, 2.5;",   // a later value must be whole
      "OFFSET_X 1;",                             // no table
      "SCYCLE 1; BMAPS a;",                      // SCYCLE before the table
      "CYCLES 2; BMAPS a, b; SCYCLE 3;",
      "RANDOM -1;",
      "FLAGS SKY, BOGUS;",
      "TITLE \"x\"; SIDES 2;",                   // SIDES on a one-frame texture
      "BMAPS a; TITLE \"x\";",
  };
  // Each body is compiled alone with the error count reset, so one failure cannot hide another.
  // Two offsets for four frames are refused, although one value or four values pass.
  for (const char* body : bad) EXPECT_GE(compile(std::string("TEXTURE t { ") + body + " }"), 1) << body;

  ASSERT_EQ(compile("TEXTURE t { CYCLES 2; BMAPS a, b; SCYCLE 2; FLAGS SKY, ROPE, CLUSTER; RANDOM 0.5; }"), 0);
  t = texture("t");
  // SCYCLE counts from 1, so SCYCLE 2 marks index 1.
  EXPECT_NE(t->frames[1].delay & FRAME_SOUND, 0u);
  // Three flag words give these three bits; ROPE is the one that shows up as TEX_REFLECT.
  EXPECT_EQ(t->flags & (TEX_SKY | TEX_REFLECT | TEX_CLUSTER), TEX_SKY | TEX_REFLECT | TEX_CLUSTER);
  EXPECT_EQ(t->random, 512);
}

// With this option DELAY may precede BMAPS: its values wait until the table exists and then go
// into the time bits, leaving the sound bit of the first frame set.
TEST_F(TextureBody, PendingDelaysReachOnlyTheFramesThatExist) {
  opt.compat356 = 1;
  ASSERT_EQ(compile("TEXTURE t { CYCLES 3; DELAY 5, 6, 7; BMAPS a, b, a; }"), 0);
  Texture* t = texture("t");
  EXPECT_EQ(t->frames[2].delay & FRAME_TIME_MASK, 7u);
  EXPECT_NE(t->frames[0].delay & FRAME_SOUND, 0u);  // the top bits stay
  // Four delays kept, then a table of two frames: the other two are dropped.
  ASSERT_EQ(compile("TEXTURE t { CYCLES 4; DELAY 1, 2, 3, 4; CYCLES 2; BMAPS a, b; }"), 0);
  t = texture("t");
  EXPECT_EQ(t->frames[1].delay & FRAME_TIME_MASK, 2u);
  // Delays kept for another texture stay with it.
  ASSERT_EQ(compile("TEXTURE u { CYCLES 2; DELAY 8, 9; } TEXTURE t { CYCLES 2; BMAPS a, b; }"), 1)
      << "u ends without a frame table";
}

// The same unknown sound name is judged by the request value alone: with 64 it is passed over,
// leaving a null sound and no TEX_HAS_SOUND bit, and with 32 it is an error.
TEST_F(TextureBody, SoundOnlyWhenEffectsAreAskedFor) {
  eng_sound_request = 64;  // -OS
  ASSERT_EQ(compile("TEXTURE t { SOUND nosuch; BMAPS a; }"), 0);
  EXPECT_EQ(texture("t")->sound, nullptr);
  EXPECT_EQ(texture("t")->flags & TEX_HAS_SOUND, 0u);
  eng_sound_request = 32;
  EXPECT_GE(compile("TEXTURE t { SOUND nosuch; BMAPS a; }"), 1);
}

TEST_F(TextureBody, TitleTextureShowsItsTextInTheFont) {
  // A font of 2 x 3 cells in which glyph k is a block of colour k with its
  // top-left pixel transparent.
  std::vector<uint8_t> source(2 * 128 * 3);
  // The font picture is stored column by column, bottom row first. Glyph k starts at column 2k,
  // and row y from the top lies at 2 - y: pixel (1, 0) of 'a' (97) is byte 195 x 3 + 2 = 587.
  for (int k = 0; k < 128; ++k)
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 3; ++y) source[size_t(k * 2 + x) * 3 + (2 - y)] = x == 0 && y == 0 ? 0 : uint8_t(k);
  FontDef font{};
  font.cell_w = 2, font.cell_h = 3;
  font.image_w = 256, font.image_h = 3;
  font.glyph_count = 128, font.cells_per_row = 128;
  font.source = source.data();
  // compile() releases objects and resources, so it runs before the font is inserted, and the
  // texture text below is parsed directly instead of through it.
  ASSERT_EQ(compile(""), 0);
  ASSERT_EQ(sym_insert("small", SYM_FONT, &font), 0);
  // The script receives a backslash followed by n, not a newline character; the parser makes the
  // line break, which gives the lines "ab" and "cde".
  ScriptText script("TEXTURE t { FONT small; TITLE \"ab\\ncde\"; TOUCH \"hi\"; }");
  qsc_parse_text(script.data(), script.length());
  ASSERT_EQ(msg_error_count, 0);
  Texture* t = texture("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags & TEX_TEXT, TEX_TEXT);
  Bitmap* b = t->frames[0].bitmap;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->width, 3 * 2);   // cells of the longest line
  ASSERT_EQ(b->height, 2 * 3);  // lines of cells
  ASSERT_NE(b->pixels, nullptr);
  // Pixel (x, y from the top) of the column-major, bottom-up bitmap.
  auto pixel = [&](int x, int y) { return b->pixels[size_t(x) * b->height + (b->height - 1 - y)]; };
  // Dividing x by 2 and y by 3 gives the character cell: (3, 2) is the second cell of line one,
  // 'b', and (5, 5) the third cell of line two, 'e'.
  EXPECT_EQ(pixel(1, 0), 'a');
  EXPECT_EQ(pixel(0, 0), 0) << "the glyph's hole";
  EXPECT_EQ(pixel(3, 2), 'b');
  EXPECT_EQ(pixel(4, 1), 0) << "the first line has two characters";
  EXPECT_EQ(pixel(5, 5), 'e');
  ASSERT_NE(t->touch, nullptr);
  EXPECT_STREQ(t->touch->text, "hi");
  // Without a font the text cannot be drawn: an error at the block's end.
  EXPECT_GE(compile("TEXTURE t { TITLE \"x\"; }"), 1);
  // The symbol points at a FontDef local to this test, so it has to go before the function
  // returns.
  sym_delete("small", 0);
}

TEST_F(TextureBody, ABlockWithoutATableIsAnErrorAtItsEnd) {
  EXPECT_GE(compile("TEXTURE t { SCALE 8; }"), 1);
  ASSERT_EQ(compile("TEXTURE t { SCALE_XY 8, 4; BMAPS a; FLAGS SLOOP; }"), 0);
  Texture* t = texture("t");
  // Scales are fixed point with 1024 for 1.0, and SCALE_XY takes x first: 8 gives 8192 and 4 gives
  // 4096.
  EXPECT_EQ(t->scale_x, 8192);
  EXPECT_EQ(t->scale_y, 4096);
  EXPECT_EQ(t->frames[0].delay & FRAME_SOUND, 0u) << "a looping sound is not tied to frames";
}

TEST_F(TextureBody, ReloadReplacesTheTextureOnlyWithoutErrors) {
  ASSERT_EQ(compile("TEXTURE t { SIDES 2; BMAPS a, b; }"), 0);
  Texture* t = texture("t");
  int32_t number = t->number;
  // The second definition is parsed directly, because compile() would release the texture that is
  // to be replaced. In reload mode the record keeps its address and number while its contents
  // change.
  world_load_mode = WORLD_LOAD_RELOAD;
  ScriptText again("TEXTURE t { BMAPS b; SCALE 2; }");
  qsc_parse_text(again.data(), again.length());
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(texture("t"), t);
  EXPECT_EQ(t->number, number);
  EXPECT_EQ(t->sides, 1);
  EXPECT_EQ(t->scale_x, 2048);
  EXPECT_EQ(t->frames[0].bitmap, sym_get_object("b", SYM_BMAP));

  // One frame takes one name, so the second a is an error. SCALE 3 comes before it and is valid,
  // yet its 3072 must not reach the live texture.
  ScriptText broken("TEXTURE t { SCALE 3; BMAPS a, a; }");
  qsc_parse_text(broken.data(), broken.length());
  EXPECT_GE(msg_error_count, 1);
  EXPECT_EQ(t->scale_x, 2048) << "a block with an error leaves the texture as it was";
  world_load_mode = 0;
}

// Single object statements against a definition object of the block's kind.
class ObjectBody : public TextureBody {
 protected:
  // Supplies the names the statements refer to and points the node and player cells at members of
  // the fixture, so that a test can set this machine's node and read back what a statement stored.
  void SetUp() override {
    TextureBody::SetUp();
    if (IsSkipped()) return;
    // blank has a frame table whose only frame lacks a bitmap, which is the case ATTACH must
    // refuse.
    ASSERT_EQ(compile("TEXTURE t { BMAPS a; } TEXTURE blank { BMAPS NULL; } WAY path; OVLY dot, W.TX; OVERLAY ov { OVLYS dot; }"), 0);
    target_ = WorldObject{};
    ASSERT_EQ(sym_insert("box", SYM_THING, &target_), 0);
    vm_skill_node = &node_;
    vm_skill_player_x = &player_x_;
    vm_skill_player_y = &player_y_;
    input_skill_player_angle = &player_angle_;
    for (WorldObject*& a : net_player_actors) a = nullptr;
  }
  // The globals hold addresses inside this fixture, so they are cleared before it is destroyed.
  void TearDown() override {
    qsc_lexer.block_mode = BLOCK_TOP;
    obj_current_object = nullptr;
    for (WorldObject*& a : net_player_actors) a = nullptr;
    vm_skill_node = vm_skill_player_x = vm_skill_player_y = input_skill_player_angle = nullptr;
    TextureBody::TearDown();
  }
  // A fresh definition object of the kind, current for the statements.
  WorldObject* object(BlockMode mode) {
    // Four slots are used in turn: a returned pointer keeps its contents through the next three
    // calls, and the fifth call overwrites the first object.
    WorldObject& o = objects_[used_++ % 4];
    o = WorldObject{};
    obj_object_init(&o);
    // All the objects share this one vertex, and each call puts it back to (5, 6).
    vertex_ = Vertex{};
    vertex_.x = 5 * 1024;
    vertex_.y = 6 * 1024;
    o.vertex1 = &vertex_;
    // An actor carries both the THING and the ACTOR bit, a thing only the first, and a wall
    // neither.
    if (mode != BLOCK_WALL) o.flags |= OBJ_THING;
    if (mode == BLOCK_ACTOR) o.flags |= OBJ_ACTOR;
    mode_ = mode;
    obj_current_object = &o;
    return &o;
  }
  // Runs one statement in the block of the last object's kind: the errors counted.
  int statement(const std::string& text, int* result = nullptr) {
    // Errors add up over a test, so the difference from this value is what the single statement
    // reported.
    int before = msg_error_count;
    // Held in a member so that the buffer handed to the lexer outlives this call; the next
    // statement replaces it.
    script_ = std::make_unique<ScriptText>(text);
    EXPECT_EQ(qsc_begin_source(script_->data(), script_->length()), 0);
    EXPECT_EQ(qsc_scan_statement(), 0) << text;
    // No block header is parsed here, so the block kind is set by hand, and the keyword is fetched
    // before the property parser runs.
    qsc_lexer.block_mode = mode_;
    qsc_lexer.token_required = 1;
    qsc_lexer.keyword = qsc_next_token_optional();
    int r = qsc_parse_object_property();
    // The result is separate from the error count: 1 means taken and -1 refused. A statement can
    // report an error and still return 1, or return -1 and report nothing.
    if (result) *result = r;
    return msg_error_count - before;
  }
  BlockMode mode_ = BLOCK_WALL;
  WorldObject objects_[4]{};
  int used_ = 0;
  WorldObject target_{};
  Vertex vertex_{};
  Fixed node_ = 0, player_x_ = 0, player_y_ = 0, player_angle_ = 0;
};

TEST_F(ObjectBody, KeywordsAndFlagWordsByKind) {
  struct Case {
    BlockMode kind;
    const char* statement;
    bool accepted;
  } cases[] = {
      {BLOCK_WALL, "FLAGS TRANSPARENT, PORTCULLIS, FENCE, CURTAIN, SAVE;", true},
      {BLOCK_THING, "FLAGS TRANSPARENT;", false},
      {BLOCK_THING, "FLAGS GROUND, CANDELABER, FLAG8;", true},
      {BLOCK_THING, "FLAGS CAREFULLY;", false},
      {BLOCK_ACTOR, "FLAGS CAREFULLY, MASTER, GROUND;", true},
      {BLOCK_WALL, "FLAGS GROUND;", false},
      {BLOCK_WALL, "FLAGS;", false},
      {BLOCK_WALL, "POSITION 2;", true},
      {BLOCK_THING, "POSITION 2;", false},
      {BLOCK_THING, "SPEED 2;", false},
      {BLOCK_ACTOR, "ASPEED 0.5;", true},
      {BLOCK_WALL, "ANGLE 1;", false},
      {BLOCK_WALL, "OVERLAY ov;", false},
      {BLOCK_THING, "OVERLAY ov;", true},
      {BLOCK_WALL, "ATTACH blank;", false},  // its first frame has no bitmap
      {BLOCK_THING, "ATTACH t;", true},
      {BLOCK_WALL, "TEXTURE nosuch;", false},
      {BLOCK_ACTOR, "TARGET nothing;", false},
      {BLOCK_ACTOR, "TARGET t;", false},  // a texture is no target
      {BLOCK_THING, "TARGET FOLLOW;", false},
      {BLOCK_ACTOR, "WAY t;", false},     // a texture's name is no way
      {BLOCK_WALL, "FEATURE2 nosuch;", false},
      {BLOCK_WALL, "SKILL9 1;", false},
      {BLOCK_WALL, "WHATEVER 1;", false},
  };
  for (const Case& c : cases) {
    object(c.kind);
    int result = 0;
    int n = statement(c.statement, &result);
    if (c.accepted) {
      EXPECT_EQ(n, 0) << c.statement;
      EXPECT_EQ(result, 1) << c.statement;
    } else {
      // Refused statements are judged by the result alone, whereas accepted ones must also report
      // no error.
      EXPECT_EQ(result, -1) << c.statement;
    }
  }
  WorldObject* thing = object(BLOCK_THING);
  EXPECT_EQ(statement("FLAGS GROUND;"), 0);
  EXPECT_EQ(thing->flags & OBJ_GROUND, OBJ_GROUND);
  WorldObject* wall = object(BLOCK_WALL);
  EXPECT_EQ(statement("FEATURE3 4;"), 0);
  EXPECT_EQ(wall->skill[2], 4096);
  // FEATURE3 writes skill index 2 and sets the matching bit, 1 << 2 = 0x04.
  EXPECT_EQ(wall->state3, 0x04);
}

TEST_F(ObjectBody, AnglesColoursOffsetsAndTexture) {
  WorldObject* thing = object(BLOCK_THING);
  thing->angle = 4000;
  EXPECT_EQ(statement("ANGLE 3.14;"), 0);
  // ANGLE adds to the angle already there and wraps at a full turn of 6433: 3.14 x 1024 gives
  // 3215, and 4000 + 3215 = 7215. target_x keeps the 3215 itself.
  EXPECT_EQ(thing->angle, 782);  // 7215 - 6433
  EXPECT_EQ(thing->target_x, 3215);
  int result = 0;
  EXPECT_EQ(statement("ANGLE 6.3;", &result), 1);  // above a full turn
  EXPECT_EQ(statement("ANGLE -1;", &result), 1);
  EXPECT_EQ(statement("MAP_COLOR 255;"), 0);

  WorldObject* wall = object(BLOCK_WALL);
  EXPECT_EQ(statement("MAP_COLOR 2;", &result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(wall->map_color, 2) << "reported, and kept";
  wall->offset_x = 1024;
  EXPECT_EQ(statement("OFFSET_X 3;"), 0);
  // OFFSET_X adds to the present offset: 1024 + 3 x 1024 = 4096.
  EXPECT_EQ(wall->offset_x, 4096);
  EXPECT_EQ(wall->speed, 3072) << "the offset a template adds";
  EXPECT_EQ(statement("OFFSET_Y 1.5;"), 1);

  // The length must be set before TEXTURE, since the wall's size is computed from it when the
  // texture is assigned, with a scale of 16 as t names none.
  wall->length = 64 * 1024;
  EXPECT_EQ(statement("TEXTURE t;"), 0);
  EXPECT_EQ(wall->texture, sym_get_object("t", SYM_TEXTURE));
  EXPECT_EQ(wall->bitmap, sym_get_object("a", SYM_BMAP));
  EXPECT_EQ(wall->size_x, 64 * 16 * 1024);  // SCALE_X x LENGTH
  WorldObject* sprite = object(BLOCK_THING);
  EXPECT_EQ(statement("TEXTURE t;"), 0);
  // A sprite takes its width from the bitmap: (4096 - 1) x 1024 / 16384 truncates to 255, just
  // under a quarter unit for 4 pixels at scale 16.
  EXPECT_EQ(sprite->size_x, ((4 * 1024 - 1) << 10) / (16 * 1024));
  EXPECT_EQ(sprite->cycle, 1024);
  EXPECT_EQ(sprite->flags & OBJ_PLAY, OBJ_PLAY);
}

TEST_F(ObjectBody, TargetsWaysAndNodes) {
  WorldObject* actor = object(BLOCK_ACTOR);
  EXPECT_EQ(statement("TARGET HOLD;"), 0);
  EXPECT_EQ(actor->target_mode, 3);
  EXPECT_EQ(actor->flags & OBJ_FAR, OBJ_FAR);
  EXPECT_EQ(statement("TARGET REPEL;"), 0);
  EXPECT_EQ(actor->target_mode, 2);
  EXPECT_EQ(statement("TARGET box;"), 0);
  // The kind of symbol found picks the mode: a thing gives 10 and fills target_object, a way gives
  // 9, fills target_way and starts at waypoint 1.0.
  EXPECT_EQ(actor->target_mode, 10);
  EXPECT_EQ(actor->target_object, &target_);
  EXPECT_EQ(actor->state1 & OBJ_S1_TURN, OBJ_S1_TURN);
  EXPECT_EQ(statement("TARGET path;"), 0);
  EXPECT_EQ(actor->target_mode, 9);
  EXPECT_EQ(actor->target_way, sym_get_object("path", SYM_WAY));
  EXPECT_EQ(actor->waypoint, 1024);
  EXPECT_EQ(statement("WAY later;"), 0) << "a way named first here is made";
  EXPECT_NE(sym_get_object("later", SYM_WAY), nullptr);

  // A name that is no object is sought as a way too under -V308.
  Symbol* t = sym_lookup_typed("t", SYM_TEXTURE);
  ASSERT_NE(t, nullptr);
  opt.v308 = 1;
  EXPECT_EQ(statement("TARGET t;"), 1);
  opt.v308 = 0;

  node_ = 1024;  // this machine is node 1
  actor->angle = 100;
  // Any distinct address will do as a region, since the test only compares the pointer.
  actor->region = reinterpret_cast<Region*>(&target_);
  // Claims player slot 1 for the actor and hides it. As the number equals this machine's node, the
  // actor's vertex position, angle and region also become the player's.
  EXPECT_EQ(statement("TARGET NODE1;"), 0);
  EXPECT_EQ(net_player_actors[1], actor);
  EXPECT_EQ(actor->node, 1);
  EXPECT_EQ(actor->flags & OBJ_INVISIBLE, OBJ_INVISIBLE);
  EXPECT_EQ(player_x_, 5 * 1024);
  EXPECT_EQ(player_y_, 6 * 1024);
  EXPECT_EQ(player_angle_, 100);
  EXPECT_EQ(world_player_region, actor->region);
  // The global still holds an address inside the fixture, so it is cleared here.
  world_player_region = nullptr;

  WorldObject* other = object(BLOCK_ACTOR);
  // The first actor to claim a slot keeps it; a second claim is reported and leaves the slot
  // unchanged.
  EXPECT_EQ(statement("NODE 1;"), 1) << "node 1 has its player actor";
  EXPECT_EQ(net_player_actors[1], actor);
  EXPECT_EQ(statement("NODE 0;"), 0);
  EXPECT_EQ(net_player_actors[0], other);
  EXPECT_EQ(player_x_, 5 * 1024) << "node 0 is not this machine";
  int result = 0;
  EXPECT_EQ(statement("NODE 4;", &result), 1);
  EXPECT_EQ(result, -1);
  // The node number is stored even though the statement fails.
  EXPECT_EQ(other->node, 4);
}

TEST_F(ObjectBody, WithoutADefinitionObjectEveryStatementFails) {
  // Called for the block kind it records, which statement() needs; the object it made current is
  // then taken away.
  object(BLOCK_WALL);
  obj_current_object = nullptr;
  int result = 0;
  // The refusal is silent: the result is -1 while the error count does not move.
  EXPECT_EQ(statement("DIST 1;", &result), 0);
  EXPECT_EQ(result, -1);
}

}  // namespace
