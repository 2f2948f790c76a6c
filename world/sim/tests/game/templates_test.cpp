// Object templates, region definitions and the block ends that apply them to
// a map: scripts compiled over a map read from the game folder.
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/bodies.h"
#include "script/parser.h"
#include "script/tests/script_text.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// Checks how script blocks reach the objects and regions of a map, and how views and screen
// objects are ordered by layer. A test that needs the map loads it first, so that its parts exist
// when a block ends and is applied to them; compile then parses a texture t with the test's text,
// and compile_more adds text that may use t again. The tests read the results from the global
// lists and the symbol table. The error count and the load mode are global too, so a test that
// goes on after an expected error resets the count.
class Templates : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("W.TX", std::string("pic\n4 4\n0123456789abcdef"));
    // Later numbers build on these: the second brick carries offsets 2 and 3, the lamps face 90
    // and 300 degrees, and the room reaches from 0 to 32.
    write("map.qlv",
          "VERTEX 0 0; VERTEX 64 0; VERTEX 64 64; VERTEX 0 64;\n"
          "REGION room 0 32;\n"
          "WALL brick 0 1 room room; WALL brick 1 2 room room 2 3; WALL brick 2 3 room room;\n"
          "WALL plain 3 0 room room;\n"
          "THING lamp 10 10 90 room; THING lamp 20 20 300 room;\n"
          "ACTOR guard 30 30 0 room;\n"
          "WAY patrol 8 8 56 8;\n"
          "PLAYER_START 16 16 0 room;\n");
    // The view test clamps against this size.
    qsc_screen_width = 320;
    qsc_screen_height = 200;
  }
  void TearDown() override {
    // Two tests switch to reload mode; left set, it would make the next test's blocks count as a
    // reload.
    world_load_mode = 0;
    LevelWorld::TearDown();
  }
  void load_map() {
    ASSERT_EQ(map_load("map.qlv"), 0);
    ASSERT_EQ(msg_error_count, 0);
  }
  // Compiles the texture t and the text: the errors counted.
  static int compile(const std::string& text) { return compile_more("BMAP pic, <W.TX>;\nTEXTURE t { BMAPS pic; }\n" + text); }
  // The same over what is compiled already.
  static int compile_more(const std::string& text) {
    ScriptText script(text);
    qsc_parse_text(script.data(), script.length());
    // This is the running total, not the errors of this text alone, so a result of 0 also says
    // that everything before it went well.
    return msg_error_count;
  }
  // The object list runs against map order, so each match goes to the front and index 0 is the
  // first one in the map. The comparison minds case, unlike the script's own lookup of names.
  static std::vector<WorldObject*> all(const char* name) {
    std::vector<WorldObject*> found;
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->name && !std::strcmp(o->name, name)) found.insert(found.begin(), o);  // map order
    return found;
  }
};

TEST_F(Templates, EveryWallOfANameIsDrawnAndSolidWithItsOwnOffsets) {
  load_map();
  ASSERT_EQ(compile("WALL brick { TEXTURE t; OFFSET_X 1; OFFSET_Y 2; FLAGS FLAG2; }"), 0);
  std::vector<WorldObject*> walls = all("brick");
  ASSERT_EQ(walls.size(), 3u);
  for (WorldObject* w : walls) {
    EXPECT_EQ(w->texture, sym_get_object("t", SYM_TEXTURE));
    EXPECT_EQ(w->flags & (OBJ_INVISIBLE | OBJ_PASSABLE), 0u) << "drawn and solid";
    // FLAG2 is the bit next above FLAG1.
    EXPECT_EQ(w->flags & (OBJ_FLAG1 << 1), OBJ_FLAG1 << 1);
    EXPECT_EQ(w->size_x, 64 * 16 * 1024) << "SCALE_X x LENGTH";
    EXPECT_NE(w->bitmap, nullptr);
  }
  // The map's offsets (the second wall has 2, 3; OFFSET_Y is one more) plus the block's.
  EXPECT_EQ(walls[0]->offset_x, 1 * 1024);
  EXPECT_EQ(walls[0]->offset_y, 2 * 1024 + 1);
  EXPECT_EQ(walls[1]->offset_x, (2 + 1) * 1024);
  // The map's 3 is held as 3073 and the block adds 2048, which makes 5121.
  EXPECT_EQ(walls[1]->offset_y, (3 + 2) * 1024 + 1);
  // Each wall keeps its own ends and regions.
  EXPECT_NE(walls[0]->vertex1, walls[1]->vertex1);
  EXPECT_EQ(walls[2]->region, region("room"));

  // INVISIBLE reaches the objects when the block names it.
  ASSERT_EQ(compile_more("WALL plain { TEXTURE t; FLAGS INVISIBLE; }"), 0);
  EXPECT_EQ(all("plain")[0]->flags & OBJ_INVISIBLE, OBJ_INVISIBLE);
}

