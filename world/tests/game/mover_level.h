// Hand-built maps for the mover, geometry and path tests: regions, vertices,
// walls, things and actors made directly in the world lists and linked, with
// the player and size skills bound to the fixture's own cells.
#pragma once
#include <string>
#include <vector>

#include "script/base/skill_cells.h"
#include "world/geometry.h"
#include "world/map.h"
#include "world/mover.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"
#include "world/tests/game/world_builder.h"

class MoverWorld : public LevelWorld, public WorldBuilder {
 protected:
  using WorldBuilder::region;  // the record builder, not the map-text one
  void SetUp() override {
    LevelWorld::SetUp();
    world_has_map = 1;
    vm_skill_player_z = &player_z;
    vm_skill_player_width = &player_width;
    vm_skill_player_size = &player_size;
    vm_skill_player_climb = &player_climb;
    vm_skill_actor_width = &actor_width;
    vm_skill_thing_width = &thing_width;
    move_current_actor = nullptr;
  }
  void TearDown() override {
    vm_skill_player_z = vm_skill_player_width = vm_skill_player_size = vm_skill_player_climb = nullptr;
    vm_skill_actor_width = vm_skill_thing_width = nullptr;
    move_current_actor = nullptr;
    move_marks_clear_for_tick();
    LevelWorld::TearDown();
  }

  // A closed room: the walls of the rectangle, counter-clockwise, with the
  // outside on their other side (the room itself for solid walls).
  void box(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Region* inside) {
    Vertex* c[4] = {vertex(x0, y0), vertex(x1, y0), vertex(x1, y1), vertex(x0, y1)};
    for (int i = 0; i < 4; ++i) wall(c[i], c[(i + 1) % 4], inside, inside);
  }
  static void link() { level_link_world(); }

  // The player's body: eye height 3.5 units over a floor at 0.
  Region* move_player(Region* r, Fixed x, Fixed y, Fixed dx, Fixed dy) {
    move_current_actor = nullptr;
    return move_body(x, y, dx, dy, r, player_z, player_width, player_size, player_climb);
  }

  Fixed player_z = 3584, player_width = 1228, player_size = 3584, player_climb = 2048;
  Fixed actor_width = 1024, thing_width = 1024;
};
