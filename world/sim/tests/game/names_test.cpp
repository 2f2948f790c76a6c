// Names that outlive the level's symbols: once a level is built its symbols
// are swept, and the regions, walls, things, actors, templates, views and
// databases go on with the world's own copies of their names, through
// FIND_WAY and FOLLOW_WALLS, BUILD and the labels of the position check.
#include <cstring>
#include <string>

#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/dbpiece.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/define.h"
#include "world/herecheck.h"
#include "world/names.h"
#include "world/records/world.h"
#include "world/tests/game/motion_fixture.h"

namespace {

constexpr Fixed kNamesUnit = 1024;

// The level: a cellar of two parts (0..4 and 4..16, equal
// heights, joined by a seam), a pillar in the second part, a chest behind
// the pillar and a way for FIND_WAY to fill.
constexpr const char* kCellarMap =
    "VERTEX 0 0; VERTEX 4 0; VERTEX 16 0; VERTEX 16 16; VERTEX 4 16; VERTEX 0 16;\n"
    "VERTEX 7 5; VERTEX 9 5; VERTEX 9 11; VERTEX 7 11;\n"
    "REGION Cellar 0 8; REGION Cellar 0 8; REGION Pillar 8 8;\n"
    "WALL edge 0 1 0 0; WALL seam 1 4 0 1; WALL edge 4 5 0 0; WALL edge 5 0 0 0;\n"
    "WALL edge 1 2 1 1; WALL edge 2 3 1 1; WALL edge 3 4 1 1;\n"
    "WALL stone 6 7 Pillar 1; WALL stone 7 8 Pillar 1; WALL stone 8 9 Pillar 1; WALL stone 9 6 Pillar 1;\n"
    "THING chest 12 8 0 1;\n"
    "WAY route 1 1 2 2;\n"
    "PLAYER_START 5 8 0 1;\n";

// A house piece for the database rows.
constexpr const char* kHouseMap =
    "VERTEX 0 0; VERTEX 2 0;\n"
    "REGION porch 0 8; REGION yard 0 8;\n"
    "WALL fence 0 1 porch yard;\n"
    "THING chair 1 1 0 porch;\n";

constexpr const char* kNamesScript =
    "BMAP wood, <WOOD.TX>;\n"
    "TEXTURE oak { BMAPS wood; }\n"
    "WALL edge { TEXTURE oak; }\n"
    "WALL stone { TEXTURE oak; }\n"
    "WALL seam { TEXTURE oak; }\n"
    "WALL fence { TEXTURE oak; }\n"
    "THING chest { TEXTURE oak; }\n"
    "THING chair { TEXTURE oak; }\n"
    "ACTION seek { FIND_WAY route, chest; }\n"
    "DATABASE houses { DATAFILE <ROWS.TXT>; SEPARATOR \";\"; BUILDING; POS_X; POS_Y; }\n"
    "DATAVIEW street { DATABASE houses; }\n";

class Names : public MotionWorld {
 protected:
  void SetUp() override {
    MotionWorld::SetUp();
    write("CELLAR.QLV", kCellarMap);
    write("HOUSE.QLV", kHouseMap);
    write("HOUSE.QSC", "MAPFILE <HOUSE.QLV>;\n");
    write("ROWS.TXT", "HOUSE.QSC;2;2\n");
    write("WOOD.TX", "wood\n2 2\nABCD");
    write("GAME.QSC", kNamesScript);
    std::snprintf(eng_script_name, sizeof eng_script_name, "GAME.QSC");
    std::snprintf(level_map_name, sizeof level_map_name, "CELLAR.QLV");
    // The level as start-up builds it, then a change to the same map.
    qsc_register_builtin_synonyms();
    ASSERT_EQ(map_load("CELLAR.QLV"), 0);
    qsc_parse_internal_script();
    qsc_parse_file("GAME.QSC");
    level_reset_start_state();
    level_clear_instance_links();
    level_link_world();
    ASSERT_EQ(msg_error_count, 0);
    // The change sweeps the new level's symbols once it is built; the script
    // has no palette, so it ends with that one report.
    ASSERT_EQ(level_change("CELLAR.QLV"), -1);
    ASSERT_EQ(msg_error_count, 1);
    msg_error_count = 0;
    level_link_world();
    ASSERT_EQ(sym_lookup_typed("chest", SYM_THING), nullptr) << "the symbols were swept";
  }
  static Region* region_named(const char* name) {
    for (Region* r = world_regions; r; r = r->next)
      if (r->name && std::strcmp(r->name, name) == 0) return r;
    return nullptr;
  }
  static WorldObject* object_named(const char* name) {
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->name && std::strcmp(o->name, name) == 0) return o;
    return nullptr;
  }
  static ScriptAction* action_named(const char* name) {
    for (ScriptAction* a = qsc_action_list; a; a = a->next)
      if (a->name && std::strcmp(a->name, name) == 0) return a;
    return nullptr;
  }
};

TEST_F(Names, RecordsKeepTheirNamesAfterTheSweep) {
  Region* cellar = region_named("Cellar");
  ASSERT_NE(cellar, nullptr);
  ASSERT_NE(region_named("Pillar"), nullptr);
  // The two parts of the cellar share one name, so the wall between them,
  // with equal heights on both sides, is a curtain.
  WorldObject* seam = object_named("seam");
  ASSERT_NE(seam, nullptr);
  ASSERT_NE(seam->region, seam->left);
  EXPECT_EQ(seam->region->name, seam->left->name);
  EXPECT_TRUE(seam->flags & OBJ_CURTAIN);
  ASSERT_NE(object_named("chest"), nullptr);
  ASSERT_NE(world_dataviews, nullptr);
  EXPECT_STREQ(world_dataviews->name, "street");
  EXPECT_STREQ(world_databases->name, "houses");

  // A template is found by its name at run time.
  WorldObject* chest = object_named("chest");
  chest->texture = nullptr;
  EXPECT_EQ(obj_template_apply_by_name(chest, "chest"), 0);
  EXPECT_NE(chest->texture, nullptr);
  EXPECT_STREQ(chest->name, "chest");

  // The position check labels regions by their names.
  char label[64];
  herecheck_region_label(cellar, label, sizeof label);
  EXPECT_EQ(std::string(label), "#" + std::to_string(cellar->index) + " Cellar");

  EXPECT_GT(world_name_count(), 0);
  world_release(WORLD_RELEASE_OBJECTS);
  EXPECT_EQ(world_name_count(), 0) << "the names go with their records";
}

TEST_F(Names, FindWayFollowsTheWallsOfANamedRegion) {
  world_player_region = object_named("chest")->region;
  *vm_skill_player_x = 5 * kNamesUnit;
  *vm_skill_player_y = 8 * kNamesUnit;
  ScriptAction* seek = action_named("seek");
  ASSERT_NE(seek, nullptr);
  testing::internal::CaptureStderr();
  vm_run_action(seek);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "\nFOLLOW_WALLS reg Pillar mode 0\nFOLLOW_WALLS reg Pillar mode 1");
}

TEST_F(Names, BuildAfterALevelChange) {
  DataView* street = world_dataviews;
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(db_build(street), 1);
  WorldObject* chair = object_named("chair");
  ASSERT_NE(chair, nullptr);
  EXPECT_NE(chair->texture, nullptr);
  EXPECT_EQ(db_unbuild(street), 1);
}

}  // namespace