TEST_F(Templates, ThingAnglesTurnFromTheirMapAngleAndWrap) {
  load_map();
  ASSERT_EQ(compile("THING lamp { TEXTURE t; ANGLE 1.5708; }"), 0);
  std::vector<WorldObject*> lamps = all("lamp");
  ASSERT_EQ(lamps.size(), 2u);
  Fixed quarter = 1608;                    // 1.5708 as Fixed
  // Angles are radians times 1024 with the fraction dropped: 90 degrees is 1608.5, kept as 1608,
  // and 300 degrees is 5361.6, kept as 5361.
  Fixed at90 = 1608, at300 = 5361;         // the map's angles
  EXPECT_EQ(lamps[0]->angle, at90 + quarter);
  // 5361 + 1608 = 6969 is past the full turn of 6433, so 536 remains, which is about 30 degrees.
  EXPECT_EQ(lamps[1]->angle, at300 + quarter - 6433) << "past a full turn";
  for (WorldObject* l : lamps) {
    EXPECT_EQ(l->flags & OBJ_INVISIBLE, 0u);
    // For the picture's width of 4 this is 4095 * 1024 / 16384 = 255, one step below a quarter
    // unit because of the 1 taken off first.
    EXPECT_EQ(l->size_x, ((4 * 1024 - 1) << 10) / (16 * 1024));
  }
}

TEST_F(Templates, ActorBlockOnTheMapWay) {
  load_map();
  ASSERT_EQ(compile("ACTOR guard { TEXTURE t; WAY patrol; SPEED 2; TARGET FOLLOW; }"), 0);
  WorldObject* g = all("guard")[0];
  EXPECT_EQ(g->target_mode, 1);
  EXPECT_EQ(g->target_way, sym_get_object("patrol", SYM_WAY));
  EXPECT_EQ(g->speed, 2048);
  // INVISIBLE is in the mask but not in the expected value, so this also proves it clear; an actor
  // carries the THING bit as well.
  EXPECT_EQ(g->flags & (OBJ_THING | OBJ_ACTOR | OBJ_INVISIBLE), OBJ_THING | OBJ_ACTOR);
}

