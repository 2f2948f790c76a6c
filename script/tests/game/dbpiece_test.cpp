// Database rows and their map pieces: reading a data file with BUILDING rows,
// BUILD and UNBUILD in and out of the world, regions, and the release.
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/platform/plat_video.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/database.h"
#include "script/dbpiece.h"
#include "script/parser.h"
#include "world/define.h"
#include "world/object_sound.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// A room of 256 x 256 units whose bottom and top walls give the region of any
// point inside it, with a post to place pieces around.
constexpr const char* kRoom =
    "VERTEX 0 0; VERTEX 256 0; VERTEX 256 256; VERTEX 0 256;\n"
    "REGION room 0 64;\n"
    "WALL edge 0 1 room outside;\n"
    "WALL edge 2 3 room outside;\n"
    "THING post 100 100 0 room;\n";

// A house piece: a fence whose first end is its lowest vertex, and a chair.
constexpr const char* kHouseMap =
    "VERTEX 0 0; VERTEX 8 0;\n"
    "REGION hall 0 32; REGION yard 0 32;\n"
    "WALL fence 0 1 hall yard;\n"
    "THING chair 2 4 0 hall;\n";
constexpr const char* kHouseScript = "MAPFILE <HOUSE.QLV>;\nSTRING note, \"house\";\n";

// A lamp piece whose lowest point is a thing.
constexpr const char* kLampMap =
    "VERTEX 0 5; VERTEX 4 6;\n"
    "REGION porch 0 32; REGION garden 0 32;\n"
    "WALL rail 0 1 garden garden;\n"
    "THING lamp 1 1 0 porch;\n";
constexpr const char* kLampScript = "MAPFILE LAMP.QLV;\n";

// The kinds of the pieces' objects: the rows' objects take them by name.
constexpr const char* kKinds =
    "BMAP wood, <WOOD.TX>;\n"
    "TEXTURE oak { BMAPS wood; }\n"
    "WALL fence { TEXTURE oak; }\n"
    "THING chair { TEXTURE oak; }\n"
    "WALL rail { TEXTURE oak; }\n"
    "THING lamp { TEXTURE oak; }\n";

class Pieces : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("ROOM.QLV", kRoom);
    write("HOUSE.QLV", kHouseMap);
    write("HOUSE.QSC", kHouseScript);
    write("LAMP.QLV", kLampMap);
    write("LAMP.QSC", kLampScript);
    write("WOOD.TX", "wood\n2 2\nABCD");
  }

  // Reads the room and compiles a script made of the given blocks.
  void load(const std::string& data, const std::string& blocks) {
    write("ROWS.TXT", data);
    write("GAME.QSC", std::string("// the level\n") + kKinds + blocks + "\nSKILL after { VAL 7; }\n");
    ASSERT_EQ(map_load("ROOM.QLV"), 0);
    level_link_world();
    qsc_parse_file("GAME.QSC");
    base_vertices = vertices_in_world();
  }
  static std::string houses() {
    return "DATABASE houses { DATAFILE <ROWS.TXT>; SEPARATOR \";\"; BUILDING; POS_X; POS_Y; STRING label; }\n"
           "DATAVIEW street { DATABASE houses; }\n";
  }
  int base_vertices = 0;
  static DataView* view(const char* name = "street") {
    Symbol* s = sym_lookup_typed(name, SYM_DATAVIEW);
    return s ? static_cast<DataView*>(s->object) : nullptr;
  }
  static WorldObject* object(const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_THING);
    return s ? static_cast<WorldObject*>(s->object) : nullptr;
  }
  static int pieces_in_world() {
    int n = 0;
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->name && std::strcmp(o->name, DB_PIECE_OBJECT_NAME) == 0) ++n;
    return n;
  }
  static int vertices_in_world() {
    int n = 0;
    for (Vertex* v = world_vertices; v; v = v->next) ++n;
    return n;
  }
  static bool sorted_newest_first() {
    for (WorldObject* o = world_objects; o && o->next; o = o->next)
      if (o->next->number >= o->number) return false;
    for (Vertex* v = world_vertices; v && v->next; v = v->next)
      if (v->next->number >= v->number) return false;
    return true;
  }
  // Row k in row-list order (newest first).
  static DatabasePiece* row(int k) {
    DatabasePiece* r = world_databases ? world_databases->rows : nullptr;
    while (r && k-- > 0) r = r->next;
    return r;
  }
};

