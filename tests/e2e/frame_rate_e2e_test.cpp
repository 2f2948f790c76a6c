// The same game at every frame rate: in deterministic mode a game run at 20,
// 60 and 200 frames a second, without waiting for the display, and in-process
// with a clock that hands each frame two or three ticks at random writes the
// same print file byte for byte. The frame-rate game has a thing with IF_NEAR,
// a SENSITIVE thing, and two LIBER actors, one careful and one not, whose
// steps depend on what the camera sees; the views game reads what the views
// write (SKIP_ANGLE, the clamps, VISIBLE behind a pillar and a shut door),
// RANDOM beside a panel picture with random cycles, a walker that starts
// within reach of its goal and a dart at an opening narrower than itself;
// the predefined skills the drawing side writes are set and read back; the
// demo plays itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/frame.h"
#include "core/options.h"
#include "render_sw/drawn_skills.h"
#include "script/base/skill_cells.h"
#include "demo_play.h"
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
    // A frame cap holds only without vsync.
    words.push_back("-NVSYNC");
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

// One run of the game in a copy of its folder.
GameRun run_game(const fs::path& game, const std::vector<std::string>& args, const std::string& print_file) {
  GameRun run;
  std::string work = make_temp_folder("frames");
  if (work.empty()) return run;
  fs::copy(game, work, fs::copy_options::recursive);
  ProcessResult r = run_process(DRAVO_BIN, args, work, {}, 120);
  run.exit_code = r.exit_code;
  run.err = r.err;
  run.print = read_file(work + "/" + print_file);
  remove_tree(work);
  return run;
}

// The game in `folder` run under -DETERMINISTIC at every frame setting: each
// run ends cleanly and all write the same print file, which is given back.
std::string print_at_every_rate(const fs::path& folder, const std::string& print_file) {
  std::vector<GameRun> runs =
      run_at_every_rate(folder, {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND", "-DETERMINISTIC"}, print_file);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kFrameSettings[i]);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].err;
    EXPECT_EQ(runs[i].err.find("Errors"), std::string::npos) << runs[i].err;
  }
  EXPECT_FALSE(runs[0].print.empty());
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].print, runs[0].print) << kFrameSettings[i];
  return runs[0].print;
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
  const std::string print = print_at_every_rate(fs::path(E2E_SOURCE_DIR) / "frame-rate" / "game", "frame0.TXT");

  // The course reaches what the game is about: the bell rang once, the eye
  // saw the player, the runner went round its way.
  std::vector<std::string> last = fields_at(print, 120);
  ASSERT_EQ(last.size(), 13u) << print;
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

// ---- The views game ----

const fs::path kViewsGame = fs::path(E2E_SOURCE_DIR) / "frame-rate" / "matrix";

std::vector<fs::path> files_of(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path());
  return files;
}

// The frame clock of the in-process runs: each frame the test moves it on.
uint64_t seam_ns = 0;
uint64_t seam_clock() { return seam_ns; }

// Runs a game in-process under -DETERMINISTIC at 32 ticks a second, each
// frame given two or three ticks' time at random, until the game ends; gives
// the print file, or "!" and why the game did not run.
std::string run_multi_tick(const std::vector<fs::path>& files, const std::string& game,
                           const std::vector<std::string>& options, const std::string& print_file) {
  DemoPlay play;
  std::vector<std::string> words = {"-OT", "-NM", "-NJ", "-DETERMINISTIC"};
  words.insert(words.end(), options.begin(), options.end());
  std::string why = play.start_game(files, game, words);
  if (!why.empty()) {
    play.stop();
    return "!" + why;
  }
  seam_ns = 1000000000;
  eng_set_clock_ns_source(seam_clock);
  uint32_t dice = 12345;
  for (int frame = 0; frame < 400 && play.running(); ++frame) {
    dice = dice * 1103515245u + 12345u;
    int ticks = 2 + static_cast<int>((dice >> 16) % 2);
    seam_ns += static_cast<uint64_t>(ticks) * 31250000;  // a tick of 512 units is 31.25 ms
    play.frame();
  }
  eng_set_clock_ns_source(nullptr);
  play.shut_down();
  std::string print = read_file((play.folder() / print_file).string());
  play.stop();
  return print;
}

