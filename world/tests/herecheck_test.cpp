// The player-position check: its report, its counts and the fuzz walk.
#include <cstring>

#include <gtest/gtest.h>

#include <string>

#include "core/options.h"
#include "script/base/skill_cells.h"
#include "world/herecheck.h"
#include "world/records/world.h"

namespace {

// The map's answer for the player's point in each tick.
Region* forced_region = nullptr;

// Runs the check on a tiny world made of fixture members: two regions and three walls in the
// global lists, with the skill cells pointing at plain variables. HERE is world_player_region, and
// forced_region stands for the map's answer, so a test makes the two disagree by changing one of
// them. The check keeps its counts and report between calls, so it is reset both before and after
// each test.
class HereCheck : public ::testing::Test {
 protected:
  Fixed x = 0, y = 0, z = 0, vx = 0, vy = 0, vrot = 0;
  Region hall{}, cellar{};
  Vertex a{}, b{}, c{}, d{}, e{}, f{};
  WorldObject near_wall{}, hall_wall{}, far_wall{};

  void SetUp() override {
    herecheck_reset_for_test();
    vm_skill_player_x = &x;
    vm_skill_player_y = &y;
    vm_skill_player_z = &z;
    vm_skill_player_vx = &vx;
    vm_skill_player_vy = &vy;
    vm_skill_player_vrot = &vrot;
    hall.index = 3;
    hall.name = "hall";
    // A region that is its own top heads its stack. The check compares heads, so both regions need
    // this set.
    hall.top = &hall;
    cellar.index = 7;
    cellar.top = &cellar;
    hall.next = &cellar;
    world_regions = &hall;
    world_player_region = &hall;
    forced_region = &hall;
    // A wall within 8 units of the origin, a far one bounding HERE, and a far
    // one that has nothing to do with it.
    a.x = -4096, a.y = 7000, b.x = 4096, b.y = 7000;
    c.x = 50000, c.y = 0, d.x = 50000, d.y = 9000;
    e.x = 90000, e.y = 0, f.x = 90000, f.y = 9000;
    // Listed for being near: its y of 7000 is under 8 x 1024 = 8192. The report prints the left
    // field as L and the region field as R.
    near_wall = make_wall(1, &a, &b, &hall, &cellar, 0x40);
    hall_wall = make_wall(2, &c, &d, nullptr, &hall, 0);
    far_wall = make_wall(3, &e, &f, &cellar, nullptr, 0);
    // Link the walls only after all three are assigned, because make_wall returns a fresh record
    // and assigning it would wipe the next pointer.
    near_wall.next = &hall_wall;
    hall_wall.next = &far_wall;
    world_objects = &near_wall;
  }
  void TearDown() override {
    // The lists point at fixture members, so they are emptied before those go away.
    world_objects = nullptr;
    world_regions = nullptr;
    world_player_region = nullptr;
    // Options outlive a test, and a fuzz seed also raises the threshold by itself, so both are
    // cleared.
    opt.herecheck_threshold = 0;
    opt.fuzz_walk_seed = 0;
    herecheck_reset_for_test();
    vm_skill_player_x = vm_skill_player_y = vm_skill_player_z = nullptr;
    vm_skill_player_vx = vm_skill_player_vy = vm_skill_player_vrot = nullptr;
  }
  static WorldObject make_wall(int number, Vertex* v1, Vertex* v2, Region* right, Region* left, uint32_t flags) {
    WorldObject w{};
    w.number = number;
    w.vertex1 = v1;
    w.vertex2 = v2;
    w.region = right;
    w.left = left;
    w.flags = flags;
    return w;
  }
  // One player tick that moves the player to (nx, ny).
  void tick(Fixed nx, Fixed ny) {
    // This has to come before the move: it notes the starting point and speed that the report
    // later gives as its from line. The call after the move then compares HERE with the given
    // region.
    herecheck_before_step();
    x = nx;
    y = ny;
    herecheck_after_step_against(forced_region);
  }
};

TEST_F(HereCheck, RegionLabels) {
  char buffer[32];
  herecheck_region_label(&hall, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "#3 hall");
  // The cellar was given no name, so its label is the number alone.
  herecheck_region_label(&cellar, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "#7");
  herecheck_region_label(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "(none)");
}

TEST_F(HereCheck, FirstLostTickReportsAtThresholdOne) {
  // At a threshold of one, the first lost tick prints the report at once. Its delta is the new
  // point less the old: 150 - 100 = 50 and 180 - 200 = -20. Wall 3 is left out, being neither near
  // nor a side of the hall.
  opt.herecheck_threshold = 1;
  x = 100, y = 200, z = 3072, vx = 11, vy = -5;
  forced_region = &cellar;
  testing::internal::CaptureStderr();
  tick(150, 180);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "herecheck: DESYNC at step 1\n"
            "  from (100, 200, z 3072) in #3 hall\n"
            "  to   (150, 180, z 3072)  delta (50, -20)  v (11, -5)\n"
            "  HERE says #3 hall, the map says #7\n"
            "  wall #1 (-4096,7000)-(4096,7000) L #7 R #3 hall flags 00000040\n"
            "  wall #2 (50000,0)-(50000,9000) L #3 hall R (none) flags 00000000\n"
            "  still lost 1 steps later, at (150, 180) in #3 hall\n");
  // Finished: no more checks, no summary.
  testing::internal::CaptureStderr();
  tick(150, 180);
  herecheck_summary_at_exit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HereCheck, ShortDisagreementSettlesAndTheSummaryCountsIt) {
  // Two lost ticks in a row stay below four, so nothing is printed and the run counts as one
  // settled. Of the five steps four are checked, because the last has no region from the map.
  opt.herecheck_threshold = 4;
  testing::internal::CaptureStderr();
  tick(10, 0);                   // agrees
  forced_region = &cellar;
  tick(20, 0);                   // lost 1: report written, not printed
  tick(30, 0);                   // lost 2
  forced_region = &hall;
  tick(40, 0);                   // settled
  forced_region = nullptr;
  tick(50, 0);                   // the map gives nothing: not checked
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The report is written at the first lost tick, step 2, and can still be read although it was
  // never printed.
  EXPECT_NE(std::string(herecheck_report_text()).find("DESYNC at step 2\n"), std::string::npos);
  testing::internal::CaptureStderr();
  herecheck_summary_at_exit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "herecheck: ok, 5 steps, 4 checked, 2 crossings, 1 settled\n");
}

