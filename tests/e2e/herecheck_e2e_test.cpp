// The position check and the fuzz walk run as a process on the fuzz-walk game:
// with one seed in deterministic mode two runs walk the same way and end with
// the same summary, another seed walks elsewhere, and a walk through the
// open wall loses no tick even when the check reports the first one.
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

// Walks with these options, side by side, each in its own copy of the game.
std::vector<Walk> run_walks(const std::vector<std::vector<std::string>>& options) {
  std::vector<std::string> folders;
  std::vector<ProcessRun> runs;
  for (const std::vector<std::string>& o : options) {
    std::string work = make_temp_folder("fuzzwalk");
    if (!work.empty()) fs::copy(fs::path(E2E_SOURCE_DIR) / "games" / "fuzz-walk" / "game", work, fs::copy_options::recursive);
    folders.push_back(work);
    std::vector<std::string> args = {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND", "-DETERMINISTIC", "-MAXFPS20"};
    args.insert(args.end(), o.begin(), o.end());
    runs.push_back({DRAVO_BIN, args, work, {}, 120});
  }
  std::vector<ProcessResult> results = run_processes(runs);
  std::vector<Walk> walks(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    remove_tree(folders[i]);
    if (folders[i].empty()) continue;
    Walk& walk = walks[i];
    walk.exit_code = results[i].exit_code;
    std::stringstream lines(results[i].err);
    std::string line;
    bool tracing = false, in_report = false;
    while (std::getline(lines, line)) {
      if (line.rfind("herecheck:", 0) == 0) in_report = true;
      else if (line.rfind("  ", 0) != 0) in_report = false;
      if (in_report) walk.check += line + "\n";
      else if (tracing) walk.trace += line + "\n";
      else if (line.find("window created") != std::string::npos) tracing = true;
    }
  }
  return walks;
}

TEST(FuzzWalk, OneSeedWalksTheSameWayTwice) {
  std::vector<Walk> walks = run_walks({{"-FUZZWALK=4242"}, {"-FUZZWALK=4242"}, {"-FUZZWALK=77"}});
  const Walk &first = walks[0], &second = walks[1], &other = walks[2];
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(std::regex_match(first.check, std::regex(R"(herecheck: ok, \d+ steps, \d+ checked, \d+ crossings, \d+ settled\n)")))
      << first.check;
  EXPECT_EQ(first.check, second.check);
  EXPECT_FALSE(first.trace.empty());
  EXPECT_EQ(first.trace, second.trace);

  EXPECT_EQ(other.exit_code, 0);
  EXPECT_NE(other.trace, first.trace);
}

// Seed 1 walks through the open wall into the east room. With a threshold of
// 1 the first lost tick would already print the report: HERE follows the
// player's point through the opening, so the check ends with its summary,
// one crossing and nothing lost.
TEST(FuzzWalk, ThroughTheOpenWallNothingIsLost) {
  Walk walk = run_walks({{"-FUZZWALK=1", "-HERECHECK:0"}})[0];
  EXPECT_EQ(walk.exit_code, 0);
  EXPECT_EQ(walk.check, "herecheck: ok, 99 steps, 99 checked, 1 crossings, 0 settled\n");
}

// The demo walks on its own through both its levels (the hall, then the crypt
// after the level change): the check, reporting the first lost tick, finds
// nothing lost and every point inside a region.
TEST(FuzzWalk, TheDemoLosesNoStep) {
  std::string work = make_temp_folder("fuzzdemo");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  ProcessResult r = run_process(
      DRAVO_BIN, {"DEMO.QAR", "-WND", "-OT", "-D", "AUTOPLAY", "-DETERMINISTIC", "-FUZZWALK=5", "-HERECHECK:0"}, work,
      {}, 120);
  remove_tree(work);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("DESYNC"), std::string::npos) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(herecheck: ok, (\d+) steps, (\d+) checked, \d+ crossings, 0 settled\n)")))
      << r.err;
  EXPECT_EQ(m[1], m[2]) << "every step found its point inside a region";
}

}  // namespace