TEST_F(Templates, ADefinitionOfTheHeadersOwnStaysInvisibleAndItsObjectsDoNot) {
  load_map();
  ASSERT_EQ(compile("THING spare { TEXTURE t; }"), 0);
  // The map has no spare, so the block makes an object of its own to hold the definition, and that
  // one must not be drawn.
  WorldObject* def = static_cast<WorldObject*>(sym_get_object("spare", SYM_THING));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->flags & OBJ_INVISIBLE, OBJ_INVISIBLE);
  // An object made later takes the template, without INVISIBLE.
  WorldObject* made = nullptr;
  ASSERT_EQ(obj_new_object("spare", SYM_THING, &made), 1);
  // Starts the object without INVISIBLE, so the check below would show the bit if the template
  // brought it along.
  made->flags = OBJ_THING;
  // The name is given in capitals on purpose: templates are found without regard to case.
  EXPECT_EQ(obj_template_apply_by_name(made, "SPARE"), 0);
  EXPECT_EQ(made->texture, def->texture);
  EXPECT_EQ(made->flags & OBJ_INVISIBLE, 0u);
  // An unknown name gives -1 and counts an error.
  EXPECT_EQ(obj_template_apply_by_name(made, "nosuch"), -1);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Templates, ObjectsWithoutTheirTextureTakeTheTemplateAfterTheCompile) {
  load_map();
  ASSERT_EQ(compile("THING lamp { TEXTURE t; }"), 0);
  // Objects older than their definition, left without a texture.
  for (WorldObject* l : all("lamp")) l->texture = nullptr;
  ASSERT_NE(obj_template_find("LAMP"), nullptr);
  Texture* tex = static_cast<Texture*>(sym_get_object("t", SYM_TEXTURE));
  // The result is the number of objects filled in. Only lamp has a template here, so it is 2, and
  // a second call finds nothing left to do.
  EXPECT_EQ(obj_template_apply_pending(), 2);
  for (WorldObject* l : all("lamp")) EXPECT_EQ(l->texture, tex);
  EXPECT_EQ(obj_template_apply_pending(), 0);
}

TEST_F(Templates, TemplatesOfADatabasePieceAreTemporary) {
  load_map();
  ASSERT_EQ(compile("THING lamp { TEXTURE t; }"), 0);
  // A template stored while this is set is marked temporary. It is cleared right after the call so
  // that nothing later is marked too.
  db_building = 1;
  ObjectTemplate* piece = obj_template_store(all("guard")[0]);
  db_building = 0;
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->temporary, 1u);
  // The lamp's template from the compile and the guard's from the store; the purge takes only the
  // second.
  EXPECT_EQ(count(world_templates), 2);
  obj_template_purge_temporary();
  EXPECT_EQ(count(world_templates), 1);
  EXPECT_EQ(obj_template_find("guard"), nullptr);
  EXPECT_NE(obj_template_find("lamp"), nullptr);
  // Null arguments are refused through the return value alone, and the error count stays at 0.
  EXPECT_EQ(obj_template_store(nullptr), nullptr);
  EXPECT_EQ(obj_template_apply(nullptr, obj_template_find("lamp")), -1);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Templates, ListLinksAndInterpolationStayTheObjectsOwn) {
  load_map();
  ASSERT_EQ(compile("THING lamp { TEXTURE t; }"), 0);
  WorldObject* second = all("lamp")[1];
  WorldObject marker{};
  second->right_link = &marker;
  second->interp.snap_x = 77;
  second->texture = nullptr;
  // The other lamp gets a different value, so a snapshot carried over from it would show as 5
  // instead of 77.
  all("lamp")[0]->interp.snap_x = 5;
  // Only the second lamp lost its texture, so one object is filled in.
  EXPECT_EQ(obj_template_apply_pending(), 1);
  EXPECT_EQ(second->right_link, &marker);
  EXPECT_EQ(second->interp.snap_x, 77);
  // The marker is a local of this test, so the link to it must be gone before the fixture takes
  // the world down.
  second->right_link = nullptr;
}

TEST_F(Templates, BlocksThatLackTheirPartsAreErrors) {
  load_map();
  struct Case {
    const char* text;
    int errors;
  } cases[] = {
      {"WALL brick { OFFSET_X 1; }", 1},     // no TEXTURE
      {"REGION room { FLOOR_TEX t; }", 1},  // no CEIL_TEX
      {"REGION room { AMBIENT 1; }", 1},    // neither
      {"WALL lamp { TEXTURE t; }", 1},      // a map thing's name
  };
  for (const Case& c : cases) {
    // The count runs on from case to case, so each one starts again from 0.
    msg_error_count = 0;
    msg_reset_reports();
    EXPECT_GE(compile(c.text), c.errors) << c.text;
  }
}

