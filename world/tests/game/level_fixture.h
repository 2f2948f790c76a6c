// A scratch game folder with an empty world, the lexer ready and the player,
// node and map-bound skill cells bound to the fixture's own values.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine/frame.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/tests/game_folder_fixture.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/predefined.h"
#include "world/define.h"
#include "world/link.h"
#include "world/map.h"
#include "world/mover.h"
#include "world/net.h"
#include "world/records/world.h"
#include "world/sim/level.h"
#include "world/sim/move.h"
#include "world/sim/release.h"

class LevelWorld : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    qsc_init_char_classes();
    clear_world();
  }
  void TearDown() override {
    clear_world();
    vm_skill_player_x = vm_skill_player_y = input_skill_player_angle = nullptr;
    vm_skill_node = nullptr;
    vm_skill_map_minx = vm_skill_map_miny = vm_skill_map_maxx = vm_skill_map_maxy = nullptr;
    GameFolder::TearDown();
  }
  // Releases everything; a level load may have bound the cells to skills
  // that the release freed, so they are bound to the fixture's values again.
  void clear_world() {
    mem_fail_after(-1);
    db_building = 0;
    world_load_mode = 0;
    world_release(WORLD_RELEASE_ALL);
    // A level change asks the next tick to put the eye on the floor: one
    // that failed, with no tick after it, would leave the request to a
    // later test's first tick.
    world_forget_player_motion();
    // The game names the mover's body before each move; a test that calls
    // the mover itself moves the player's, not an actor freed above.
    move_current_actor = nullptr;
    move_hit_object = nullptr;
    vm_skill_player_x = &player_x;
    vm_skill_player_y = &player_y;
    input_skill_player_angle = &player_angle;
    vm_skill_node = &node;
    vm_skill_map_minx = &minx;
    vm_skill_map_miny = &miny;
    vm_skill_map_maxx = &maxx;
    vm_skill_map_maxy = &maxy;
    world_has_map = 0;
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_reset_reports();
  }

 public:
  // Little-endian binary map records.
  struct Bin {
    std::vector<uint8_t> d = std::vector<uint8_t>(40, 0);
    Bin& u8(uint8_t v) { d.push_back(v); return *this; }
    Bin& u32(uint32_t v) {
      for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
      return *this;
    }
    Bin& f32(float v) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return u32(bits);
    }
    Bin& name(const std::string& s) {
      u8(uint8_t(s.size()));
      d.insert(d.end(), s.begin(), s.end());
      return *this;
    }
    Bin& vertex(float x, float y, float z = 0) { return u32(1).f32(x).f32(y).f32(z); }
    Bin& region(const std::string& n, float f, float c) { return u32(2).name(n).f32(f).f32(c); }
    // The record names the wall's second end first.
    Bin& wall(const std::string& n, uint32_t v1, uint32_t v2, uint32_t r, uint32_t l, float ox = 0, float oy = 0) {
      return u32(3).name(n).u32(v2).u32(v1).u32(r).u32(l).f32(ox).f32(oy);
    }
    Bin& thing(uint32_t type, const std::string& n, float x, float y, float a, uint32_t r) {
      return u32(type).name(n).f32(x).f32(y).f32(a).u32(r);
    }
    Bin& start(float x, float y, float a, uint32_t r) { return u32(6).f32(x).f32(y).f32(a).u32(r); }
    std::string str() const { return std::string(d.begin(), d.end()); }
  };

  template <typename T>
  static int count(T* head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
  }
  static WorldObject* object(const char* name) {
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->name && !std::strcmp(o->name, name)) return o;
    return nullptr;
  }
  static Region* region(const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_REGION);
    return s ? static_cast<Region*>(s->object) : nullptr;
  }

  Fixed player_x = 0, player_y = 0, player_angle = 0, node = -1024;
  Fixed minx = 10240000, miny = 10240000, maxx = -10240000, maxy = -10240000;
};