TEST(FrameRates, TheViewsGameRunsTheSameAtEveryRateAndAsWorkedByHand) {
  const std::string print = print_at_every_rate(kViewsGame, "views0.TXT");
  EXPECT_EQ(run_multi_tick(files_of(kViewsGame), "GAME.QSC", {}, "views0.TXT"), print)
      << "two or three ticks a frame";

  // Fields: tick, PLAYER_SIN, PLAYER_COS, PLAYER_ARC, LIGHT_DIST, VISIBLE of
  // the thing in view, of the one behind the pillar and of the one behind
  // the door, the RANDOM sum, the walker's arrivals, the dart's y.
  struct Row {
    int tick;
    std::vector<std::string> fields;  // from PLAYER_SIN to the arrivals
  };
  // SKIP_ANGLE 10 / 1024 draws the angle 1610 at 1618: sin 0.99996 and
  // cos -0.0093, truncated to 1023 and -9; the angle 3 at 10: sin 0.0098,
  // 9. PLAYER_ARC 3 set on tick 3 is 2.5 from tick 4 on, LIGHT_DIST 0.5 is
  // 1.0. The walker arrives on its first step, once.
  const Row rows[] = {
      {3, {"0.999", "-0.009", "3.000", "0.500", "shown", "unseen", "unseen"}},
      {5, {"0.999", "-0.009", "2.500", "1.000", "shown", "unseen", "unseen"}},
      {40, {"0.999", "-0.009", "2.500", "1.000", "shown", "unseen", "unseen"}},
      {42, {"0.009", "0.999", "2.500", "1.000", "unseen", "unseen", "unseen"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tick);
    std::vector<std::string> f = fields_at(print, row.tick);
    ASSERT_EQ(f.size(), 11u) << print;
    EXPECT_EQ(f[0], std::to_string(row.tick) + ".000");
    EXPECT_EQ(std::vector<std::string>(f.begin() + 1, f.begin() + 8), row.fields);
    EXPECT_EQ(f[9], "1.000") << "arrivals";
  }
  std::vector<std::string> last = fields_at(print, 60);
  ASSERT_EQ(last.size(), 11u);
  // The dart (SIZE_X 4095, half width 2047, 1.999 units) is held in the mouth
  // of the opening, whose corners lie 1.5 apart on the divider's line at 16:
  // south of it, and no nearer to it than a body of that half width reaches
  // between the corners, 16 - sqrt(1.999^2 - 0.75^2) = 14.147.
  constexpr double kDartDeepest = 14.147;
  const double dart_y = std::stod(last[10]);
  EXPECT_LT(dart_y, kDartDeepest) << "the dart stays south of the divider";
  EXPECT_GT(dart_y, 13.9) << "the dart flew up to the opening";

  // Normal play sees the same from the same place: the player stands still,
  // so everything but the dart, which flies by the frames' time, reads alike
  // once a frame has been drawn.
  GameRun normal = run_game(kViewsGame, {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND", "-MAXFPS60"}, "views0.TXT");
  EXPECT_EQ(normal.exit_code, 0) << normal.err;
  for (int tick = 3; tick <= 60; ++tick) {
    SCOPED_TRACE(tick);
    std::vector<std::string> a = fields_at(print, tick), b = fields_at(normal.print, tick);
    ASSERT_EQ(b.size(), 11u) << normal.print;
    EXPECT_EQ(std::vector<std::string>(b.begin(), b.begin() + 10), std::vector<std::string>(a.begin(), a.begin() + 10));
    EXPECT_LT(std::stod(b[10]), kDartDeepest);
  }
}

// Every predefined skill the drawing side writes and the tick owns, set by the
// script and read two ticks later, reads the same whatever the frames: a game
// made from the table sets each one in turn, on a tick of its own.
TEST(FrameRates, TheSkillsTheTickOwnsReadTheSameAtEveryRate) {
  std::ostringstream script;
  script << "MAPFILE <MATRIX.QLV>;\n"
            "PALETTE colours { PALFILE PAL.PCX; RANGE 16, 32; }\n"
            "BMAP wall, <WALL.PCX>;\nBMAP flat, WALL.PCX, 0, 0, 2, 2;\n"
            "TEXTURE bricks { BMAPS wall; }\nTEXTURE tiles { BMAPS flat; }\n"
            "REGION hall { FLOOR_TEX tiles; CEIL_TEX tiles; }\n"
            "WALL brick { TEXTURE bricks; }\nWALL opening { TEXTURE bricks; }\nWALL divider { TEXTURE bricks; }\n"
            "THING front { TEXTURE bricks; }\nTHING hidden { TEXTURE bricks; }\nTHING shut_in { TEXTURE bricks; }\n"
            "THING goal { TEXTURE bricks; }\nACTOR walker { TEXTURE bricks; }\nACTOR dart { TEXTURE bricks; }\n"
            "SKILL t { VAL 0; }\nSTRING gap, \" \";\n"
            "IF_START begin;\nEACH_TICK step_on;\n"
            "ACTION begin { PRINTFILE \"table\", 0; }\n"
            "ACTION step_on {\n  ADD t, 1;\n";
  int tick = 3;
  std::vector<std::string> names;  // in the order they are printed
  for (const DrawnSkill& s : vm_drawn_skill_table) {
    if (!s.tick_owned) continue;
    bool read_only = false;
    for (const PredefinedSkill& p : vm_predefined_skill_table)
      if (std::string(p.name) == s.name) read_only = (p.flags & SKILL_READONLY) != 0;
    if (!read_only) script << "  IF (t == " << tick << ") { SET " << s.name << ", 7.25; }\n";
    script << "  IF (t == " << tick + 2 << ") { PRINT_VALUE " << s.name << "; PRINT_STRING gap; }\n";
    names.push_back(s.name);
    tick += 2;
  }
  script << "  IF (t >= " << tick + 2 << ") { EXIT; }\n}\n";

  std::string work = make_temp_folder("table");
  ASSERT_FALSE(work.empty());
  std::vector<fs::path> files;
  for (const char* name : {"MATRIX.QLV", "PAL.PCX", "WALL.PCX"}) {
    fs::copy_file(kViewsGame / name, fs::path(work) / name);
    files.push_back(fs::path(work) / name);
  }
  std::ofstream(work + "/TABLE.QSC") << script.str();
  files.push_back(work + "/TABLE.QSC");

  std::vector<std::string> prints;
  for (const char* setting : {"-MAXFPS20", "-MAXFPS200", "-NVSYNC"}) {
    SCOPED_TRACE(setting);
    prints.push_back(run_multi_tick(files, "TABLE.QSC", {setting}, "table0.TXT"));
    ASSERT_FALSE(prints.back().empty() || prints.back()[0] == '!') << prints.back();
  }
  GameRun one_a_frame = run_game(work, {"TABLE.QSC", "-OT", "-NM", "-NJ", "-WND", "-DETERMINISTIC", "-MAXFPS200"},
                                 "table0.TXT");
  remove_tree(work);
  for (const std::string& print : prints) EXPECT_EQ(print, one_a_frame.print);
  // What no one but the script writes in deterministic play reads as set; the
  // field of view is kept within its range, SCREEN_X keeps the script's value
  // (the view itself is kept inside the plane), RENDER_MODE comes back to 0.5.
  std::vector<std::string> values;
  std::istringstream in(one_a_frame.print);
  for (std::string v; in >> v;) values.push_back(v);
  ASSERT_EQ(values.size(), names.size()) << one_a_frame.print;
  auto value_of = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return values[i];
    return std::string("missing");
  };
  for (auto [name, expected] : {std::pair{"FRAME_X", "7.250"}, std::pair{"SCREEN_X", "7.250"},
                                std::pair{"PLAYER_ARC", "2.500"}, std::pair{"LIGHT_DIST", "7.250"},
                                std::pair{"RENDER_MODE", "0.500"}})
    EXPECT_EQ(value_of(name), expected) << name;
}

}  // namespace