TEST_F(Templates, RegionHeightsStayForMapPartsAndComeFromTheBlockOtherwise) {
  load_map();
  ASSERT_EQ(compile("REGION room { FLOOR_TEX t; CEIL_TEX t; FLOOR_HGT 5; CEIL_HGT 9; AMBIENT 0.5; }\n"
                    "REGION vault { FLOOR_TEX t; CEIL_TEX t; FLOOR_HGT 5; CEIL_HGT 9; }"),
            0);
  // The map gave room its heights of 0 and 32, so the block's 5 and 9 are passed over, while its
  // ambient is taken: 0.5 * 1024 = 512. The map has no vault, so that region gets 5 and 9 from its
  // block.
  Region* room = region("room");
  EXPECT_EQ(room->floor_hgt, 0);
  EXPECT_EQ(room->ceil_hgt, 32 * 1024);
  EXPECT_EQ(room->ambient, 512);
  EXPECT_EQ(room->floor_tex, sym_get_object("t", SYM_TEXTURE));
  EXPECT_EQ(room->floor_cycle, 1024);
  Region* vault = region("vault");
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(vault->floor_hgt, 5 * 1024);
  EXPECT_EQ(vault->ceil_hgt, 9 * 1024);

  // Twice is an error once the first gave a texture; a world reload reuses it.
  EXPECT_GE(compile_more("REGION room { FLOOR_TEX t; CEIL_TEX t; }"), 1);
  msg_error_count = 0;
  msg_reset_reports();
  // In this mode a second block for room is no error: it sets the new ambient, and the map's
  // ceiling of 32 still stands.
  world_load_mode = WORLD_LOAD_RELOAD;
  ScriptText again("REGION room { FLOOR_TEX t; CEIL_TEX t; AMBIENT 2; }");
  qsc_parse_text(again.data(), again.length());
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(room->ambient, 2048);
  EXPECT_EQ(room->ceil_hgt, 32 * 1024);
}

TEST_F(Templates, WorldReloadKeepsMapRegionsAndAppliesTheBlocksAgain) {
  load_map();
  write("game.qsc", "BMAP pic, <W.TX>; TEXTURE t { BMAPS pic; }\n"
                    "WALL brick { TEXTURE t; OFFSET_X 1; }\n"
                    "THING lamp { TEXTURE t; ANGLE 1; }\n"
                    "WALL plain { TEXTURE t; } ACTOR guard { TEXTURE t; }\n"
                    "WALL unplaced { TEXTURE t; }\n");
  qsc_parse_file("game.qsc");
  ASSERT_EQ(msg_error_count, 0);
  level_link_world();
  std::vector<WorldObject*> walls = all("brick");
  Region* room = region("room");
  // Read before the reload, which must raise it by exactly one.
  uint32_t generation = world_generation;
  EXPECT_EQ(level_reload_world("game.qsc"), 1);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(world_generation, generation + 1) << "caches of the world's data start over";
  // No wall of the map has this name, so the one object is the block's own, and the reload must
  // not add a second.
  ASSERT_EQ(all("unplaced").size(), 1u);
  EXPECT_EQ(all("unplaced")[0]->flags & OBJ_INVISIBLE, OBJ_INVISIBLE) << "the header's own object stays hidden";
  for (WorldObject* w : all("brick")) {
    EXPECT_EQ(w->region, room);
    EXPECT_EQ(w->left, room);
    EXPECT_NE(w->texture, nullptr);
  }
  for (WorldObject* l : all("lamp")) EXPECT_EQ(l->region, room);
  // One each for brick, lamp, plain, guard and unplaced.
  EXPECT_EQ(count(world_templates), 5) << "a reload reuses the templates";
}

