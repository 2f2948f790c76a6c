// The map reader: text and binary maps of one level, statement rules, and bad maps.
#include <cmath>

#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// Writes small maps into the scratch folder, as statements or as bytes put together by Bin, loads
// them with map_load and checks the records, the player cells and the error count. The result
// tells the outcomes apart: 0 for a map that loaded, -1 for a file that is missing or shorter than
// the header, -2 for bad contents. A load adds to what the world already holds, so clear_world
// separates loads that must start empty.
class MapReader : public LevelWorld {};

// One small level: a room A in two parts split by a curtain, a room B, a
// thing, an actor, the player start and a way.
const char* kTextMap =
    "VERTEX 0 0; VERTEX 10 0; VERTEX 10 10; VERTEX 0 10; VERTEX 20 0 2.5;\n"
    "REGION A 0 8; REGION A 0 8; REGION B -1 12.5; REGION C 20 30;\n"
    "WALL w1 0 1 0 2; WALL w2 1 2 0 1 3 4; WALL w3 2 3 1 2; WALL w4 1 4 2 2;\n"
    "THING lamp 5 5 90 0; ACTOR guard 2.5 7 180 1;\n"
    "PLAYER_START 1.5 2 45 2;\n"
    "WAY path 1 2 3.5 4;\n";

// Repeats kTextMap record by record in the same order, since indexes and list positions are part
// of the comparison. The way has to stay last: the truncation test cuts it off by its length.
std::string binary_map() {
  LevelWorld::Bin b;
  b.vertex(0, 0).vertex(10, 0).vertex(10, 10).vertex(0, 10).vertex(20, 0, 2.5f);
  b.region("A", 0, 8).region("A", 0, 8).region("B", -1, 12.5f).region("C", 20, 30);
  b.wall("w1", 0, 1, 0, 2).wall("w2", 1, 2, 0, 1, 3, 4).wall("w3", 2, 3, 1, 2).wall("w4", 1, 4, 2, 2);
  b.thing(4, "lamp", 5, 5, 90, 0).thing(5, "guard", 2.5f, 7, 180, 1);
  b.start(1.5f, 2, 45, 2);
  // Type, name, number of points, then x and y for each point: 4 + 5 + 4 + 16 = 29 bytes.
  b.u32(7).name("path").u32(2).f32(1).f32(2).f32(3.5f).f32(4);
  return b.str();
}

// What both forms must give, as text to compare.
std::string describe_world() {
  // Links are written as numbers, indexes or names because addresses can differ between two loads;
  // -1 stands for a missing link.
  std::string s;
  char line[256];
  for (Vertex* v = world_vertices; v; v = v->next) {
    std::snprintf(line, sizeof line, "V%d %d %d %d\n", v->number, v->x, v->y, v->z);
    s += line;
  }
  for (Region* r = world_regions; r; r = r->next) {
    std::snprintf(line, sizeof line, "R%d %s %d %d top%d idx%d same%d\n", r->index, r->name, r->floor_hgt,
                  r->ceil_hgt, r->top ? r->top->index : -1, r->stack_index,
                  r->same_name ? r->same_name->index : -1);
    s += line;
    for (WorldObject* o = r->right_list; o; o = o->right_link) s += std::string(" right ") + o->name + "\n";
    for (WorldObject* o = r->left_list; o; o = o->left_link) s += std::string(" left ") + o->name + "\n";
  }
  for (WorldObject* o = world_objects; o; o = o->next) {
    // vertex2, left and the offsets are read for walls alone; a thing prints fixed values in those
    // columns.
    bool wall = !(o->flags & OBJ_THING);
    std::snprintf(line, sizeof line, "O%d %s %x v%d/%d r%d l%d a%d ox%d oy%d\n", o->number, o->name, o->flags,
                  o->vertex1->number, wall ? o->vertex2->number : -1, o->region ? o->region->index : -1,
                  wall && o->left ? o->left->index : -1, o->angle, wall ? o->offset_x : 0,
                  wall ? o->offset_y : 0);
    s += line;
  }
  // The walk relies on the null entry that linking leaves behind the last actor.
  for (int i = 0; world_actors[i]; ++i) s += std::string("actor ") + world_actors[i]->name + "\n";
  for (Way* w = world_ways; w; w = w->next) {
    std::snprintf(line, sizeof line, "W%d %s %d", w->number, w->name, w->point_count);
    s += line;
    for (int i = 0; i < w->point_count; ++i) {
      std::snprintf(line, sizeof line, " %d,%d", w->points[i].x, w->points[i].y);
      s += line;
    }
    s += "\n";
  }
  return s;
}

