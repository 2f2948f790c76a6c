// A scratch game folder for the file, archive and patch-store tests: each test
// runs inside its own temporary folder, which is removed afterwards, with no
// archive open, no search folders and a store under the folder's "prog/".
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/common/qar_format.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/patchstore.h"

class GameFolder : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velmor_files_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    arc_close();
    file_clear_search_paths();
    opt.patches = 1;
    patch_set_store_base((root_ + "/prog/").c_str());
    msg_error_count = 0;
  }
  void TearDown() override {
    arc_close();
    file_clear_search_paths();
    patch_set_store_base(nullptr);
    opt.patches = 1;
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

  // Writes a file (folders made as needed), relative to the game folder.
  static void write(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  static void write_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<uint8_t> archive;
    for (const auto& [name, text] : entries)
      ASSERT_TRUE(qar_append_entry(&archive, name.c_str(), std::vector<uint8_t>(text.begin(), text.end())));
    write(path, std::string(archive.begin(), archive.end()));
  }

  // Loads through the engine's road and gives the text, or "<none>".
  static std::string load(const char* name, bool unpatched = false) {
    int32_t length = -1;
    uint8_t* data = unpatched ? file_load_unpatched(name, &length) : file_load(name, &length);
    if (!data) {
      EXPECT_EQ(length, 0) << name;
      return "<none>";
    }
    // Every loaded resource is followed by two zero bytes.
    EXPECT_EQ(data[length], 0) << name;
    EXPECT_EQ(data[length + 1], 0) << name;
    std::string text(reinterpret_cast<char*>(data), size_t(length));
    mem_free(data);
    return text;
  }

  std::string root_;
  std::filesystem::path previous_;
};
