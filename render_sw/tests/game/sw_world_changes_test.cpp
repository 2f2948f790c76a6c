// What a script or the tick changes in the world is seen in the very next
// view, though the camera never moves: a game read from its own script and
// map, every surface one colour of its own, the view drawn unlit and held
// against the ray caster after each change.
#include <functional>
#include <memory>
#include <string>

#include "core/engine/tests/temp_folder.h"
#include "render_sw/tests/game/solid_colours.h"
#include "render_sw/tests/game/sw_world.h"
#include "render_sw/tests/game/tx_picture.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/sim/tick.h"

// Its own namespace: the test files of a program are compiled together.
namespace world_changes {

constexpr uint8_t kNone = 1;
constexpr int kScreenW = 320, kScreenH = 200;

// The hall (0..24 x 0..16, ceiling 8) has a door in its east wall, 4 units
// wide and shut (its region's ceiling lies on its floor), and a closet with a
// lamp behind it. A block (10..13 x 11..14) stands one unit high in the hall
// with a vase on it and the pivot it turns round; two crates and a guard
// stand about. The camera stands at (2, 8) facing east.
const char* const kMap =
    "# hall, door and closet\n"
    "VERTEX 0 0; VERTEX 24 0; VERTEX 24 6; VERTEX 24 10; VERTEX 24 16; VERTEX 0 16;\n"
    "VERTEX 25 6; VERTEX 25 10; VERTEX 25 0; VERTEX 33 0; VERTEX 33 16; VERTEX 25 16;\n"
    "VERTEX 10 11; VERTEX 13 11; VERTEX 13 14; VERTEX 10 14;\n"
    "REGION hall 0 8;\nREGION door 0 0;\nREGION closet 0 8;\nREGION block 1 8;\n"
    "WALL stone 0 1 hall hall;\nWALL panel 1 2 hall hall;\nWALL lintel 2 3 hall door;\n"
    "WALL panel 3 4 hall hall;\nWALL stone 4 5 hall hall;\nWALL stone 5 0 hall hall;\n"
    "WALL jamb 2 6 door door;\nWALL doorback 6 7 door closet;\nWALL jamb 7 3 door door;\n"
    "WALL stone 8 9 closet closet;\nWALL stone 9 10 closet closet;\nWALL stone 10 11 closet closet;\n"
    "WALL stone 11 7 closet closet;\nWALL stone 6 8 closet closet;\n"
    "WALL side 12 13 block hall;\nWALL side 13 14 block hall;\nWALL side 14 15 block hall;\n"
    "WALL side 15 12 block hall;\n"
    "THING crate 14 4 0 hall;\nTHING crate 16 3 0 hall;\nTHING lamp 29 8 0 closet;\n"
    "THING vase 8 6.5 0 hall;\nTHING pivot 11.5 12.5 0 block;\nACTOR guard 21 5.5 0 hall;\n"
    "PLAYER_START 2 8 0 hall;\n";

// The map piece a data row builds: a barrel.
const char* const kBarrelMap = "VERTEX 0 0;\nREGION yard 0 8;\nTHING barrel 0 0 0 yard;\n";

const char* const kHallScript = R"(// The changing hall: each action changes one thing the camera sees.
MAPFILE <HALL.QLV>;
DEFINE THING_SCALE, 2;
BMAP c66, <C66.TX>;  BMAP c67, C67.TX;  BMAP c68, <C68.TX>; BMAP c69, <C69.TX>;
BMAP c70, <C70.TX>;  BMAP c71, <C71.TX>; BMAP c72, <C72.TX>; BMAP c73, <C73.TX>;
BMAP c74, <C74.TX>;  BMAP c75, <C75.TX>; BMAP c76, <C76.TX>; BMAP c77, <C77.TX>;
BMAP c78, <C78.TX>;  BMAP c79, <C79.TX>; BMAP c80, <C80.TX>; BMAP c81, <C81.TX>;
BMAP c82, <C82.TX>;  BMAP c83, <C83.TX>; BMAP c84, <C84.TX>; BMAP c85, <C85.TX>;
BMAP c86, <C86.TX>;  BMAP c87, <C87.TX>;
TEXTURE hall_floor { BMAPS c66; }   TEXTURE hall_ceiling { BMAPS c67; }
TEXTURE closet_floor { BMAPS c68; } TEXTURE closet_ceiling { BMAPS c69; }
TEXTURE door_floor { BMAPS c70; }   TEXTURE door_ceiling { BMAPS c71; }
TEXTURE block_top { BMAPS c72; }    TEXTURE block_ceiling { BMAPS c73; }
TEXTURE stones { BMAPS c74; }       TEXTURE oak { BMAPS c75; }
TEXTURE frame { BMAPS c76; }        TEXTURE plaster { BMAPS c77; }
TEXTURE granite { BMAPS c78; }
TEXTURE crates { BMAPS c79; SCALE THING_SCALE; }
TEXTURE painted { BMAPS c80; SCALE THING_SCALE; }
TEXTURE lamp_tex { BMAPS c81; SCALE THING_SCALE; }
TEXTURE vase_tex { BMAPS c82; SCALE 4; }
TEXTURE guard_tex { BMAPS c83; SCALE THING_SCALE; }
TEXTURE barrel_tex { BMAPS c84; SCALE THING_SCALE; }
TEXTURE pivot_tex { BMAPS c85; }
/* The hall's east wall changes its colour every tick. */
TEXTURE flicker { CYCLES 2; BMAPS c86, c87; DELAY 1, 1; }

REGION hall { FLOOR_TEX hall_floor; CEIL_TEX hall_ceiling; }
REGION closet { FLOOR_TEX closet_floor; CEIL_TEX closet_ceiling; }
REGION door { FLOOR_TEX door_floor; CEIL_TEX door_ceiling; }
REGION block { FLOOR_TEX block_top; CEIL_TEX block_ceiling; }
WALL stone { TEXTURE stones; }
WALL panel { TEXTURE flicker; }
WALL lintel { TEXTURE oak; }
WALL jamb { TEXTURE frame; }
WALL doorback { TEXTURE plaster; }
WALL side { TEXTURE granite; }
THING crate { TEXTURE crates; }
THING lamp { TEXTURE lamp_tex; }
THING vase { TEXTURE vase_tex; FLAGS GROUND; }
THING pivot { TEXTURE pivot_tex; FLAGS INVISIBLE; }
THING barrel { TEXTURE barrel_tex; }
ACTOR guard { TEXTURE guard_tex; }
SYNONYM the_block { TYPE REGION; DEFAULT block; }

DATABASE sheds { DATAFILE <SHEDS.TXT>; SEPARATOR ";"; BUILDING; POS_X; POS_Y; }
DATAVIEW yard_view { DATABASE sheds; }

ACTION open_door {
  RULE door.CEIL_HGT = door.CEIL_HGT + 6;   // the door slides up
}
ACTION raise_block { SET block.FLOOR_HGT, 2; }
ACTION raise_block_more { ADD the_block.FLOOR_HGT, 1; }
ACTION paint_crates { SET_ALL crate.TEXTURE, painted; }
ACTION panel_the_lintel { SET lintel.TEXTURE, stones; }
ACTION lift_vase { LIFT hall, 1; }
ACTION shift_block { SHIFT block, 0, -1; }
ACTION turn_block {
  SET block.GENIUS, pivot;
  ROTATE block, 0.5;
}
ACTION put_barrel { BUILD yard_view; }
ACTION take_barrel { UNBUILD yard_view; }
ACTION wake_guard {
  SET guard.TARGET, FOLLOW;
  SET guard.SPEED, 2;
}
)";

