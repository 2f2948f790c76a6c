// A script taken out of an archive with velmorpatch, edited and added back as a
// patch, is what the runtime's file loader gives for that name afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/common/lzss.h"
#include "core/common/qar_format.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/patchstore.h"
#include "process.h"

namespace {

// Line k defines skill Sk with the value 3k, so no two lines are alike and an edit can find its
// place by searching: "VAL 300;" stands only on the line of S100.
std::string numbered_skills(int lines) {
  std::string s;
  for (int k = 0; k < lines; ++k)
    s += "SKILL S" + std::to_string(k) + " { VAL " + std::to_string(k * 3) + "; }\n";
  return s;
}

// Works inside a fresh folder, because the tests open the archive by its bare name. The working
// directory belongs to the whole process, so the old one is kept for TearDown.
class PatchRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("patch-roundtrip");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  // The archive, the patch cache and the store base are not members of the fixture, so they are
  // reset here for the next test. The process leaves the folder before it is deleted.
  void TearDown() override {
    arc_close();
    patch_cache_clear();
    patch_set_store_base(nullptr);
    EXPECT_EQ(chdir(previous.c_str()), 0);
    remove_tree(folder);
  }
  ProcessResult tool(const std::vector<std::string>& args) {
    return run_process(VELMORPATCH_BIN, args, folder);
  }
  std::string load(const char* name) {
    int32_t length = 0;
    uint8_t* data = file_load_resource(name, &length);
    // A null result becomes "<missing>", so a failed load cannot pass for an empty script.
    std::string out = data ? std::string(reinterpret_cast<char*>(data), length) : "<missing>";
    data = mem_free(data);
    return out;
  }
  std::string folder, previous;
};

TEST_F(PatchRoundTrip, EditedScriptComesBackThroughTheLoader) {
  const std::string level = numbered_skills(400), intro = "INTRO;\n";
  std::vector<uint8_t> qar;
  ASSERT_TRUE(qar_append_entry(&qar, "INTRO.QSC", {reinterpret_cast<const uint8_t*>(intro.data()), intro.size()}));
  ASSERT_TRUE(qar_append_entry(&qar, "LEVEL1.QSC", {reinterpret_cast<const uint8_t*>(level.data()), level.size()}));
  write_file(folder + "/GAME.QAR", std::string(qar.begin(), qar.end()));

  ProcessResult r = tool({"extract", "GAME.QAR", "level1.qsc", "level1.qsc"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(read_file(folder + "/level1.qsc"), level);

  // Three kinds of edit: a replacement of equal length in S100, a line inserted before S250, and
  // the last line, S399, cut off, since erase with only a position removes everything to the end.
  std::string edited = level;
  edited.replace(edited.find("VAL 300;"), 8, "VAL 301;");
  edited.insert(edited.find("SKILL S250 "), "SKILL NEW { VAL 1; }\n");
  edited.erase(edited.find("SKILL S399 "));
  write_file(folder + "/level1.qsc", edited);
  r = tool({"add", "-qar", "GAME.QAR", "-name", "LEVEL1.QSC", "level1.qsc", "-store",
            folder + "/velmorpatch"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  patch_set_store_base((folder + "/").c_str());
  ASSERT_EQ(arc_open("GAME.QAR"), 2);
  EXPECT_EQ(load("LEVEL1.QSC"), edited);
  EXPECT_EQ(load("level1.qsc"), edited);  // names compare without regard to case
  EXPECT_EQ(load("INTRO.QSC"), intro);
  int32_t length = 0;
  // The patch leaves the archive's own entry alone, and this call still gives that text while the
  // store is in use.
  uint8_t* unpatched = file_load_unpatched("LEVEL1.QSC", &length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unpatched), length), level);
  unpatched = mem_free(unpatched);
}

TEST_F(PatchRoundTrip, PatchForAnotherVersionIsNotApplied) {
  // v2 is v1 plus one line, S50 with the value 150. The load must give exactly v2, without the
  // MORE; that the patch adds to v1.
  const std::string v1 = numbered_skills(50), v2 = numbered_skills(51);
  std::vector<uint8_t> qar;
  ASSERT_TRUE(qar_append_entry(&qar, "LEVEL1.QSC", {reinterpret_cast<const uint8_t*>(v2.data()), v2.size()}));
  write_file(folder + "/GAME.QAR", std::string(qar.begin(), qar.end()));
  // The patch is made against another version of the script than the archive holds.
  write_file(folder + "/v1.qsc", v1);
  write_file(folder + "/edited.qsc", v1 + "MORE;\n");
  ProcessResult r = tool({"add", "v1.qsc", "edited.qsc", "-name", "LEVEL1.QSC", "-store",
                          folder + "/velmorpatch"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  patch_set_store_base((folder + "/").c_str());
  ASSERT_EQ(arc_open("GAME.QAR"), 1);
  EXPECT_EQ(load("LEVEL1.QSC"), v2);
}

}  // namespace