TEST_F(Pieces, RowsLoadTheirPiecesOutOfTheWorldAndTheScriptGoesOn) {
  load("HOUSE.QSC;10;20;first\nLAMP.QSC;50;60;second\n", houses());
  EXPECT_EQ(msg_error_count, 0);
  ASSERT_NE(world_databases, nullptr);
  EXPECT_EQ(world_databases->record_count, 2);
  // The statement after the blocks was read where the parse had been.
  EXPECT_NE(sym_lookup_typed("after", SYM_SKILL), nullptr);
  EXPECT_EQ(pieces_in_world(), 0);
  EXPECT_EQ(base_vertices, 5 + 6);  // the room's, the post's and the kinds' definitions

  DatabasePiece* lamp = row(0);
  DatabasePiece* house = row(1);
  ASSERT_NE(house, nullptr);
  EXPECT_STREQ(house->building, "HOUSE.QSC");
  EXPECT_EQ(house->object_count, 2);
  EXPECT_EQ(house->vertex_count, 3);  // two map vertices and the chair's
  EXPECT_STREQ(house->first_object->name, DB_PIECE_OBJECT_NAME);
  // The fence's first end is the lowest point; it runs to the right, so the
  // piece stands in its LEFT region.
  EXPECT_EQ(house->region, house->last_object->left);
  // The lamp is lower than the rail: the piece takes the lamp's region.
  EXPECT_EQ(lamp->region, lamp->first_object->region);
  EXPECT_NE(lamp->region, lamp->last_object->region);
  auto* label = static_cast<StringDef*>(house->fields[3]);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->text, "first");
}

TEST_F(Pieces, BuildPlacesThePiecesOnceAndUnbuildTakesThemOut) {
  load("HOUSE.QSC;10;20;first\nLAMP.QSC;50;60;second\n", houses());
  ASSERT_EQ(msg_error_count, 0);
  DataView* street = view();
  ASSERT_NE(street, nullptr);
  ASSERT_EQ(street->selection_count, 2);
  DatabasePiece* house = row(1);
  WorldObject* chair = house->first_object;
  Region* room = object("post")->region;

  EXPECT_EQ(db_build(street), 1);
  EXPECT_EQ(db_build(street), 1);
  EXPECT_EQ(pieces_in_world(), 4);
  EXPECT_EQ(vertices_in_world(), base_vertices + 3 + 3);
  EXPECT_TRUE(sorted_newest_first());
  EXPECT_EQ(chair->vertex1->x, 12 * 1024);
  EXPECT_EQ(chair->vertex1->y, 24 * 1024);
  // The row's point lies in the room: what stood in the piece's region moves there.
  EXPECT_EQ(house->region, room);
  EXPECT_EQ(house->last_object->left, room);

  // Out again: the newest piece's run is at the head of both lists.
  EXPECT_EQ(db_unbuild(street), 1);
  EXPECT_EQ(pieces_in_world(), 0);
  EXPECT_EQ(vertices_in_world(), base_vertices);

  // Again around the post: the snapshot plus the post's position.
  street->genius = object("post");
  EXPECT_EQ(db_build(street), 1);
  EXPECT_EQ(chair->vertex1->x, (12 + 100) * 1024);
  EXPECT_EQ(chair->vertex1->y, (24 + 100) * 1024);
  EXPECT_EQ(pieces_in_world(), 4);
  EXPECT_TRUE(sorted_newest_first());
}