TEST_F(MapReader, TextAndBinaryFormsOfOneLevelGiveTheSameWorld) {
  std::string worlds[2];
  const char* names[2] = {"level.qlv", "level.bin"};
  for (int form = 0; form < 2; ++form) {
    clear_world();
    write(names[form], form == 0 ? kTextMap : binary_map());
    ASSERT_EQ(map_load(names[form]), 0) << names[form];
    EXPECT_EQ(msg_error_count, 0);
    EXPECT_EQ(world_has_map, 1);
    // A stack of C over B, set as a REGION definition would, links the same way in both.
    region("C")->below = region("B");
    // Must run before describe_world, which prints the stacks, region lists and actors that
    // linking sets up.
    level_link_world();
    EXPECT_EQ(player_x, 1536);
    EXPECT_EQ(player_y, 2048);
    // Angles are radians times 1024, cut to a whole number: 45 degrees is 0.7854 * 1024 = 804.2,
    // so 804.
    EXPECT_EQ(player_angle, 804);
    // Index 2 is B: the player's region is not moved up to the stack head C.
    EXPECT_EQ(world_player_region, obj_region_by_index(2));
    worlds[form] = describe_world();
  }
  EXPECT_EQ(worlds[0], worlds[1]);
  // Spot checks of the shared result.
  EXPECT_EQ(count(world_vertices), 7);  // five, and one each for the thing and the actor
  EXPECT_EQ(count(world_regions), 4);
  EXPECT_EQ(region("B")->top, region("C"));
  EXPECT_EQ(region("B")->stack_index, 2);
  EXPECT_EQ(region("C")->stack_index, 1);
  // w4 lies in B both sides: after linking both sides are the stack head C.
  EXPECT_EQ(object("w4")->region, region("C"));
  EXPECT_EQ(object("w4")->left, region("C"));
  EXPECT_EQ(count(world_objects), 6);
  WorldObject* w2 = object("w2");
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->offset_x, 3 << 10);
  // The reader adds one Fixed step to a wall's y offset, also when the map gives none, as for w1
  // below.
  EXPECT_EQ(w2->offset_y, (4 << 10) + 1);
  EXPECT_EQ(w2->length, 10240);
  EXPECT_EQ(object("w1")->offset_y, 1);
  EXPECT_EQ(object("lamp")->angle, 1608);
  // w2 lies between the two parts of A with equal heights.
  EXPECT_TRUE(w2->flags & OBJ_CURTAIN);
  EXPECT_FALSE(object("w1")->flags & OBJ_CURTAIN);
  EXPECT_EQ(world_actors[0], object("guard"));
  EXPECT_EQ(minx, 0);
  // The bounds come from the objects, and w4 is the one that reaches x 20.
  EXPECT_EQ(maxx, 20 << 10);
  EXPECT_EQ(maxy, 10 << 10);
}