class WorldChanges : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    in_folder_ = std::make_unique<InFolder>(folder_.dir());
    ASSERT_TRUE(in_folder_->ok());
    // Floors and ceilings 64 x 64 (the sizes the span drawers take), things
    // 4 x 4 (the guard 4 x 8: two units wide, four high).
    for (char c = 66; c <= 87; ++c) {
      int w = c <= 73 ? 64 : 4, h = c <= 73 ? 64 : c == 83 ? 8 : 4;
      write("C" + std::to_string(int{c}) + ".TX", tx_solid(w, h, c));
    }
    write("HALL.QLV", kMap);
    write("GAME.QSC", kHallScript);
    write("BARREL.QLV", kBarrelMap);
    write("BARREL.QSC", "MAPFILE <BARREL.QLV>;\n");
    write("SHEDS.TXT", "BARREL.QSC;18;5\n");
    // The engine's order: the map, then the script, then the linking.
    qsc_register_builtin_synonyms();
    sched_reset();
    sched_clear_slots();
    ASSERT_EQ(map_load("HALL.QLV"), 0);
    qsc_parse_file("GAME.QSC");
    char reports[2048] = "";
    msg_list_reports(reports, sizeof reports);
    ASSERT_EQ(msg_error_count, 0) << reports;
    level_link_world();
    open_screen(kScreenW, kScreenH);
    Symbol* hall = sym_lookup_typed("hall", SYM_REGION);
    ASSERT_NE(hall, nullptr);
    place_player(2 * U, 8 * U, 3 * U, 0, static_cast<Region*>(hall->object));
  }
  void TearDown() override {
    sched_reset();
    sched_clear_slots();
    SwWorld::TearDown();
    in_folder_.reset();
  }
  void write(const std::string& name, const std::string& bytes) const { folder_.write(name, bytes); }

  // The view from where the player stands.
  static std::vector<uint8_t> draw() {
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = kScreenW * U;
    *input_skill_screen_hgt = kScreenH * U;
    sw_render_frame();
    sw_end_views();
    return std::vector<uint8_t>(plat_plane_pixels(), plat_plane_pixels() + static_cast<size_t>(kScreenW) * kScreenH);
  }
  // What the ray caster sees from there.
  static std::vector<uint8_t> expected() {
    Fixed x = *vm_skill_player_x, y = *vm_skill_player_y;
    RayCaster rc;
    ray_caster_init(rc, ray_view_of(x, y, ray_eye(*vm_skill_player_z, world_player_region, x, y),
                                    *input_skill_player_angle, world_player_region, kScreenW, kScreenH));
    return ray_solid_picture(rc, kNone, kNone);
  }
  static WorldObject* object(const char* name, SymbolKind kind) {
    Symbol* s = sym_lookup_typed(name, kind);
    return s ? static_cast<WorldObject*>(s->object) : nullptr;
  }

  TempFolder folder_;
  std::unique_ptr<InFolder> in_folder_;
};

