/*
 * Runs the engine's start-up, world opening and shutdown inside the test process and compares
 * results, captured stderr and the text of error boxes. Free memory is overridden to reach each
 * limit exactly, and a hook collects the boxes instead of showing them. eng_init is phase one and
 * eng_open_world phase two; both return 0 when the engine must not go on. Error counts, reports
 * and the abort status are globals, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/frame.h"
#include "core/engine/options.h"
#include "core/msg.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "core/settings/config.h"
#include "core/sys.h"
#include "render_sw/image.h"
#include "script/base/lexer.h"
#include "world/sim/release.h"
#include "temp_folder.h"

namespace {

// Filled by record_box and emptied by SetUp. It is global because the hook is a plain function
// pointer with no place for a context.
std::vector<std::string> boxes;

void record_box(const char* title, const char* text) { boxes.push_back(std::string(title) + "|" + text); }

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    boxes.clear();
    plat_set_error_box_hook(record_box);
    // The summary shows its box only once; without this reset a later test would get none.
    eng_reset_summary_flags();
    msg_reset_reports();
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_report_file = nullptr;
    eng_frame_status = 0;
    // Reports here are made outside any script text.
    qsc_lexer.line = 0;
    qsc_lexer.statement_text[0] = 0;
  }
  void TearDown() override {
    plat_set_error_box_hook(nullptr);
    plat_override_free_memory(-1);
    // Start-up set the loading line's dot for every image read.
    img_set_progress_step(nullptr);
    msg_reset_reports();
    msg_error_count = 0;
    eng_frame_status = 0;
  }

  // Gives the result of eng_init, with what it wrote to stderr in out. The argv pointers are taken
  // once storage has its final size, as growing it could move the strings.
  static int init_with(std::vector<std::string> words, std::string* out) {
    std::vector<std::string> storage = {"dravo"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    plat_console_line_start();
    int ok = eng_init(static_cast<int>(argv.size()), argv.data());
    *out = testing::internal::GetCapturedStderr();
    return ok;
  }
};

// Erases the "(raised in ...)" lines, whose addresses vary from run to run.
std::string without_raisers(std::string text) {
  size_t at;
  while ((at = text.find("\n      (raised in ")) != std::string::npos) {
    // The search starts after the match's own line feed; from the match itself it would find that
    // one at once, erase nothing and loop for ever.
    size_t end = text.find('\n', at + 1);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return text;
}

TEST_F(Startup, PhaseOneNeedsFourMegabytes) {
  std::string out;
  // 4096 KB is just enough and 4095 KB is not.
  plat_override_free_memory(4096 * 1024);
  EXPECT_EQ(init_with({"game"}, &out), 1);
  EXPECT_EQ(out, "dravo: F11 opens the debug panel\n");
  plat_override_free_memory(4095 * 1024);
  EXPECT_EQ(init_with({"game"}, &out), 0);
  EXPECT_EQ(out, "\nInsufficient memory or disk space... Program shutdown\n");
}

TEST_F(Startup, UsageForQuestionMarksAndNoArguments) {
  // The empty list is the bare program name, and the last case shows that an option after the
  // question mark does not stop the help.
  for (std::vector<std::string> words : {std::vector<std::string>{}, {"?"}, {"-?"}, {"/?"}, {"/?", "-WND"}}) {
    std::string out;
    EXPECT_EQ(init_with(words, &out), 0);
    EXPECT_NE(out.find("\nUse: KLAT name[.QSC] [options]\n -QSC <QSC file>  -QLV <QLV file>   -QAR <QAR file>\n"
                       " -DIR path  Path for saving"),
              std::string::npos);
    // Keeps the substr below from throwing on a shorter text. The closing help line is 12
    // characters with its line feed.
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(out.substr(out.size() - 12), "\n -?    Help");
  }
}

// The panel key is named once the settings file and the command line have
// been read: the key in force, not the built-in one.
TEST_F(Startup, PanelKeyLineNamesTheKeyInForce) {
  TempFolder folder;
  folder.write("dravo.cfg", "key_panel = F10\n");
  cfg_set_path((folder.dir() + "dravo").c_str());
  std::string out;
  EXPECT_EQ(init_with({"game"}, &out), 1);
  EXPECT_EQ(out, "dravo: F10 opens the debug panel\n");
  EXPECT_EQ(init_with({"game", "-KPANEL=None"}, &out), 1);
  EXPECT_EQ(out, "dravo: debug panel unbound (-KPANEL=None)\n") << "the command line goes over the file";
  // Undone by hand, because this fixture's TearDown leaves settings and options alone.
  cfg_set_path(nullptr);
  cfg_clear();
  eng_option_defaults();
}

TEST_F(Startup, PhaseTwoNeedsOneMegabyteAtItsEnd) {
  // Phase 2 reads the game's script: it runs in a folder that holds one.
  char folder[] = "/tmp/velmor-startup-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char saved_cwd[4096];
  ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  std::FILE* script = std::fopen("game.QSC", "wb");
  ASSERT_NE(script, nullptr);
  std::fputs("// a game\n", script);
  std::fclose(script);
  // Goes back and deletes the folder on every return from here on, including the one a failed
  // ASSERT makes.
  struct Leave {
    const char* back;
    std::string folder;
    ~Leave() {
      (void)chdir(back);
      (void)std::system(("rm -rf '" + folder + "'").c_str());
    }
  } leave{saved_cwd, folder};
  std::string out;
  plat_override_free_memory(64 * 1024 * 1024);
  ASSERT_EQ(init_with({"game", "-OT"}, &out), 1);
  plat_override_free_memory(1024 * 1024);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_open_world(), 1);
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("\nTest run without sound, music, CD audio & timer"), std::string::npos);
  // The figure is the one from phase one: 64 MB are 65536 KB, although the override stands at 1024
  // KB by now.
  EXPECT_NE(out.find("\nWorld definition game.QSC opened... 65536 KB virtual memory free\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nVizuzud - scanning world description..."), std::string::npos);

  // A second phase 2 in one process finds the world as a level load leaves it.
  world_release(WORLD_RELEASE_ALL);
  plat_override_free_memory(1023 * 1024);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_open_world(), 0);
  out = testing::internal::GetCapturedStderr();
  // The message is 47 characters with both line feeds, so it has to be the very last thing
  // printed.
  EXPECT_EQ(out.substr(out.size() - 47), "\nOut of memory or disk space - engine shutdown\n");
}

TEST_F(Startup, SummaryPrintsReportsAndShowsOneBox) {
  msg_report_file = "GAME.QSC";
  // A null format makes a report without text of its own, so its line ends right after the colon.
  msg_report_error(0);
  plat_override_free_memory(2048 * 1024);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_fail_summary("\nVizuzud failed - invalid QSC file"), 1);
  std::string out = without_raisers(testing::internal::GetCapturedStderr());
  EXPECT_EQ(out,
            "\nVizuzud failed - invalid QSC file\n Error reports, oldest first:\n  #1 GAME.QSC line 0: "
            "\n1 Errors - 2048 KB free - engine shutdown");
  ASSERT_EQ(boxes.size(), 1u);
  // The box drops the leading line feed and the memory figure, and words the count its own way: "1
  // error" where the console has "1 Errors".
  EXPECT_EQ(without_raisers(boxes[0]),
            "VELMOR Orvane|Vizuzud failed - invalid QSC file\n\n Error reports, oldest first:\n  #1 GAME.QSC line 0: "
            "\n\n1 error - the engine has stopped.");

  // The shutdown prints the summary again, without a second box.
  msg_report_error(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_shutdown(), 1);
  out = without_raisers(testing::internal::GetCapturedStderr());
  // rfind limited to position 0 can match only at the start, so this tests how the text begins.
  EXPECT_EQ(out.rfind("\nRuntime errors\n\n Error reports, oldest first:", 0), 0u);
  EXPECT_NE(out.find("\n2 Errors - 2048 KB free - engine shutdown"), std::string::npos);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Startup, NothingToSummariseWithoutErrors) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_fail_summary("\nVizuzud failed - invalid QLV file"), 0);
  EXPECT_EQ(eng_shutdown(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Startup, LowMemoryIsNamedInTheSummary) {
  msg_report_error(0);
  // Little memory adds a line of its own, which the 2048 KB of the summary test did not.
  plat_override_free_memory(511 * 1024);
  testing::internal::CaptureStderr();
  eng_fail_summary("\nVizuzud failed - invalid QLV file");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("\n - out of memory or disk space!\n1 Errors - 511 KB free - engine shutdown"),
            std::string::npos);
}

TEST_F(Startup, AbortStatusShowsTheAbortLineAndTheBox) {
  for (int status : {-5, -6}) {
    // Called again by hand, since the second status needs an empty box list, a zero count and a
    // box that may be shown again.
    SetUp();
    msg_report_error(0);
    msg_report_error(0);
    eng_frame_status = status;
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_shutdown(), 1);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("\a\nEngine abort - memory overrun or corrupt file at level ", 0), 0u) << status;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Runtime errors\n\n"), std::string::npos);
    EXPECT_NE(boxes[0].find("\n\n2 errors - the engine has stopped."), std::string::npos);
  }
}

// Shutdown still returns 1 for the error, but without an abort status or a failed load the report
// stays on the console.
TEST_F(Startup, OrdinaryEndWithErrorsShowsNoBox) {
  msg_report_error(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eng_shutdown(), 1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("Engine abort"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
