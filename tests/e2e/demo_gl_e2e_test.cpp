// The demo game with the OpenGL world (-GL), playing itself with -D AUTOPLAY
// through its level change: the texture cache is built for the first level
// when nothing was cached yet, built again after the hall is freed for the
// crypt, and every picture the world draws was uploaded before drawing began.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace {

// The lines that report a new world key, in the order they were logged.
std::vector<std::string> world_key_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find("world key ") != std::string::npos) lines.push_back(line);
  return lines;
}

TEST(DemoGameGl, RebuildsItsTextureCacheOnEachWorldAndNeverUploadsLate) {
  std::string work = make_temp_folder("demo-gl");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  ProcessResult r = run_process(DRAVO_BIN, {"DEMO.QAR", "-WND", "-OT", "-GL", "-RESW=320", "-RESH=200", "-D", "AUTOPLAY"},
                                work, {}, 120);
  std::string log = r.out + r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << log;
  if (log.find("software presentation") != std::string::npos)
    GTEST_SKIP() << "no OpenGL window here: " << log;
  // The game played as it does with the software world: both visits printed.
  EXPECT_EQ(read_file(work + "/demo0.TXT"),
            "demo: the hall is open 1.000 1024.000 5.497 0.009 2.000 6.000"
            "demo: the hall is open 2.000 12.000 20.000");
  std::vector<std::string> keys = world_key_lines(log);
  ASSERT_GE(keys.size(), 2u) << log;
  EXPECT_NE(keys[0].find("(cache was dropped)"), std::string::npos) << keys[0];
  bool freed_later = false;
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i].find("(world was freed)") != std::string::npos) freed_later = true;
  EXPECT_TRUE(freed_later) << log;
  EXPECT_NE(log.find(" textures pre-uploaded"), std::string::npos) << log;
  EXPECT_EQ(log.find("late texture upload"), std::string::npos) << log;
  EXPECT_EQ(log.find("Errors"), std::string::npos) << log;
  remove_tree(work);
}

}  // namespace