// The regions of a name are found through an index of the region list: it
// follows regions made by name during the compile, and the copies the linker
// makes of a BELOW region that two stacks share.
TEST_F(Templates, ARegionBlockReachesEveryRegionOfItsNameWhereverItWasMade) {
  // Two cellar regions lie in the map, and both hall and barn will name cellar as the region below
  // them.
  write("stacks.qlv",
        "REGION cellar 0 8; REGION hall 8 32; REGION barn 8 32; REGION cellar 0 8;\n"
        "PLAYER_START 16 16 0 hall;\n");
  ASSERT_EQ(map_load("stacks.qlv"), 0);
  // The cellar is named by hall before its own block comes, and attic, which the map lacks, is
  // made in the middle of the compile.
  ASSERT_EQ(compile("REGION hall { FLOOR_TEX t; CEIL_TEX t; BELOW cellar; }\n"
                    "REGION cellar { FLOOR_TEX t; CEIL_TEX t; AMBIENT 0.25; }\n"
                    "REGION attic { FLOOR_TEX t; CEIL_TEX t; AMBIENT 0.25; }\n"
                    "REGION barn { FLOOR_TEX t; CEIL_TEX t; BELOW cellar; }\n"),
            0);
  level_link_world();
  // What a walk of the list finds of a name.
  auto regions_of = [](const char* name) {
    std::vector<Region*> found;
    for (Region* r = world_regions; r; r = r->next)
      if (r->name && sym_compare_nocase(r->name, name) == 0) found.push_back(r);
    return found;
  };
  ASSERT_EQ(regions_of("cellar").size(), 3u) << "the map's two parts and the linker's copy of the shared one";
  ASSERT_EQ(regions_of("attic").size(), 1u) << "made by its block";
  for (Region* r : regions_of("cellar")) EXPECT_EQ(r->ambient, 256);

  // By now the list holds a region made by a block and a copy made at link time, and the blocks
  // must reach both. CELLAR in capitals must find them as well.
  world_load_mode = WORLD_LOAD_RELOAD;
  ASSERT_EQ(compile_more("REGION CELLAR { FLOOR_TEX t; CEIL_TEX t; AMBIENT 2; }\n"
                         "REGION attic { FLOOR_TEX t; CEIL_TEX t; AMBIENT 3; }\n"),
            0);
  for (Region* r : regions_of("cellar")) EXPECT_EQ(r->ambient, 2048) << "index " << r->index;
  EXPECT_EQ(regions_of("attic")[0]->ambient, 3072);
  EXPECT_EQ(regions_of("hall")[0]->ambient, 0);
}

TEST_F(Templates, ViewsAreClampedToTheScreenAndOrderedByLayer) {
  ASSERT_EQ(compile("VIEW a { POS_X 300; SIZE_X 100; POS_Y -5; SIZE_Y 300; LAYER 2; }\n"
                    "VIEW b { LAYER 2; }\nVIEW c { LAYER 1; }"),
            0);
  View* a = static_cast<View*>(sym_get_object("a", SYM_VIEW));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pos_x, 300 * 1024);
  // 300 + 100 would end at 400 on a screen 320 wide, so 20 is left of the width.
  EXPECT_EQ(a->size_x, 20 * 1024);
  EXPECT_EQ(a->pos_y, 0);
  // The position is first raised from -5 to 0, and the height of 300 is then cut to the screen's
  // 200.
  EXPECT_EQ(a->size_y, 200 * 1024);
  std::string order;
  for (View* v = world_views; v; v = v->next) order += v->name;
  // Lower layers come first and equal layers keep the order they were placed in: c has layer 1,
  // then a and b share layer 2.
  EXPECT_EQ(order, "cab");
  // Placed again (a reload of a), it goes behind the other of its layer.
  qsc_place_by_layer(&world_views, a);
  order.clear();
  for (View* v = world_views; v; v = v->next) order += v->name;
  EXPECT_EQ(order, "cba");
}

TEST_F(Templates, ScreenObjectsArePlacedByLayer) {
  ScreenObject s[4]{};
  const Fixed layers[] = {2048, 2048, 1024, 0};
  ScreenObject* head = nullptr;
  for (int i = 0; i < 4; ++i) {
    s[i].layer = layers[i];
    s[i].number = i;
    qsc_place_by_layer(&head, &s[i]);
  }
  std::vector<int> order;
  for (ScreenObject* o = head; o; o = o->next) order.push_back(o->number);
  // Number 3 has layer 0 and number 2 has layer 1, so they lead; 0 and 1 share layer 2 and stay in
  // the order they came.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 0, 1}));
}

}  // namespace
