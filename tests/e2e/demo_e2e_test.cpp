// The demo game, started as the README starts it, playing itself with -D AUTOPLAY:
// it opens the hall, scores each second, goes down to the crypt, and ends. The
// hall's walls, things and guard come from the script's blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"

namespace fs = std::filesystem;

TEST(DemoGame, PlaysItselfThroughALevelChangeAndEnds) {
  std::string work = make_temp_folder("demo");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  ProcessResult r = run_process(DRAVO_BIN, {"DEMO.QAR", "-WND", "-OT", "-D", "AUTOPLAY"}, work, {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\nNexus opened - 14 resources found - "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
  // The start action runs again on the new level; skills keep their values. On
  // the first visit it prints what the blocks gave the hall: a wall's SIZE_X
  // (SCALE 16 over 64 units), the statue's ANGLE (225 degrees on the map and a
  // quarter turn from its block) and the guard's TARGET (9, its WAY).
  EXPECT_EQ(read_file(work + "/demo0.TXT"),
            "demo: the hall is open 1.000 1024.000 5.497 0.009 2.000 6.000"
            "demo: the hall is open 2.000 12.000 20.000");
  remove_tree(work);
}
