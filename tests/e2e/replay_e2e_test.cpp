// A game recorded with -R and played again with -P, as two runs of dravo: the
// replay must give the same values tick by tick, without a drift report, in
// fixed-step (deterministic) and in variable-step mode; in fixed-step mode the
// game run without a tape gives them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "palette_picture.h"
#include "process.h"

namespace {

// Each tick writes its number, TICKS and a random draw; a sync draw of a frame
// that moved the game's numbers would show at once.
const char* const kScript =
    "# Ticks and random numbers, for recording and replaying.\n"
    "/* Written the way game authors write: a define, an include,\n"
    "   file names in angle brackets. */\n"
    "DEFINE LAST_TICK, 40;\n"
    "INCLUDE <COLOURS.QSC>;  // the palette\n"
    "SKILL n { VAL 0; }\n"
    "SKILL r { VAL 0; }\n"
    "STRING gap, \" \";\n"
    "STRING line_end, \"\\n\";\n"
    "IF_START start;\n"
    "EACH_TICK each_tick;\n"
    "ACTION start { PRINTFILE \"ticks\", 0; }\n"
    "ACTION each_tick {\n"
    "  ADD n, 1;\n"
    "  RULE r = random(1000);\n"
    "  PRINT_VALUE n; PRINT_STRING gap; PRINT_VALUE TICKS; PRINT_STRING gap;\n"
    "  PRINT_VALUE r; PRINT_STRING line_end;\n"
    "  IF (n == LAST_TICK) { EXIT; }\n"
    "}\n";

class RecordReplay : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder = make_temp_folder("replay");
    write_file(folder + "/GAME.QSC", kScript);
    write_file(folder + "/COLOURS.QSC", "PALETTE colours { PALFILE <COLOURS.PCX>; }\n");
    write_file(folder + "/COLOURS.PCX", palette_picture());
  }
  void TearDown() override { remove_tree(folder); }
  // A run with the tape option ("-R", "-P"), or none for "".
  ProcessResult run(const std::string& tape_option) {
    std::vector<std::string> args = {"GAME.QSC", "-OS", "-OM", "-OCD", "-NM", "-NJ", "-WND"};
    if (!tape_option.empty()) args.push_back(tape_option);
    args.push_back(GetParam() ? "-DETERMINISTIC" : "-NDETERMINISTIC");
    return run_process(DRAVO_BIN, args, folder, {}, 120);
  }
  std::string folder;
};

TEST_P(RecordReplay, TheReplayGivesTheRecordedValuesTickByTick) {
  ProcessResult recording = run("-R");
  ASSERT_EQ(recording.exit_code, 0) << recording.err;
  EXPECT_NE(recording.err.find("\nRecord Mode active"), std::string::npos) << recording.err;
  EXPECT_EQ(recording.err.find("Errors"), std::string::npos) << recording.err;
  const std::string recorded = read_file(folder + "/ticks0.TXT");
  ASSERT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 40) << recorded;
  write_file(folder + "/ticks0.TXT", "");

  ProcessResult replay = run("-P");
  ASSERT_EQ(replay.exit_code, 0) << replay.err;
  EXPECT_NE(replay.err.find("\nReplay Mode active"), std::string::npos) << replay.err;
  EXPECT_EQ(replay.err.find("Errors"), std::string::npos) << "a drift report:\n" << replay.err;
  EXPECT_EQ(read_file(folder + "/ticks0.TXT"), recorded);

  // In deterministic play the recording changed nothing: the same game
  // without a tape draws the same random numbers on the same ticks.
  if (!GetParam()) return;
  write_file(folder + "/ticks0.TXT", "");
  ProcessResult plain = run("");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(read_file(folder + "/ticks0.TXT"), recorded);
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordReplay, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Deterministic" : "VariableStep";
                         });

}  // namespace
