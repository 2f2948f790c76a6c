// The same game at every frame rate: in deterministic mode a game run at 20,
// 60 and 200 frames a second and without waiting for the display writes the
// same print file byte for byte. The frame-rate game has a thing with IF_NEAR,
// a SENSITIVE thing, and two LIBER actors, one careful and one not, whose
// steps depend on what the camera sees; the demo plays itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFrameSettings = {"-MAXFPS20", "-MAXFPS60", "-MAXFPS200", "-NVSYNC"};

struct GameRun {
  std::string print;
  std::string err;
  int exit_code = -1;
};

// The game at every frame setting, the runs side by side, each in a copy of
// the game folder with these words and the setting last.
std::vector<GameRun> run_at_every_rate(const fs::path& game, const std::vector<std::string>& args,
                                       const std::string& print_file) {
  std::vector<std::string> folders;
  std::vector<ProcessRun> runs;
  for (const std::string& setting : kFrameSettings) {
    std::string work = make_temp_folder("frames");
    if (!work.empty()) fs::copy(game, work, fs::copy_options::recursive);
    folders.push_back(work);
    std::vector<std::string> words = args;
    words.push_back(setting);
    runs.push_back({DRAVO_BIN, words, work, {}, 120});
  }
  std::vector<ProcessResult> results = run_processes(runs);
  std::vector<GameRun> out;
  for (size_t i = 0; i < runs.size(); ++i) {
    out.push_back({folders[i].empty() ? "" : read_file(folders[i] + "/" + print_file), results[i].err,
                   results[i].exit_code});
    remove_tree(folders[i]);
  }
  return out;
}

// The print file's fields of one tick (a line ends with " |").
std::vector<std::string> fields_at(const std::string& print, int tick) {
  size_t start = 0;
  for (int i = 1; i < tick && start != std::string::npos; ++i) {
    start = print.find('|', start);
    if (start != std::string::npos) ++start;
  }
  std::vector<std::string> fields;
  if (start == std::string::npos) return fields;
  size_t end = print.find('|', start);
  std::string line = print.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (size_t p = 0; p < line.size();) {
    size_t q = line.find(' ', p);
    if (q == std::string::npos) q = line.size();
    if (q > p) fields.push_back(line.substr(p, q - p));
    p = q + 1;
  }
  return fields;
}

TEST(FrameRates, TheFrameRateGameRunsTheSameAtEveryRate) {
  const fs::path game = fs::path(E2E_SOURCE_DIR) / "frame-rate" / "game";
  std::vector<GameRun> runs =
      run_at_every_rate(game, {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND", "-DETERMINISTIC"}, "frame0.TXT");
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kFrameSettings[i]);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].err;
    EXPECT_EQ(runs[i].err.find("Errors"), std::string::npos) << runs[i].err;
  }
  ASSERT_FALSE(runs[0].print.empty());
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].print, runs[0].print) << kFrameSettings[i];

  // The course reaches what the game is about: the bell rang once, the eye
  // saw the player, the runner went round its way.
  std::vector<std::string> last = fields_at(runs[0].print, 120);
  ASSERT_EQ(last.size(), 13u) << runs[0].print;
  EXPECT_EQ(last[0], "120.000");
  EXPECT_EQ(last[5], "1.000") << "rings";
  EXPECT_NE(last[7], "0.000") << "sightings";
  EXPECT_NE(last[12], "0.000") << "laps";
}

TEST(FrameRates, TheDemoPlaysTheSameAtEveryRate) {
  // A game folder of the demo's archive alone.
  const std::string game = make_temp_folder("demo-game");
  ASSERT_FALSE(game.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(game) / "DEMO.QAR");
  std::vector<GameRun> runs =
      run_at_every_rate(game, {"DEMO.QAR", "-WND", "-OT", "-D", "AUTOPLAY", "-DETERMINISTIC"}, "demo0.TXT");
  remove_tree(game);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kFrameSettings[i]);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].err;
  }
  ASSERT_FALSE(runs[0].print.empty());
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].print, runs[0].print) << kFrameSettings[i];
}

}  // namespace