// Keywords may be lower case, an unknown statement is passed over without an error, and a wall may
// name its regions instead of giving indexes.
TEST_F(MapReader, TextStatementRules) {
  write("m.qlv",
        "vertex 0 0; VERTEX 3 4; VERTEX 1 1 -2;\n"
        "WALL w 0 1 Hall Yard;\n"
        "WAY three 1 2 3; WAY fine 1.001 1.001 1.5 2;\n"
        "UNKNOWN 1 2 3; THING t 1 1 360 Hall;\n");
  ASSERT_EQ(map_load("m.qlv"), 0);
  EXPECT_EQ(msg_error_count, 0);
  WorldObject* w = object("w");
  // The ends are 3 and 4 units apart on the two axes, so the length is 5 * 1024.
  EXPECT_EQ(w->length, 5120);
  EXPECT_EQ(w->offset_x, 0);
  EXPECT_EQ(w->offset_y, 1);
  // Region names never seen become regions.
  ASSERT_NE(region("Hall"), nullptr);
  EXPECT_EQ(w->region, region("Hall"));
  EXPECT_EQ(w->left, region("Yard"));
  // A full circle is allowed and does not wrap to 0: 6.2832 * 1024 = 6433.98, cut to 6433.
  EXPECT_EQ(object("t")->angle, 6433);
  Way* three = static_cast<Way*>(sym_lookup_typed("three", SYM_WAY)->object);
  // Three numbers do not make pairs, so the way is kept without points, yet the load succeeds.
  EXPECT_EQ(three->point_count, 0);
  EXPECT_EQ(three->points, nullptr);
  Way* fine = static_cast<Way*>(sym_lookup_typed("fine", SYM_WAY)->object);
  ASSERT_EQ(fine->point_count, 2);
  // x goes through single precision (1001 thousandths), y does not (1000).
  EXPECT_EQ(fine->points[0].x, 1025);
  EXPECT_EQ(fine->points[0].y, 1024);
  EXPECT_EQ(fine->points[1].x, 1536);
  EXPECT_EQ(fine->source, nullptr);
  EXPECT_EQ(fine->number, three->number + 1);
  Vertex* v2 = world_vertices->next;  // the thing's vertex is the newest
  EXPECT_EQ(v2->z, -2048);
}

TEST_F(MapReader, NamesChooseTheReader) {
  EXPECT_TRUE(map_is_binary_name("MAP.BIN"));
  EXPECT_TRUE(map_is_binary_name("map.Bin"));
  // With two dots the name counts as text in spite of its ending.
  EXPECT_FALSE(map_is_binary_name("A.B.BIN"));
  EXPECT_FALSE(map_is_binary_name("map.qlv"));
  EXPECT_FALSE(map_is_binary_name("bin"));
  // "A.B.BIN" is text: its text form loads.
  write("A.B.BIN", "VERTEX 1 2;");
  EXPECT_EQ(map_load("A.B.BIN"), 0);
  EXPECT_EQ(count(world_vertices), 1);
}

TEST_F(MapReader, AnEmptyNameMeansNoMapAndAMissingFileIsUnreadable) {
  world_has_map = 1;
  // Having no map is a success, and the flag left from an earlier level is cleared.
  EXPECT_EQ(map_load(""), 0);
  EXPECT_EQ(world_has_map, 0);
  // A name that begins with a blank is treated as empty, even with text after the blank.
  EXPECT_EQ(map_load(" x.qlv"), 0);
  EXPECT_EQ(world_has_map, 0);
  EXPECT_EQ(map_load("none.qlv"), -1);
}

TEST_F(MapReader, BadTextMapsAreReportedAndFail) {
  struct Case {
    const char* map;
    const char* why;
  };
  // The coordinate 3000000 fails because 3000000 * 1024 is about 3.07e9, past the 2147483647 that
  // a 32-bit Fixed can hold.
  const Case cases[] = {
      {"VERTEX 0 0; WALL w 0 7 A B;", "a wall naming a missing vertex"},
      {"VERTEX 0 0; VERTEX 1 0; WALL w 0 1 5 A;", "a wall naming a missing region index"},
      {"VERTEX 0 0; VERTEX 1 0; REGION A 0 1; WALL w 0 1 -1 0;", "a negative region index"},
      {"VERTEX 0 0; VERTEX 1 0; WALL w 0 1;", "a wall without its regions"},
      {"VERTEX 3000000 0;", "a coordinate beyond the Fixed range"},
      {"VERTEX 1.5;", "a vertex without y"},
      {"VERTEX x 1;", "a word where a number belongs"},
      {"VERTEX 0 0; VERTEX 1 0; WALL w 0.5 1 A A;", "a vertex index with a fraction"},
      {"THING t 1 1 361 A;", "an angle beyond 360"},
      {"REGION A 0;", "a region without its ceiling"},
      {"PLAYER_START 1 1 -5 A;", "a negative start angle"},
      {"WAY w;", "a way without points"},
      {"DEBUG;", "DEBUG"},
  };
  for (const Case& c : cases) {
    clear_world();
    write("bad.qlv", c.map);
    EXPECT_EQ(map_load("bad.qlv"), -2) << c.why;
    EXPECT_GT(msg_error_count, 0) << c.why;
  }
  // The angle beyond 360 leaves the thing without a region.
  clear_world();
  write("bad.qlv", "THING t 1 1 361 A;");
  map_load("bad.qlv");
  // The thing is already in the object list when its angle fails, and the region after the angle
  // is not taken over.
  EXPECT_EQ(object("t")->region, nullptr);
}

