// Test support for the resource statements and block bodies: one statement
// run through a handler, inside a temporary game folder that holds the files
// the statements load.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/sound.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "render_sw/image.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/tests/script_text.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/sim/release.h"

using Bytes = std::vector<uint8_t>;

// A ".TX" picture: a name line, "width height", then the pixels row by row.
inline Bytes tx_image(int w, int h, uint8_t first = 1) {
  std::string head = "pic\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  Bytes b(head.begin(), head.end());
  for (int i = 0; i < w * h; ++i) b.push_back(static_cast<uint8_t>(first + i));
  return b;
}

// An 8-bit PCX without run-length packing, with its colour table when rgb is given.
inline Bytes pcx_image(int w, int h, const Bytes* rgb8) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 0, b[3] = 8;
  b[8] = static_cast<uint8_t>(w - 1), b[10] = static_cast<uint8_t>(h - 1);
  b[65] = 1, b[66] = static_cast<uint8_t>(w);
  for (int i = 0; i < w * h; ++i) b.push_back(static_cast<uint8_t>(i));
  if (rgb8) {
    b.push_back(12);
    b.insert(b.end(), rgb8->begin(), rgb8->end());
  }
  return b;
}

class ScriptFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmor-res-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    qsc_init_char_classes();
    reset_reports();
    world_load_mode = 0;
    db_building = 0;
    opt.v308 = opt.v308_names = 0;
    opt.compat368 = 0;
    img_cache_drop();
    snd_set_device_open(true);  // SOUND and MUSIC load their files only with a device
    write("PROBE.TX", tx_image(1, 1));
    int32_t length = 0;
    uint8_t* probe = file_load_resource("PROBE.TX", &length);
    if (!probe) GTEST_SKIP() << "the file loader does not read plain files yet";
    mem_free(probe);
  }
  void TearDown() override {
    world_release(WORLD_RELEASE_ALL);
    world_load_mode = 0;
    db_building = 0;
    opt.v308 = opt.v308_names = 0;
    opt.compat368 = 0;
    mem_fail_after(-1);
    snd_set_device_open(false);
    reset_reports();
    if (old_cwd_[0]) (void)chdir(old_cwd_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void write(const char* name, const Bytes& data) {
    FILE* f = std::fopen(name, "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  static void write(const char* name, const std::string& text) { write(name, Bytes(text.begin(), text.end())); }

  // Runs one statement (its first token the keyword) through the handler.
  // leftover: whether the handler left a token unread.
  int run(int (*handler)(), const std::string& statement, bool* leftover = nullptr) {
    script_ = std::make_unique<ScriptText>(statement);
    EXPECT_EQ(qsc_begin_source(script_->data(), script_->length()), 0);
    EXPECT_EQ(qsc_scan_statement(), 0) << statement;
    qsc_lexer.token_required = 1;
    qsc_lexer.keyword = qsc_next_token_optional();
    int r = handler();
    if (leftover) {
      qsc_lexer.token_required = 0;
      *leftover = qsc_next_token_optional() != nullptr;
      qsc_lexer.token_required = 1;
    }
    return r;
  }
  // Errors counted while running the statement.
  int errors(int (*handler)(), const std::string& statement, int* result = nullptr) {
    int before = msg_error_count;
    int r = run(handler, statement);
    if (result) *result = r;
    return msg_error_count - before;
  }

  std::string dir_;
  char old_cwd_[4096] = "";
  std::unique_ptr<ScriptText> script_;
};