// Objects are found by number (a save's targets) and by name (the blocks'
// templates) through an index of the object list, and walked by the views in
// list order from a copy of it: both must follow the runs that BUILD links in
// below newer objects and UNBUILD takes out, and the objects made at the head.
TEST_F(Pieces, ObjectsAreFoundByNumberAndNameWhereverBuildPutsThem) {
  load("HOUSE.QSC;10;20;first\nLAMP.QSC;50;60;second\n", houses() + "THING lantern { TEXTURE oak; }\n");
  ASSERT_EQ(msg_error_count, 0);
  // What a walk of the list finds.
  auto check = [](const char* when) {
    SCOPED_TRACE(when);
    for (WorldObject* o = world_objects; o; o = o->next) {
      WorldObject* first = world_objects;
      while (first->number != o->number) first = first->next;
      EXPECT_EQ(obj_find_object(o->number), first);
    }
    for (const char* name : {"edge", "POST", "lantern", DB_PIECE_OBJECT_NAME}) {
      std::vector<WorldObject*> walked, found;
      for (WorldObject* o = world_objects; o; o = o->next)
        if (o->name && sym_compare_nocase(o->name, name) == 0) walked.push_back(o);
      for (WorldObject* o : obj_objects_named(name))
        if (sym_compare_nocase(o->name, name) == 0) found.push_back(o);
      EXPECT_EQ(found, walked) << name;
    }
    std::vector<WorldObject*> listed;
    for (WorldObject* o = world_objects; o; o = o->next) listed.push_back(o);
    std::span<WorldObject* const> order = obj_objects_last_first();
    EXPECT_EQ(std::vector<WorldObject*>(order.rbegin(), order.rend()), listed);
  };
  check("loaded");
  std::vector<int32_t> piece_numbers;
  EXPECT_EQ(db_build(view()), 1);
  ASSERT_EQ(pieces_in_world(), 4);
  ASSERT_NE(world_objects->name, DB_PIECE_OBJECT_NAME) << "the pieces lie below the lantern";
  for (WorldObject* o = world_objects; o; o = o->next)
    if (o->name == DB_PIECE_OBJECT_NAME) piece_numbers.push_back(o->number);
  check("built");
  EXPECT_EQ(db_unbuild(view()), 1);
  check("taken out");
  for (int32_t n : piece_numbers) EXPECT_EQ(obj_find_object(n), nullptr);
  EXPECT_EQ(msg_error_count, 4) << "each missing number is reported";
  EXPECT_EQ(db_build(view()), 1);
  check("built again");
  WorldObject* made = nullptr;
  obj_new_object("lantern", SYM_THING, &made);
  obj_new_object("lantern", SYM_THING, &made);
  check("made at the head");
}

TEST_F(Pieces, OnlySelectedRowsAreBuiltAndRowsWithoutAPieceAreSkipped) {
  load("HOUSE.QSC;10;20;first\n;30;30;plain\nLAMP.QSC;50;60;second\n", houses());
  ASSERT_EQ(msg_error_count, 0);
  DataView* street = view();
  ASSERT_EQ(db_select(street, 3, "fi"), 0);
  EXPECT_EQ(db_build(street), 1);
  EXPECT_EQ(pieces_in_world(), 2);
  EXPECT_EQ(row(1)->object_count, 0);
  EXPECT_EQ(db_build(nullptr), -1);
  EXPECT_EQ(db_unbuild(nullptr), -1);
}

TEST_F(Pieces, TheReleaseFreesPiecesInAndOutOfTheWorld) {
  load("HOUSE.QSC;10;20;first\nLAMP.QSC;50;60;second\n", houses());
  ASSERT_EQ(msg_error_count, 0);
  ASSERT_EQ(db_select(view(), 3, "second"), 0);
  db_build(view());
  world_release(WORLD_RELEASE_ALL);  // one piece in the world, one out: no leak
  EXPECT_EQ(world_objects, nullptr);
  EXPECT_EQ(world_databases, nullptr);
}

TEST_F(Pieces, ABuildingWithErrorsEndsTheDataAndIsTakenApart) {
  write("BAD.QSC", "MAPFILE <HOUSE.QLV>;\nNOT_A_STATEMENT;\n");
  load("HOUSE.QSC;10;20;first\nBAD.QSC;1;1;broken\nLAMP.QSC;50;60;never\n", houses());
  EXPECT_GT(msg_error_count, 0);
  ASSERT_NE(world_databases, nullptr);
  EXPECT_EQ(world_databases->record_count, 1);
  EXPECT_EQ(pieces_in_world(), 0);
}

