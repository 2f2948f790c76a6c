// The position check and the fuzz walk run as a process on the fuzz-walk game:
// with one seed in deterministic mode two runs walk the same way and end with
// the same summary, another seed walks elsewhere, and -HERECHECK:0 writes the
// report on the first lost tick.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace {

struct Walk {
  std::string trace;   // the console from the first traced position on, without the check's lines
  std::string check;   // the check's lines
  int exit_code = -1;
};

Walk run_walk(const std::vector<std::string>& options) {
  Walk walk;
  std::string work = make_temp_folder("fuzzwalk");
  if (work.empty()) return walk;
  fs::copy(fs::path(E2E_SOURCE_DIR) / "games" / "fuzz-walk" / "game", work, fs::copy_options::recursive);
  std::vector<std::string> args = {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND", "-DETERMINISTIC", "-MAXFPS20"};
  args.insert(args.end(), options.begin(), options.end());
  ProcessResult r = run_process(DRAVO_BIN, args, work, {}, 120);
  remove_tree(work);
  walk.exit_code = r.exit_code;
  std::stringstream lines(r.err);
  std::string line;
  bool tracing = false, in_report = false;
  while (std::getline(lines, line)) {
    if (line.rfind("herecheck:", 0) == 0) in_report = true;
    else if (line.rfind("  ", 0) != 0) in_report = false;
    if (in_report) walk.check += line + "\n";
    else if (tracing) walk.trace += line + "\n";
    else if (line.find("window created") != std::string::npos) tracing = true;
  }
  return walk;
}

TEST(FuzzWalk, OneSeedWalksTheSameWayTwice) {
  Walk first = run_walk({"-FUZZWALK=4242"});
  Walk second = run_walk({"-FUZZWALK=4242"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(std::regex_match(first.check, std::regex(R"(herecheck: ok, \d+ steps, \d+ checked, \d+ crossings, \d+ settled\n)")))
      << first.check;
  EXPECT_EQ(first.check, second.check);
  EXPECT_FALSE(first.trace.empty());
  EXPECT_EQ(first.trace, second.trace);

  Walk other = run_walk({"-FUZZWALK=77"});
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_NE(other.trace, first.trace);
}

// Seed 1 walks through the open wall, where HERE turns to the east room a tick
// before the player's point crosses; with a threshold of 1 that first lost
// tick already prints the report, and the check ends without a summary.
TEST(FuzzWalk, ThresholdZeroReportsTheFirstLostTick) {
  Walk walk = run_walk({"-FUZZWALK=1", "-HERECHECK:0"});
  EXPECT_EQ(walk.exit_code, 0);
  const std::regex report(
      R"(herecheck: DESYNC at step \d+\n)"
      R"(  from \(-?\d+, -?\d+, z -?\d+\) in #\d+ \w+\n)"
      R"(  to   \(-?\d+, -?\d+, z -?\d+\)  delta \(-?\d+, -?\d+\)  v \(-?\d+, -?\d+\)\n)"
      R"(  HERE says #\d+ \w+, the map says #\d+ \w+\n)"
      R"((  wall #\d+ \(-?\d+,-?\d+\)-\(-?\d+,-?\d+\) L \S+( \w+)? R \S+( \w+)? flags [0-9a-f]{8}\n)+)"
      R"(  still lost 1 steps later, at \(-?\d+, -?\d+\) in #\d+ \w+\n)");
  EXPECT_TRUE(std::regex_match(walk.check, report)) << walk.check;
  EXPECT_EQ(walk.check.find("herecheck: ok"), std::string::npos);
}

}  // namespace