TEST_F(WorldChanges, EachChangeIsSeenInTheNextViewWhileTheCameraStandsStill) {
  WorldObject* guard = object("guard", SYM_THING);
  WorldObject* panel = object("panel", SYM_WALL);
  ASSERT_NE(guard, nullptr);
  ASSERT_NE(panel, nullptr);
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  auto action = [](const char* name) {
    return [name] {
      auto* a = static_cast<ScriptAction*>(sym_get_object(name, SYM_ACTION));
      ASSERT_NE(a, nullptr) << name;
      vm_run_action(a);
    };
  };
  const Change changes[] = {
      {"RULE opens the door", action("open_door")},
      {"SET raises the block", action("raise_block")},
      {"ADD raises it through a synonym", action("raise_block_more")},
      {"SET_ALL paints the crates", action("paint_crates")},
      {"SET gives the lintel another texture", action("panel_the_lintel")},
      {"LIFT lifts the vase", action("lift_vase")},
      {"SHIFT moves the block", action("shift_block")},
      {"ROTATE turns the block", action("turn_block")},
      {"BUILD puts a barrel in the hall", action("put_barrel")},
      {"UNBUILD takes it away", action("take_barrel")},
      {"the ticks walk the guard and turn the panels' pictures",
       [&] {
         action("wake_guard")();
         Fixed x0 = guard->vertex1->x, y0 = guard->vertex1->y;
         const Bitmap* b0 = panel->bitmap;
         for (int tick = 0; tick < 40 && (std::abs(guard->vertex1->x - x0) + std::abs(guard->vertex1->y - y0) < U ||
                                          panel->bitmap == b0);
              ++tick)
           world_tick_objects();
         EXPECT_NE(panel->bitmap, b0) << "the panels' pictures turned";
       }},
  };
  draw();
  std::vector<uint8_t> before = expected();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    std::vector<uint8_t> drawn = draw();
    std::vector<uint8_t> want = expected();
    ray_dump_pictures("changes" + std::to_string(&c - changes), drawn, want, kScreenW, kScreenH);
    // The pixels the change shows, as the ray caster sees them.
    std::vector<bool> changed(want.size());
    for (size_t i = 0; i < want.size(); ++i) changed[i] = want[i] != before[i];
    std::vector<size_t> shown = ray_inner_pixels(want, kScreenW, kScreenH, &changed);
    EXPECT_GE(shown.size(), 30u) << "the change is in view";
    std::string why;
    EXPECT_GE(ray_agreement(drawn, want, shown, &why), 0.98) << why;
    why.clear();
    EXPECT_GE(ray_agreement(drawn, want, ray_inner_pixels(want, kScreenW, kScreenH), &why), 0.99) << why;
    before = want;
  }
}

}  // namespace world_changes
