// The fuzz walk (-FUZZWALK) on the demo's maps and on doorway maps, a few
// thousand steps each with the position check reporting the first lost tick:
// HERE always names the region the map gives for the player's point, and the
// point never lies outside every region.
#include <cstdio>
#include <string>

#include "core/options.h"
#include "world/herecheck.h"
#include "world/records/heights.h"
#include "world/sim/move.h"
#include "world/tests/doorway_map.h"
#include "world/tests/game/motion_fixture.h"

namespace {

constexpr int kSteps = 3000;

std::string read_source(const char* name) {
  std::string path = std::string(VELMOR_SOURCE_DIR) + "/demo/src/" + name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string s;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// The object blocks of the demo's script that decide how the player walks:
// the grille is seen through, not walked through; the doorway beside it is
// walked through.
const char* kDemoBlocks =
    "WALL hall_wall { TEXTURE plain; }\n"
    "WALL alcove_wall { TEXTURE plain; }\n"
    "WALL crypt_wall { TEXTURE plain; }\n"
    "WALL grille { TEXTURE plain; FLAGS TRANSPARENT, CURTAIN; }\n"
    "WALL doorway { TEXTURE plain; }\n"
    "THING lamp { TEXTURE plain; FLAGS GROUND; }\n"
    "THING statue { TEXTURE plain; }\n"
    "THING urn { TEXTURE plain; }\n"
    "ACTOR guard { TEXTURE plain; }\n";

class FuzzWalk : public MotionWorld {
 protected:
  void TearDown() override {
    opt.fuzz_walk_seed = 0;
    opt.herecheck_threshold = 0;
    herecheck_reset_for_test();
    MotionWorld::TearDown();
  }
  // Walks the level with the seed; the check's report (empty when nothing
  // was lost) and the ticks whose point no region holds.
  void walk(uint32_t seed, std::string* report, int* outside) {
    world_request_player_z_reset();
    herecheck_reset_for_test();
    opt.herecheck_threshold = 1;
    opt.fuzz_walk_seed = seed;
    *outside = 0;
    testing::internal::CaptureStderr();
    for (int step = 0; step < kSteps; ++step) {
      herecheck_before_step();
      world_tick_player();
      herecheck_after_step();
      if (!world_region_at_point(skill("PLAYER_X"), skill("PLAYER_Y"))) ++*outside;
    }
    testing::internal::GetCapturedStderr();
    *report = herecheck_report_text();
  }
};

TEST_F(FuzzWalk, TheDemosMapsLoseNoStep) {
  for (const char* map : {"HALL.QLV", "CRYPT.QLV"}) {
    for (uint32_t seed : {1u, 4242u, 90210u}) {
      SCOPED_TRACE(testing::Message() << map << " seed " << seed);
      clear_world();
      ASSERT_EQ(vm_register_predefined_skills(), 0);
      std::string text = read_source(map);
      ASSERT_FALSE(text.empty());
      load(text, kDemoBlocks);
      std::string report;
      int outside = 0;
      walk(seed, &report, &outside);
      EXPECT_EQ(report, "");
      EXPECT_EQ(outside, 0);
    }
  }
}

TEST_F(FuzzWalk, DoorwaysLoseNoStep) {
  for (Layout l : {Layout{8, 8, 0.0}, Layout{24, 64, 1.5}, Layout{64, 24, -1.5}, Layout{200, 24, 1.0}}) {
    for (uint32_t seed : {7u, 31337u}) {
      SCOPED_TRACE(testing::Message() << "rooms " << l.west_width << " and " << l.east_width << " seed " << seed);
      clear_world();
      ASSERT_EQ(vm_register_predefined_skills(), 0);
      load(doorway_map(l),
           "REGION west { FLOOR_TEX plain; CEIL_TEX plain; }\nREGION east { FLOOR_TEX plain; CEIL_TEX plain; }\n"
           "ACTOR walker { TEXTURE plain; }\n");
      // Start at the opening, so that the walk goes through it often.
      skill("PLAYER_X") = skill("PLAYER_LAST_X") = l.west_width * 1024 - 2048;
      skill("PLAYER_Y") = skill("PLAYER_LAST_Y") = 12 * 1024;
      std::string report;
      int outside = 0;
      walk(seed, &report, &outside);
      EXPECT_EQ(report, "");
      EXPECT_EQ(outside, 0);
    }
  }
}

}  // namespace