TEST_F(HereCheck, StackedHereIsCheckedAgainstItsHead) {
  opt.herecheck_threshold = 1;
  Region upper{};
  upper.index = 9;
  // The map answers with the head of a stack, so HERE has to be taken to its top first. Comparing
  // the regions directly would print a report on this very tick.
  upper.top = &hall;  // HERE is a lower part of the hall's stack
  world_player_region = &upper;
  forced_region = &hall;
  testing::internal::CaptureStderr();
  tick(1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HereCheck, FuzzWalkIsRepeatableAndInRange) {
  auto walk = [&](uint32_t seed) {
    herecheck_reset_for_test();
    // Cleared on each walk so that the 32 seen afterwards must come from the seed.
    opt.herecheck_threshold = 0;
    opt.fuzz_walk_seed = seed;
    std::string trace;
    for (int i = 0; i < 300; ++i) {
      // Only the first half of a tick runs, as the drawn speeds and turn are written there. The
      // position never changes.
      herecheck_before_step();
      EXPECT_LE(vx < 0 ? -vx : vx, 3072);
      EXPECT_LE(vy < 0 ? -vy : vy, 3072);
      EXPECT_GE(vrot, -200);
      EXPECT_LE(vrot, 200);
      // The semicolon closes one tick's entry. The last check uses it to cut out the first two
      // entries and compare them.
      trace += std::to_string(vx) + "," + std::to_string(vy) + "," + std::to_string(vrot) + ";";
    }
    // A seed alone turns the check on with 32.
    EXPECT_EQ(opt.herecheck_threshold, 32);
    return trace;
  };
  const std::string first = walk(12345);
  EXPECT_EQ(first, walk(12345));
  EXPECT_NE(first, walk(12346));
  // Values hold between draws (a countdown of at least 4 ticks).
  EXPECT_EQ(first.substr(0, first.find(';')), first.substr(first.find(';') + 1, first.find(';')));
}

TEST_F(HereCheck, ReportStopsAtItsSize) {
  // This offers 20000 characters to the report. It keeps 8191, which is 819 whole pieces and one
  // character of the next, so the text is cut inside a piece and later appends add nothing.
  for (int i = 0; i < 2000; ++i) herecheck_append("%s", "0123456789");
  EXPECT_EQ(std::string(herecheck_report_text()).size(), 8191u);
}

}  // namespace
