// Runs dravo on each game folder under tests/e2e/games/ and compares what it
// shows with the files that folder expects:
//   game/             the game folder dravo starts in (copied to a temporary folder)
//   args              the command line, one word a line
//   env               optional: environment entries NAME=value, one a line
//   expected.stderr   the console text; "#" stands for any run of digits, so free
//                     memory and code addresses need not be the same on every machine
//   expected.exit     the exit code
//   expected/         optional: files the run must leave in the game folder, byte for byte
//   pack              optional: lines "ARCHIVE.QAR FILE..." packed with qarpack in the game
//                     folder before the run (archives are made by the project's own tool, not kept)
//   normal-build-only optional: why the run is left to the normal build, where it does
//                     what it would under the sanitizers, only many times faster
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Matches text against a pattern in which "#" stands for one or more digits
// (and the hex digits of an address after "0x").
bool matches(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '#' && t < text.size() && text[t] == '#') {
      // The console's own "#" (report numbers "#1") stands for itself.
      ++p;
      ++t;
    } else if (pattern[p] == '#') {
      size_t start = t;
      bool hex = t >= 2 && text.compare(t - 2, 2, "0x") == 0;
      while (t < text.size() && (isdigit(static_cast<unsigned char>(text[t])) ||
                                 (hex && isxdigit(static_cast<unsigned char>(text[t])))))
        ++t;
      if (t == start) return false;
      ++p;
    } else {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++p;
      ++t;
    }
  }
  return t == text.size();
}

std::vector<std::string> game_cases() {
  std::vector<std::string> names;
  fs::path root = fs::path(E2E_SOURCE_DIR) / "games";
  if (fs::exists(root))
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class GameFolder : public testing::TestWithParam<std::string> {};

TEST_P(GameFolder, ShowsWhatItExpects) {
  fs::path source = fs::path(E2E_SOURCE_DIR) / "games" / GetParam();
  if (VELMOR_SANITIZER_BUILD && fs::exists(source / "normal-build-only"))
    GTEST_SKIP() << read_file((source / "normal-build-only").string());
  std::string work = make_temp_folder("game");
  ASSERT_FALSE(work.empty());
  if (fs::exists(source / "game")) fs::copy(source / "game", work, fs::copy_options::recursive);

  if (fs::exists(source / "pack")) {
    for (const std::string& line : lines_of(read_file((source / "pack").string()))) {
      std::vector<std::string> words;
      std::stringstream s(line);
      std::string word;
      while (s >> word) words.push_back(word);
      ProcessResult packed = run_process(QARPACK_BIN, words, work);
      ASSERT_EQ(packed.exit_code, 0) << line << "\n" << packed.err;
    }
  }
  std::vector<std::string> args = lines_of(read_file((source / "args").string()));
  std::vector<std::string> env;
  if (fs::exists(source / "env")) env = lines_of(read_file((source / "env").string()));
  ProcessResult r = run_process(DRAVO_BIN, args, work, env, 120);

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(std::to_string(r.exit_code), lines_of(read_file((source / "expected.exit").string())).at(0));
  std::string expected_err = read_file((source / "expected.stderr").string());
  EXPECT_TRUE(matches(expected_err, r.err)) << "expected:\n" << expected_err << "\n--- got:\n" << r.err;
  if (fs::exists(source / "expected"))
    for (const auto& entry : fs::recursive_directory_iterator(source / "expected")) {
      if (!entry.is_regular_file()) continue;
      fs::path relative = fs::relative(entry.path(), source / "expected");
      EXPECT_EQ(read_file((fs::path(work) / relative).string()), read_file(entry.path().string()))
          << relative.string();
    }
  remove_tree(work);
}

INSTANTIATE_TEST_SUITE_P(Games, GameFolder, testing::ValuesIn(game_cases()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(PatternMatch, DigitsStandForNumbers) {
  EXPECT_TRUE(matches("# KB free", "2048 KB free"));
  EXPECT_FALSE(matches("# KB free", " KB free"));
  EXPECT_TRUE(matches("  ## GAME.QSC", "  #1 GAME.QSC"));
  EXPECT_TRUE(matches("(raised in 0x#)", "(raised in 0x55d1f3a2b1c0)"));
  EXPECT_FALSE(matches("abc", "abcd"));
}

}  // namespace
