// The demo game, started as the README starts it, playing itself with -D AUTOPLAY:
// it opens the hall, scores each second, goes down to the crypt, and ends. The
// hall's walls, things and guard come from the script's blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "process.h"

namespace fs = std::filesystem;

TEST(DemoGame, PlaysItselfThroughALevelChangeAndEnds) {
  std::string work = make_temp_folder("demo");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  ProcessResult r = run_process(DRAVO_BIN, {"DEMO.QAR", "-WND", "-OT", "-QSCERR", "-D", "AUTOPLAY"}, work, {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\nNexus opened - 25 resources found - "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
  // Both levels load without a single report, also under -QSCERR, which
  // echoes the line of every report, even one that a lookup expected.
  EXPECT_EQ(r.err.find("QSC error"), std::string::npos) << r.err;
  // The start action runs again on the new level; skills keep their values. On
  // the first visit it prints what the blocks gave the hall: a wall's SIZE_X
  // (SCALE 16 over 64 units), the statue's ANGLE (225 degrees on the map and a
  // quarter turn from its block) and the guard's TARGET (9, its WAY).
  EXPECT_EQ(read_file(work + "/demo0.TXT"),
            "demo: the hall is open 1.000 1024.000 5.497 0.009 2.000 6.000"
            "demo: the hall is open 2.000 12.000 20.000");
  remove_tree(work);
}

// A run without the panel opened leaves the settings file beside the program
// exactly as it was.
TEST(DemoGame, SettingsFileBesideTheProgramIsLeftAlone) {
  std::string work = make_temp_folder("demo-cfg");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  fs::copy_file(DRAVO_BIN, fs::path(work) / "dravo");
  const std::string settings = "music_vol = 80\nkey_panel = F11\nsome_other_tool = keep\n";
  {
    std::FILE* f = std::fopen((work + "/dravo.cfg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(settings.c_str(), f);
    std::fclose(f);
  }
  const auto written = fs::last_write_time(fs::path(work) / "dravo.cfg");
  ProcessResult r = run_process(work + "/dravo", {"DEMO.QAR", "-WND", "-OT", "-D", "AUTOPLAY"}, work, {}, 120);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(work + "/dravo.cfg"), settings);
  EXPECT_EQ(fs::last_write_time(fs::path(work) / "dravo.cfg"), written);
  remove_tree(work);
}
