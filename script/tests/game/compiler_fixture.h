// Test helpers of the script compiler: a clean world and error store per test,
// and a temporary game folder that the file loader reads from.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/options.h"
#include "script/action.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/parser.h"
#include "script/sched.h"
#include "script/tests/script_text.h"
#include "world/records/world.h"
#include "world/sim/release.h"

// Each test runs with a fresh temporary folder as its working directory, so file names in scripts
// can be plain relative names. The world is cleaned before and after, since the compiler keeps its
// state in globals.
class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qsc_init_char_classes();
    reset_reports();
    clean_world();
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char folder[] = "/tmp/velmor-compiler-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    clean_world();
    reset_reports();
    // Leave the folder before it is removed; the saved path also restores the directory for the
    // next test.
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);  // NOLINT
  }

  static void clean_world() {
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    qsc_free_defines(DEFINES_FREE_ALL);
    // A parse that stopped inside a block would otherwise leave its mode and handlers to the next
    // script.
    qsc_lexer.block_mode = BLOCK_TOP;
    qsc_lexer.body_handler = nullptr;
    qsc_lexer.end_handler = nullptr;
    qsc_reset_globals();
    // The loop takes references, since clearing copies would leave the table as it was.
    for (ScriptAction*& slot : sched_key_actions) slot = nullptr;
    for (ScriptAction*& slot : sched_each_tick_actions) slot = nullptr;
    for (ScriptAction*& slot : sched_each_sec_actions) slot = nullptr;
    sched_start_action = nullptr;
    level_map_name_clear();
    eng_save_dir[0] = 0;
    world_load_mode = 0;
    opt.internal_qsc = 1;
  }
  // Only declared here; the body follows the include of level.h, which provides level_map_name.
  static void level_map_name_clear();

  void write_file(const char* name, const std::string& text) {
    // Binary mode keeps CR LF and lone LF exactly as the test wrote them.
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // Parses a script given as text; the parse result.
  static int parse(const std::string& text) {
    ScriptText script(text);
    return qsc_parse_text(script.data(), script.length());
  }

  std::string folder_, saved_cwd_;
};

#include "world/sim/level.h"
inline void CompilerTest::level_map_name_clear() { level_map_name[0] = 0; }