// A row's position far outside the map's range ends the data with a report,
// however many digits it has; the piece's own numbers stay within range.
TEST_F(Pieces, APositionOutsideTheMapsRangeIsReported) {
  for (const char* position : {"177777777777777777777777", "-177777777777777777777777", "2100000"}) {
    SCOPED_TRACE(position);
    clear_world();
    load(std::string("HOUSE.QSC;") + position + ";20;far\nLAMP.QSC;50;60;never\n", houses());
    EXPECT_GT(msg_error_count, 0);
    const ErrorReport* first = msg_stored_report(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(std::string(first->reason).find("outside the map's range"), std::string::npos) << first->reason;
    ASSERT_NE(world_databases, nullptr);
    EXPECT_EQ(world_databases->record_count, 0);
  }
}

TEST_F(Pieces, ADatabaseInsideABuildingIsRefused) {
  write("NEST.QSC",
        "DATABASE inner { DATAFILE <ROWS.TXT>; SEPARATOR \";\"; BUILDING; POS_X; POS_Y; STRING label; }\n");
  load("NEST.QSC;1;1;self\n", houses());
  EXPECT_GT(msg_error_count, 0);
  EXPECT_EQ(world_databases->next ? world_databases->next->record_count : -1, 0);
}

TEST_F(Pieces, PlacementWithoutASnapshotOrOutsideItFails) {
  Database db{};
  DatabasePiece piece{};
  piece.vertex_count = 2;
  EXPECT_EQ(db_place_piece_vertices(&db, nullptr, &piece), -1);
  int32_t snapshot[4] = {1, 2, 3, 4};
  db.vertex_snapshot = snapshot;
  db.snapshot_length = 2;
  db.snapshot_vertex_count = 10;
  piece.vertex_number = 9;  // index 1: one vertex short
  EXPECT_EQ(db_place_piece_vertices(&db, nullptr, &piece), -1);
  piece.vertex_number = 11;  // index -1
  EXPECT_EQ(db_place_piece_vertices(&db, nullptr, &piece), -1);
}

// A piece built while the view stands still: the view's transform places its
// vertices at once, so the chair is heard where it stands in the same tick
// and drawn there in the next frame, though the camera neither moved nor
// turned (its vertices are carried on from there by the camera's movement
// alone).
TEST_F(Pieces, ABuiltThingIsHeardAndDrawnWhereItStands) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  ASSERT_EQ(plat_video_init(), 1);
  load("HOUSE.QSC;10;20;first\n", houses());
  ASSERT_EQ(msg_error_count, 0);
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  world_has_map = 1;
  qsc_screen_width = 320;
  qsc_screen_height = 200;
  ASSERT_NE(sw_init(320, 200), nullptr);
  // The camera at (2, 20) looking along x; a first frame before the build.
  Region* room = object("post")->region;
  *vm_skill_player_x = 2 * 1024;
  *vm_skill_player_y = 20 * 1024;
  *vm_skill_player_z = 16 * 1024;
  *input_skill_player_angle = 0;
  world_player_region = room;
  world_update_floor_ceil(room);
  sw_render_frame();
  sw_end_views();

  ASSERT_EQ(db_build(view()), 1);
  WorldObject* chair = row(0)->first_object;
  ASSERT_EQ(chair->vertex1->x, 12 * 1024);
  ASSERT_EQ(chair->vertex1->y, 24 * 1024);
  // 10 ahead and 4 to the left, as the sound front-end is given it.
  SoundObjectView heard = world_object_sound_view(chair);
  EXPECT_EQ(heard.camera_x[0], 4 * 1024);
  EXPECT_EQ(heard.camera_z[0], -10 * 1024);

  // The next frame, the view unchanged, then one unit further along x: the
  // chair's columns lie about the hand-worked column of its middle, side over
  // depth of the way from the view's middle to its edge at tan(0.5):
  // 159 - (4 / 10) / tan(0.5) x 160 = 41.8, then 159 - (4 / 9) / tan(0.5) x 160 = 28.8.
  for (int step = 0; step < 2; ++step) {
    *vm_skill_player_x = (2 + step) * 1024;
    sw_render_frame();
    sw_end_views();
    const WallEntry* seen = nullptr;
    for (const WallEntry* e = sw_entry_list; e; e = e->link)
      if (e->object == chair) seen = e;
    ASSERT_NE(seen, nullptr) << "step " << step << ": the chair is not in the view";
    double middle = (seen->start_x + seen->end_x) / 2048.0;
    EXPECT_NEAR(middle, 159 - 4.0 / (10 - step) / std::tan(0.5) * 160, 1.0) << "step " << step;
  }
  sw_free();
  plat_video_shutdown();
}

}  // namespace