TEST_F(MapReader, ReadingStopsAtTheFirstStatementAfterAnError) {
  write("m.qlv", "VERTEX 0 0; DEBUG; VERTEX 1 1; VERTEX 2 2;");
  EXPECT_EQ(map_load("m.qlv"), -2);
  EXPECT_EQ(count(world_vertices), 1);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(MapReader, TheCallersLexerStateComesBack) {
  char text[] = "A B C;\0";
  qsc_begin_source(text, 6);
  ASSERT_EQ(qsc_scan_statement(), 0);
  // Takes A, so the map load comes in the middle of the caller's statement with B next.
  qsc_next_token();
  const char* file = "caller.qsc";
  msg_report_file = file;
  // Three lines, so a line count left over from the map would not be 1.
  write("m.qlv", "VERTEX 0 0;\nVERTEX 1 1;\nVERTEX 2 2;");
  ASSERT_EQ(map_load("m.qlv"), 0);
  EXPECT_EQ(msg_report_file, file);
  EXPECT_EQ(qsc_lexer.line, 1);
  ASSERT_EQ(qsc_next_token(), 0);
  EXPECT_STREQ(qsc_lexer.token, "B");
  // The variable is global and outlives the test, so the borrowed name is taken back.
  msg_report_file = nullptr;
}

TEST_F(MapReader, PlayerStartIsSkippedForAPlayerActorOfThisNodeAndInPieces) {
  write("m.qlv", "REGION A 0 1; PLAYER_START 5 6 90 0;");
  WorldObject actor{};
  // Node 1 in Fixed, which matches slot 1 of net_player_actors below.
  node = 1024;
  net_player_actors[1] = &actor;
  ASSERT_EQ(map_load("m.qlv"), 0);
  EXPECT_EQ(player_x, 0);
  // The actor is a local, so the global slot must let go of it before the test ends; the last load
  // also needs the slot empty to set the player.
  net_player_actors[1] = nullptr;
  clear_world();
  // Has to follow clear_world, which resets it.
  db_building = 1;
  ASSERT_EQ(map_load("m.qlv"), 0);
  EXPECT_EQ(player_x, 0);
  db_building = 0;
  clear_world();
  ASSERT_EQ(map_load("m.qlv"), 0);
  EXPECT_EQ(player_x, 5 << 10);
  EXPECT_EQ(player_angle, 1608);
}

TEST_F(MapReader, RegionIndexesOfAPieceStartAfterTheLevel) {
  write("level.qlv", "REGION A 0 1; REGION B 0 1;");
  write("piece.qlv", "VERTEX 0 0; VERTEX 1 0; REGION C 0 1; WALL w 0 1 0 0;");
  ASSERT_EQ(map_load("level.qlv"), 0);
  // The level stays loaded and holds indexes 0 and 1, so region 0 in the piece means 0 + 2, which
  // is C.
  db_building = 1;
  ASSERT_EQ(map_load("piece.qlv"), 0);
  db_building = 0;
  EXPECT_EQ(object("w")->region, region("C"));
  EXPECT_EQ(region("C")->index, 2);
}

TEST_F(MapReader, TheRegionTableLimitIsReported) {
  std::string map;
  // Runs from 0 through the last index plus one, which is one region more than the table has
  // indexes for.
  for (int i = 0; i <= WORLD_LAST_REGION_INDEX + 1; ++i) map += "REGION R 0 1;";
  write("big.qlv", map);
  EXPECT_EQ(map_load("big.qlv"), -2);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_NE(obj_region_by_index(WORLD_LAST_REGION_INDEX), nullptr);
}

TEST_F(MapReader, BadBinaryMapsFail) {
  struct Case {
    std::string data;
    int result;
    const char* why;
  };
  // A minimal map with the player start that a binary map must have. The lambda returns by value:
  // the chained calls yield a reference to a temporary, which is copied before it ends.
  auto valid = [] { return LevelWorld::Bin().region("A", 0, 1).start(0, 0, 0, 0); };
  Bin first_word = valid();
  // Changes the first byte of the zeroed 40-byte header that Bin starts with; the records behind
  // it stay good.
  first_word.d[0] = 1;
  Bin long_name;
  long_name.region(std::string(30, 'n'), 0, 1).start(0, 0, 0, 0);
  // The way count 0x20000000 at 8 bytes a point comes to 2^32, which is 0 in 32 bits, so a size
  // worked out that narrowly would seem to fit the file.
  const Case cases[] = {
      {std::string(39, '\0'), -1, "shorter than the header"},
      {std::string(44, '\0'), -2, "a header and no record"},
      {first_word.str(), -2, "a nonzero first word"},
      {Bin().region("A", 0, 1).str(), -2, "no player start"},
      {Bin().u32(8).u32(0).str(), -2, "an unknown record type"},
      {Bin().u32(0).u32(0).str(), -2, "record type 0"},
      {long_name.str(), -2, "a name of 30 bytes"},
      {Bin().vertex(0, 0).region("A", 0, 1).wall("w", 0, 9, 0, 0).start(0, 0, 0, 0).str(), -2, "a missing vertex"},
      {Bin().vertex(0, 0).vertex(1, 0).region("A", 0, 1).wall("w", 0, 1, 0, 0xFFFFFFFF).start(0, 0, 0, 0).str(), -2,
       "a region index of -1"},
      {Bin().vertex(3e6f, 0).start(0, 0, 0, 0).str(), -2, "a coordinate beyond the Fixed range"},
      {Bin().vertex(NAN, 0).start(0, 0, 0, 0).str(), -2, "a coordinate that is not a number"},
      {Bin().region("A", 0, 1).start(0, 0, 0, 5).str(), -2, "a start in a missing region"},
      {Bin().u32(7).name("w").u32(0).start(0, 0, 0, 0).str(), -2, "a way without points"},
      {Bin().u32(7).name("w").u32(0x20000000).f32(1).f32(1).str(), -2, "a way count beyond the file"},
  };
  for (const Case& c : cases) {
    clear_world();
    write("bad.bin", c.data);
    EXPECT_EQ(map_load("bad.bin"), c.result) << c.why;
    EXPECT_GT(msg_error_count, 0) << c.why;
  }
}

TEST_F(MapReader, EveryTruncationOfABinaryMapFailsCleanly) {
  std::string full = binary_map();
  // The way record (29 bytes) is last; a tail of fewer than 5 bytes is no record.
  size_t start_end = full.size() - 29;
  // The reader numbers the regions from the base map_load last set, past
  // the level's regions after a database piece: here, a level's own.
  write("level.bin", full);
  ASSERT_EQ(map_load("level.bin"), 0);
  // Goes from no bytes at all to one byte short of the whole map. The reader is called directly,
  // and its own result is 1 for a complete map and 0 or less otherwise.
  for (size_t size = 0; size < full.size(); ++size) {
    clear_world();
    int r = map_read_binary(reinterpret_cast<const uint8_t*>(full.data()), size);
    // From start_end to start_end + 4 bytes the map is whole up to its player start and the tail
    // is ignored, so it loads. With 5 bytes or more the cut way record is an error.
    if (size >= start_end && size - start_end < 5) EXPECT_EQ(r, 1) << size;
    else EXPECT_LE(r, 0) << size;
  }
  clear_world();
  EXPECT_EQ(map_read_binary(reinterpret_cast<const uint8_t*>(full.data()), full.size()), 1);
}

// Needs no world, so it uses plain TEST, under a suite name of its own because gtest does not let
// one suite mix fixture classes.
TEST(MapWallLength, FromVertexDistances) {
  EXPECT_EQ(map_wall_length(0, 0, 3 << 10, 4 << 10), 5120);
  EXPECT_EQ(map_wall_length(0, 0, 0, 0), 0);
  // Far-apart vertices give a long wall, never a negative or wrapped length.
  EXPECT_GT(map_wall_length(-2000000000, 0, 2000000000, 0), 2000000000);
  // Each axis spans 4294967295, so the true length does not fit 32 bits and the result stops at
  // the largest value.
  EXPECT_EQ(map_wall_length(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), INT32_MAX);
}

}  // namespace
