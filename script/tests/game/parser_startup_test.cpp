// Start-up phase 2 reading a game's script: the console lines and the error
// box of a script with a known error.
#include <regex>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "render_sw/image.h"
#include "script/base/records.h"
#include "script/tests/game/compiler_fixture.h"

namespace {

// The error box hook is a plain function without a context argument, so the boxes it records are
// kept in a global, which SetUp empties for each test.
std::vector<std::string> boxes;
void record_box(const char* title, const char* text) { boxes.push_back(std::string(title) + "|" + text); }

// Removes the "(raised in 0x...)" lines together with their line breaks, because their hex values
// cannot be written into an expected text.
std::string without_raisers(const std::string& text) {
  return std::regex_replace(text, std::regex("\n +\\(raised in 0x[0-9a-f]+\\)"), "");
}

class PhaseTwo : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    boxes.clear();
    plat_set_error_box_hook(record_box);
    eng_reset_summary_flags();
    // The shutdown summary prints the free memory; fixing it at 8192 x 1024 bytes makes that "8192
    // KB free" on every machine.
    plat_override_free_memory(8192 * 1024);
  }
  void TearDown() override {
    plat_set_error_box_hook(nullptr);
    plat_override_free_memory(-1);
    // Start-up set the loading line's dot for every image read.
    img_set_progress_step(nullptr);
    CompilerTest::TearDown();
  }

  // Phase 1 with the game's words, then phase 2: its result and console text.
  static int open_world(std::vector<std::string> words, std::string* out) {
    std::vector<std::string> storage = {"dravo"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers are taken only once storage is complete, since a vector that grows moves its
    // strings and would leave argv dangling.
    for (std::string& w : storage) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    // A failed phase 1 gives -1, so it cannot be mistaken for the 0 of a failed phase 2.
    int ok = eng_init(static_cast<int>(argv.size()), argv.data()) == 1 ? eng_open_world() : -1;
    *out = without_raisers(testing::internal::GetCapturedStderr());
    return ok;
  }
};

TEST_F(PhaseTwo, ScriptErrorEndsThePhaseWithItsSummaryAndOneBox) {
  write_file("GAME.QSC", "VIDEO S640x480;\nIF_START go;\nVIDEO 1024x768;\nNEXUS 3;\n");
  std::string out;
  EXPECT_EQ(open_world({"game", "-OT"}, &out), 0);
  // The capture also holds what phase 1 printed, so the comparison starts at the first line of the
  // scan.
  std::string tail = out.substr(out.find("\r\nVizuzud - scanning world description..."));
  EXPECT_EQ(tail,
            "\r\nVizuzud - scanning world description..."
            "\nVizuzud failed - invalid database file\n Error reports, oldest first:\n"
            "  #1 game.QSC line 3: VIDEO 1024x768;\n1 Errors - 8192 KB free - engine shutdown");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(without_raisers(boxes[0]),
            "VELMOR Orvane|Vizuzud failed - invalid database file\n\n Error reports, oldest first:\n"
            "  #1 game.QSC line 3: VIDEO 1024x768;\n\n1 error - the engine has stopped.");
  EXPECT_EQ(qsc_nexus, 14) << "nothing after the error is read";
}

// The pre-scan for MAPFILE comes before the full parse, so its error ends the phase with a
// different message and the "scanning world description" line is never printed.
TEST_F(PhaseTwo, PreScanErrorEndsThePhaseAsAnInvalidScript) {
  write_file("GAME.QSC", "MAPFILE MUCH_TOO_LONG.QLV;\n");
  std::string out;
  EXPECT_EQ(open_world({"game", "-OT"}, &out), 0);
  EXPECT_NE(out.find("\nVizuzud failed - invalid QSC file\n Error reports, oldest first:\n"
                     "  #1 game.QSC line 1: MAPFILE MUCH_TOO_LONG.QLV;\n1 Errors"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("scanning world description"), std::string::npos);
  ASSERT_EQ(boxes.size(), 1u);
}

// Both passes must get through the nested braces: the pre-scan to reach MAPFILE, the full parse to
// reach IF_START behind it.
TEST_F(PhaseTwo, ValidScriptWithNestedBlocksBeforeItsMapStarts) {
  write_file("GAME.QSC",
             "SKILL n { VAL 0; }\nACTION a { IF (n > 1) { WHILE (n < 3) { RULE n = n + 1; } } END; }\n"
             "MAPFILE HALL.QLV;\nIF_START a;\n");
  write_file("HALL.QLV", "VERTEX 0 0; REGION hall 0 8; PLAYER_START 1 1 0 hall;");
  std::string out;
  EXPECT_EQ(open_world({"game", "-OT"}, &out), 1) << out;
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_TRUE(boxes.empty());
  ASSERT_NE(sched_start_action, nullptr);
  EXPECT_STREQ(sched_start_action->name, "a");
}

}  // namespace
