// The patch store as a player uses it: velmorpatch takes the demo game's
// script out of its archive, the edit goes back as a patch, and dravo started
// from the game folder plays the patched script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"

namespace fs = std::filesystem;

namespace {

class PatchStoreProcess : public testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("store");
    ASSERT_FALSE(root.empty());
    root = fs::canonical(root).string();
    game = root + "/game";
    fs::create_directories(game);
    fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", game + "/DEMO.QAR");
  }
  void TearDown() override { remove_tree(root); }

  // Extracts the demo script, edits one text and adds it to the store
  // (extra words name another store).
  void add_edited_script(const std::vector<std::string>& store_words) {
    ProcessResult r = run_process(VELMORPATCH_BIN, {"extract", "DEMO.QAR", "DEMO.QSC", "edited.qsc"}, game);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string script = read_file(game + "/edited.qsc");
    size_t at = script.find("the hall is open");
    ASSERT_NE(at, std::string::npos);
    write_file(game + "/edited.qsc", script.replace(at, 16, "the hall is patched"));
    std::vector<std::string> add = {"add", "-qar", "DEMO.QAR", "-name", "DEMO.QSC", "edited.qsc"};
    add.insert(add.end(), store_words.begin(), store_words.end());
    r = run_process(VELMORPATCH_BIN, add, game);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::remove(game + "/edited.qsc");
  }

  ProcessResult play(const std::string& program) {
    return run_process(program, {"DEMO.QAR", "-WND", "-OT", "-D", "AUTOPLAY"}, game, {}, 120);
  }

  std::string root, game;
};

// The patched text; the values the demo prints after it are its own business.
const char kPatchedPrint[] = "demo: the hall is patched ";

TEST_F(PatchStoreProcess, StoreTheToolWritesInTheGameFolderIsPlayed) {
  add_edited_script({});
  ProcessResult list = run_process(VELMORPATCH_BIN, {"list"}, game);
  EXPECT_EQ(list.exit_code, 0) << list.out << list.err;

  ProcessResult r = play(DRAVO_BIN);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("velmorpatch: 1 shipped patch(es) from " + game + "/velmorpatch/\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("velmorpatch: DEMO.QSC -> " + game + "/velmorpatch/"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(game + "/demo0.TXT").substr(0, sizeof kPatchedPrint - 1), kPatchedPrint);
}

TEST_F(PatchStoreProcess, StoreBesideTheProgramIsPlayed) {
  const std::string program_folder = root + "/prog";
  fs::create_directories(program_folder);
  const std::string program = program_folder + "/dravo";
  std::error_code failed;
  fs::create_hard_link(DRAVO_BIN, program, failed);
  if (failed) fs::copy_file(DRAVO_BIN, program);
  add_edited_script({"-store", program_folder + "/velmorpatch"});
  ASSERT_FALSE(fs::exists(game + "/velmorpatch"));

  ProcessResult r = play(program);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("velmorpatch: 1 shipped patch(es) from " + program_folder + "/velmorpatch/\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(game + "/demo0.TXT").substr(0, sizeof kPatchedPrint - 1), kPatchedPrint);
}

// The project's archive writer takes no name the patch tool's walk would end at.
TEST(ArchiveWriter, RefusesNamesOverTwelveCharacters) {
  std::string folder = make_temp_folder("qarpack");
  write_file(folder + "/LEVEL1.QSC", "SKILL a { VAL 1; }\n");
  write_file(folder + "/THIRTEEN1.QSC", "SKILL b { VAL 2; }\n");
  ProcessResult r = run_process(QARPACK_BIN, {"GAME.QAR", "LEVEL1.QSC", "THIRTEEN1.QSC"}, folder);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "qarpack: THIRTEEN1.QSC: the name must have 1 to 12 characters\n");
  EXPECT_FALSE(fs::exists(folder + "/GAME.QAR"));
  remove_tree(folder);
}

}  // namespace
