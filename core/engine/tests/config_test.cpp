#include "core/settings/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/options.h"
#include "core/engine/tests/temp_folder.h"
#include "core/engine_state.h"
#include "core/msg.h"
#include "core/settings/settings_table.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries store() {
  Entries out;
  for (int i = 0; i < cfg_entry_count(); ++i) out.emplace_back(cfg_entry(i)->key, cfg_entry(i)->value);
  return out;
}

void fill(const Entries& entries) {
  cfg_clear();
  for (const auto& [k, v] : entries) cfg_add(k.c_str(), v.c_str());
}

std::vector<std::string> words_of_store() {
  CfgOptionWords words;
  int n = cfg_to_option_words(&words);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(words.list[i]);
  EXPECT_EQ(words.list[n], nullptr);
  return out;
}

// A key's option word in the settings file at its launcher default, by the
// file's word rules: a switch's first word when on, its second when off (a
// switch with a number, when on, says the number's word joined to the
// number's value); a number's word joined to its value, unless its switch
// says it; no word for a choice or a key with none.
std::string default_file_word(const SettingRow& row) {
  const SettingRow* number = row.number ? setting_find(row.number) : nullptr;
  const char* word = nullptr;
  switch (row.kind) {
    case SettingKind::Switch:
      if (row.def && number) return std::string(number->on) + std::to_string(number->def);
      word = row.def ? row.on : row.off;
      break;
    case SettingKind::Number:
      for (const SettingRow& other : setting_rows())
        if (other.number && other.number == std::string(row.key)) return "";
      if (row.on) return std::string(row.on) + std::to_string(row.def);
      break;
    case SettingKind::Choice: break;
  }
  return word ? word : "";
}

// Whether `part` is found in `all` in its order (others may lie between).
template <typename T>
bool holds_in_order(const std::vector<T>& all, const std::vector<T>& part) {
  size_t at = 0;
  for (const T& w : all)
    if (at < part.size() && w == part[at]) ++at;
  return at == part.size();
}

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    eng_option_defaults();
    cfg_clear();
    cfg_set_path((folder.dir() + "dravo").c_str());
    eng_known_game_found = 0;
  }
  void TearDown() override {
    cfg_clear();
    cfg_set_path(nullptr);
    eng_known_game_found = 0;
    eng_option_defaults();
  }
  // Applies the store and gives what it printed.
  static std::string apply(const char* source = nullptr) {
    testing::internal::CaptureStderr();
    cfg_apply(source);
    return testing::internal::GetCapturedStderr();
  }
  TempFolder folder;
};

TEST_F(Settings, ReadsEachLineAsFarAsItCan) {
  using namespace std::string_literals;
  const std::string long_key(100, 'k');
  struct Case {
    std::string file;
    Entries entries;
    const char* what;
  };
  const Case cases[] = {
      {"  res_w =  1280  # wide\n", {{"res_w", "1280"}}, "blanks trimmed, comment cut"},
      {"a=b=c\n", {{"a", "b=c"}}, "the first = splits"},
      {"=5\n# x = 1\nno equals here\n\n", {}, "empty key, comment line, no =, empty line"},
      {"key\t=\tvalue \t\r\n", {{"key", "value"}}, "tabs and a carriage return"},
      {"args = -DIR x#y\n", {{"args", "-DIR x"}}, "# ends a value too"},
      {"x = 1\ny = 2", {{"x", "1"}, {"y", "2"}}, "no final line feed"},
      {"k = \n", {{"k", ""}}, "empty value"},
      {long_key + " = v\n", {{long_key.substr(0, 63), "v"}}, "key cut to 63"},
      {"k = " + std::string(1050, 'v') + "\n", {{"k", std::string(1023, 'v')}}, "value cut to 1023"},
      {"k = " + std::string(1200, 'v') + "\n", {{"k", std::string(1023, 'v')}},
       "the tail past one read of 1095 characters has no = and is skipped"},
      {"k = " + std::string(1091, 'v') + "a=b\n", {{"k", std::string(1023, 'v')}, {"a", "b"}},
       "a line longer than one read goes on as a further line"},
      {"\xff\xfe=\x01\x02\nb\0=c\nz = 9\n"s, {{"\xff\xfe", "\x01\x02"}, {"z", "9"}},
       "binary bytes are kept; text after a NUL byte is lost"},
  };
  for (const Case& c : cases) {
    folder.write("dravo.cfg", c.file);
    EXPECT_EQ(cfg_read_default(), 1) << c.what;
    EXPECT_EQ(store(), c.entries) << c.what;
  }
}

TEST_F(Settings, FileWithMoreThan128EntriesKeepsTheFirst128) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  folder.write("dravo.cfg", text);
  ASSERT_EQ(cfg_read_default(), 1);
  ASSERT_EQ(cfg_entry_count(), 128);
  EXPECT_STREQ(cfg_entry(127)->key, "k127");
  cfg_add("more", "1");
  EXPECT_EQ(cfg_entry_count(), 128);
  EXPECT_EQ(cfg_count("more"), 0);
}

TEST_F(Settings, MissingFileLeavesTheStoreEmpty) {
  fill({{"x", "1"}});
  EXPECT_EQ(cfg_read_default(), 0);
  EXPECT_EQ(cfg_entry_count(), 0);
  EXPECT_EQ(cfg_read(nullptr), 0);
  EXPECT_EQ(cfg_read(""), 0);
}

TEST_F(Settings, RepeatedKeysKeepTheirOrder) {
  fill({{"rebind", "A B"}, {"x", "1"}, {"rebind", "C D"}, {"Rebind", "Z"}, {"rebind", "E F"}});
  EXPECT_EQ(cfg_count("rebind"), 3);
  EXPECT_STREQ(cfg_get("rebind", "none"), "A B");
  EXPECT_STREQ(cfg_get_nth("rebind", 2), "E F");
  EXPECT_EQ(cfg_get_nth("rebind", 3), nullptr);
  EXPECT_EQ(cfg_get_nth("rebind", -1), nullptr);
  EXPECT_STREQ(cfg_get("missing", "fallback"), "fallback");
  EXPECT_EQ(cfg_get_int("missing", 7), 7);
  EXPECT_EQ(cfg_get_int("x", 7), 1);

  cfg_set("rebind", "G H");
  EXPECT_EQ(store(), (Entries{{"x", "1"}, {"Rebind", "Z"}, {"rebind", "G H"}}));
  cfg_set_int("x", -5);
  EXPECT_EQ(store(), (Entries{{"Rebind", "Z"}, {"rebind", "G H"}, {"x", "-5"}}));
  // A value taken from the store itself survives the move.
  cfg_set("y", cfg_get("rebind", ""));
  EXPECT_STREQ(cfg_get("y", ""), "G H");
  cfg_remove("rebind");
  EXPECT_EQ(store(), (Entries{{"Rebind", "Z"}, {"x", "-5"}, {"y", "G H"}}));
}

TEST_F(Settings, ReadModifyWriteKeepsOrderRepeatsAndUnknownKeys) {
  folder.write("dravo.cfg",
               "# my settings\n"
               "res_w = 1280\n"
               "rebind = HOME SPACE\n"
               "my_own_key = keep me\n"
               "rebind = END C\r\n"
               "opengl = 1");
  ASSERT_EQ(cfg_read_default(), 1);
  cfg_set_int("res_w", 1920);
  ASSERT_EQ(cfg_write(), 1);
  EXPECT_EQ(folder.read("dravo.cfg"),
            "# my settings\n"
            "rebind = HOME SPACE\n"
            "my_own_key = keep me\n"
            "rebind = END C\r\n"
            "opengl = 1\n"
            "res_w = 1920\n");
  Entries written = store();
  ASSERT_EQ(cfg_read_default(), 1);
  EXPECT_EQ(store(), written);
  // Nothing but the settings file is left in the folder.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.dir())) {
    EXPECT_EQ(e.path().filename(), "dravo.cfg");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// A settings file of any length, with comments, blank lines and lines of its
// own making, is rewritten line for line: only the entries changed go, and
// what is set anew follows the rest.
TEST_F(Settings, RewritingKeepsEveryLineItDidNotChange) {
  using namespace std::string_literals;
  std::vector<std::string> lines = {"# my settings\n", "\n", "res_w = 1280   # wide\n"};
  for (int i = 1; i <= 200; ++i) {
    lines.push_back("custom" + std::to_string(i) + " = " + std::to_string(i) + "\n");
    if (i % 50 == 0) lines.push_back("\n# next fifty\n");
  }
  lines.push_back("rebind = HOME SPACE\n");
  lines.push_back("  not a setting at all\r\n");
  lines.push_back("# " + std::string(1500, 'c') + "\n");  // longer than one read
  lines.push_back("odd\0byte = 1\n"s);
  lines.push_back("rebind = END C\r\n");
  lines.push_back("music_vol = 50");  // no line feed at the end
  std::string file;
  for (const std::string& line : lines) file += line;
  folder.write("dravo.cfg", file);
  ASSERT_EQ(cfg_read_default(), 1);

  cfg_set_int("res_w", 1920);
  cfg_remove("rebind");
  cfg_add("rebind", "A B");
  cfg_set("brand_new", "yes");
  ASSERT_EQ(cfg_write(), 1) << cfg_write_error();
  std::string expected;
  for (const std::string& line : lines)
    if (line.rfind("res_w", 0) != 0 && line.rfind("rebind", 0) != 0) expected += line;
  expected += "\nres_w = 1920\nrebind = A B\nbrand_new = yes\n";
  EXPECT_EQ(folder.read("dravo.cfg"), expected);

  // A line too long for one read is two entries; the one taken out leaves the
  // other on a line of its own.
  const std::string half = "k = " + std::string(1091, 'v');
  folder.write("dravo.cfg", half + "a=b\nz = 9\n");
  ASSERT_EQ(cfg_read_default(), 1);
  cfg_remove("a");
  ASSERT_EQ(cfg_write(), 1);
  EXPECT_EQ(folder.read("dravo.cfg"), half + "\nz = 9\n");
}

// The engine reads at most 128 entries, those of the keys it knows first, and
// says once that it passed the others over.
TEST_F(Settings, TheEngineReadsAtMost128EntriesAndSaysWhenItPassesOthersOver) {
  std::string file = "# a comment\n";
  for (int i = 1; i <= 128; ++i) file += "custom" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  file += "music_vol = 50\nsound_vol = 60\n";
  folder.write("dravo.cfg", file);
  testing::internal::CaptureStderr();
  cfg_load_startup();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n dravo.cfg: 2 settings past 128 not read ");
  EXPECT_EQ(opt.music_vol, 50);
  EXPECT_EQ(opt.sound_vol, 60);
  EXPECT_EQ(cfg_entry_count(), 128);
  EXPECT_EQ(cfg_count("custom126"), 1);
  EXPECT_EQ(cfg_count("custom127"), 0);
  // Nothing passed over, nothing said.
  folder.write("dravo.cfg", "music_vol = 70\n");
  testing::internal::CaptureStderr();
  cfg_load_startup();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(opt.music_vol, 70);
}

// A change that the engine would not read back is written and said with the
// settings it would not read; one that would replace a file that could not be
// read is not written.
TEST_F(Settings, AChangeThatCannotBeKeptWholeIsSaid) {
  std::string file;
  for (int i = 0; i < 130; ++i) file += "rebind_drop = HOME SPACE\n";
  folder.write("dravo.cfg", file);
  ASSERT_EQ(cfg_read_default(), 1);
  cfg_set_int("res_w", 800);
  EXPECT_EQ(cfg_write(), 1);
  EXPECT_STREQ(cfg_write_unread(), (folder.at("dravo.cfg") + " holds more than 128 settings, and res_w set here "
                                                           "lies past the 128 that dravo reads").c_str());
  EXPECT_EQ(folder.read("dravo.cfg"), file + "res_w = 800\n");
  cfg_set_int("music_vol", 50);
  cfg_set_int("res_w", 640);
  cfg_add("my_note", "kept");
  EXPECT_EQ(cfg_write(), 1);
  EXPECT_STREQ(cfg_write_unread(), (folder.at("dravo.cfg") + " holds more than 128 settings, and music_vol, res_w "
                                                           "set here lie past the 128 that dravo reads").c_str());
  // The console says which, and that the file was written.
  testing::internal::CaptureStderr();
  cfg_say_write(1);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.substr(said.find('d')), std::string("dravo: settings saved, but ") + cfg_write_unread() + "\n");
  folder.write("dravo.cfg", "res_w = 1\n");
  ASSERT_EQ(cfg_read_default(), 1);
  cfg_set_int("res_w", 2);
  EXPECT_EQ(cfg_write(), 1);
  EXPECT_STREQ(cfg_write_unread(), "");
  testing::internal::CaptureStderr();
  cfg_say_write(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A file that is there but cannot be read is left as it is.
  std::filesystem::remove(folder.at("dravo.cfg"));
  std::filesystem::create_symlink("/proc/self/mem", folder.at("dravo.cfg"));
  if (std::FILE* mem = std::fopen("/proc/self/mem", "rb")) {
    const bool reads = std::fgetc(mem) != EOF;
    std::fclose(mem);
    if (reads) GTEST_SKIP() << "/proc/self/mem reads here";
  }
  EXPECT_EQ(cfg_read_default(), 0);
  cfg_set_int("res_w", 800);
  EXPECT_EQ(cfg_write(), 0);
  EXPECT_EQ(std::string(cfg_write_error()), "cannot read " + folder.at("dravo.cfg") + " (Input/output error)");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.at("dravo.cfg")));
  char why[1200];
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 0);
  EXPECT_EQ(std::string(why), "cannot read " + folder.at("dravo.cfg") + " (Input/output error)");
  // Emptied on purpose, the store is written as it stands.
  cfg_clear();
  cfg_set_int("res_w", 800);
  EXPECT_EQ(cfg_write(), 1);
  EXPECT_EQ(folder.read("dravo.cfg"), "res_w = 800\n");
}

// Whether the settings file may be written is its own permission's to say,
// for the launcher, Run, the panel and the game's end alike: its mode bits
// decide, as they do for a player who is not root, and root is held to them
// too.
TEST_F(Settings, AWriteProtectedFileIsNeverReplaced) {
  const std::string path = folder.at("dravo.cfg");
  folder.write("dravo.cfg", "res_w = 1280  # mine\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(cfg_read_default(), 1);
  const std::string said = "cannot write " + path + " (Permission denied)";
  char why[1200];
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 0);
  EXPECT_EQ(why, said);
  cfg_set_int("res_w", 800);
  EXPECT_EQ(cfg_write(), 0);
  EXPECT_EQ(cfg_write_error(), said);
  testing::internal::CaptureStderr();
  cfg_say_write(0);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.substr(console.find('d')), "dravo: settings not saved: " + said + "\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(folder.read("dravo.cfg"), "res_w = 1280  # mine\n");
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.dir())) others += e.path().filename() != "dravo.cfg";
  EXPECT_EQ(others, 0) << "no temporary file is left";

  // The owner's write bit lets the file be replaced, whatever the others' say.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 1) << why;
  EXPECT_EQ(cfg_write(), 1) << cfg_write_error();
  EXPECT_EQ(folder.read("dravo.cfg"), "res_w = 800\n");
}

TEST_F(Settings, WriteThatCannotReplaceTheFileGivesZeroAndSaysWhy) {
  char why[1200];
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 1) << "an empty folder takes the file";
  EXPECT_STREQ(why, "");
  // A folder in the way of the file: the rename fails and no temporary file stays.
  std::filesystem::create_directory(folder.at("dravo.cfg"));
  const std::string in_the_way = "cannot write " + folder.at("dravo.cfg") + " (Is a directory)";
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 0);
  EXPECT_EQ(why, in_the_way);
  fill({{"x", "1"}});
  EXPECT_EQ(cfg_write(), 0);
  EXPECT_EQ(cfg_write_error(), in_the_way);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.dir())) {
    EXPECT_EQ(e.path().filename(), "dravo.cfg");
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "neither the check nor the write leaves a file behind";
  EXPECT_TRUE(std::filesystem::is_directory(folder.at("dravo.cfg")));

  cfg_set_path((folder.dir() + "no/such/folder/dravo").c_str());
  const std::string no_folder = "cannot write " + folder.dir() + "no/such/folder/dravo.cfg (No such file or directory)";
  EXPECT_EQ(cfg_check_writable(why, sizeof why), 0);
  EXPECT_EQ(why, no_folder);
  EXPECT_EQ(cfg_write(), 0);
  EXPECT_EQ(cfg_write_error(), no_folder);
}

TEST_F(Settings, PathBesideTheProgram) {
  struct Case {
    std::string program;
    std::string path;
  };
  const std::string folder_1013 = "/" + std::string(1011, 'd') + "/";
  const std::string folder_1014 = "/" + std::string(1012, 'd') + "/";
  const Case cases[] = {
      {"/opt/game/dravo", "/opt/game/dravo.cfg"},
      {"C:\\GAMES\\DRAVO.EXE", "C:\\GAMES\\dravo.cfg"},
      {"a\\b/c", "a\\b/dravo.cfg"},
      {"dravo", "dravo.cfg"},
      {"", "dravo.cfg"},
      {folder_1013 + "dravo", folder_1013 + "dravo.cfg"},
      {folder_1014 + "dravo", "dravo.cfg"},
  };
  for (const Case& c : cases) {
    cfg_set_path(c.program.c_str());
    EXPECT_EQ(cfg_path(), c.path) << c.program;
  }
}

TEST_F(Settings, SettingsBecomeOptionWords) {
  using Words = std::vector<std::string>;
  struct Case {
    Entries entries;
    Words words;
  };
  const Case cases[] = {
      {{{"deterministic", "0"}, {"sim_hz", "60"}}, {"-NDETERMINISTIC"}},
      {{{"deterministic", "1"}}, {"-SIMHZ32"}},
      {{{"deterministic", "1"}, {"sim_hz", "60"}}, {"-SIMHZ60"}},
      {{{"no_sound", "0"}, {"windowed", "0"}, {"console", "0"}}, {}},
      {{{"no_sound", "1"}, {"no_timed", "2"}, {"console", "1"}}, {"-OS", "-OT", "-CONSOLE"}},
      {{{"no_vsync", "1"}}, {"-NVSYNC"}},
      {{{"no_vsync", "0"}}, {"-VSYNC"}},
      {{{"opengl", "0"}}, {"-SW"}},
      {{{"max_fps_on", "1"}}, {"-MAXFPS500"}},
      {{{"max_fps_on", "0"}, {"max_fps", "60"}}, {}},
      {{{"max_fps", "60"}, {"max_fps_on", "1"}}, {"-MAXFPS60"}},
      {{{"use_err", "1"}, {"err_limit", "5"}}, {"-E5"}},
      {{{"use_err", "1"}}, {"-E100"}},
      {{{"fov_override", "1"}}, {"-FOV90"}},
      {{{"fov_override", "0"}, {"fov_degrees", "70"}}, {"-NFOV"}},
      {{{"res_w", "1280"}, {"res_h", "junk"}}, {"-RESW1280", "-RESH0"}},
      {{{"res_w", "99999999999999999999"}}, {"-RESW2147483647"}},
      {{{"joy_strafe", "1"}, {"res_w", "800"}, {"windowed", "1"}}, {"-WND", "-RESW800", "-JSTRAFE"}},
      {{{"rebind", "A B"}, {"demo", "2"}, {"my_key", "1"}, {"args", "-GL"}, {"key_panel", "F1"}}, {}},
  };
  for (const Case& c : cases) {
    fill(c.entries);
    EXPECT_EQ(words_of_store(), c.words) << c.entries.front().first;
  }

  // The launcher's defaults become, in the words' order, each key's word at
  // its default; the keys of the documented list keep their places.
  cfg_clear();
  cfg_fill_defaults();
  Words expected;
  for (const SettingRow* row : setting_rows_in(SettingOrder::Words)) {
    const std::string word = default_file_word(*row);
    if (!word.empty()) expected.push_back(word);
  }
  const Words words = words_of_store();
  EXPECT_EQ(words, expected);
  const Words documented = {
      "-WND",     "-NFSEXCL", "-NFSWIN", "-VSYNC",    "-GL",      "-WS",     "-SHUD",    "-MIPMAPS",
      "-SMOOTHFOG", "-NFPS",  "-MI",     "-MIEV",     "-NCURLOCK", "-INTERP", "-FCD",    "-FWALL",
      "-OGGCD",   "-PATCH",   "-IQSC",   "-V368",     "-V356",    "-NV308",  "-NJLINV", "-RESW1600",
      "-RESH1200", "-SVOL100", "-MVOL100", "-MLX100",  "-MLY100",  "-FVZS400", "-SSAOR2", "-SSAOS90",
      "-JLAX3",   "-JLAY4",   "-JLX100", "-JLY100",   "-JLDZ8",   "-JSAX0",  "-JSAY1",  "-SIMHZ32",
      "-ML",      "-NFVZ",    "-NSSAO",  "-NFOV",     "-NJL",     "-NJSTRAFE"};
  EXPECT_TRUE(holds_in_order(words, documented));
}

TEST_F(Settings, LauncherDefaultsFillTheStoreInTheirOrder) {
  cfg_fill_defaults();
  Entries expected;
  for (const SettingRow* row : setting_rows_in(SettingOrder::Defaults)) {
    expected.emplace_back(row->key, std::to_string(row->def));
    // The engine reads the launcher's switch of the rebinds as rebind_enable.
    if (expected.back().first == "rebind_on") expected.emplace_back("rebind_enable", expected.back().second);
  }
  EXPECT_EQ(store(), expected);
  // The documented defaults keep their order and values.
  const Entries documented = {
      {"windowed", "1"}, {"console", "0"}, {"fullscreen_exclusive", "0"}, {"fullscreen_window", "0"}, {"no_vsync", "0"},
      {"max_fps_on", "0"}, {"max_fps", "500"}, {"res_w", "1600"}, {"res_h", "1200"}, {"no_sound", "0"},
      {"no_music", "0"}, {"no_cd", "0"}, {"no_timed", "0"}, {"no_joy", "0"}, {"no_mouse", "0"}, {"sound_vol", "100"},
      {"music_vol", "100"}, {"use_err", "0"}, {"err_limit", "100"}, {"demo", "0"}, {"opengl", "1"},
      {"fov_override", "0"}, {"fov_degrees", "90"}, {"widescreen", "1"}, {"stretch_hud", "1"}, {"ssao", "0"},
      {"ssao_radius", "2"}, {"ssao_strength", "90"}, {"mipmaps", "1"}, {"show_fps", "0"}, {"smooth_fog", "1"},
      {"mouse_look", "1"}, {"mouse_sens_x", "100"}, {"mouse_sens_y", "100"}, {"modern_input", "1"},
      {"cursor_lock", "0"}, {"modern_events", "1"}, {"deterministic", "1"}, {"sim_hz", "32"}, {"interp", "1"},
      {"fixed_cycle", "1"}, {"fix_vz", "0"}, {"vz_scale", "400"}, {"fix_wall", "1"}, {"oggcd", "1"}, {"patches", "1"},
      {"internal_qsc", "1"}, {"compat368", "1"}, {"compat356", "1"}, {"v308", "0"}, {"rebind_on", "1"},
      {"rebind_enable", "1"}, {"joy_look", "0"}, {"joy_invert", "0"}, {"joy_axis_x", "3"}, {"joy_axis_y", "4"},
      {"joy_sens_x", "100"}, {"joy_sens_y", "100"}, {"joy_deadzone", "8"}, {"joy_strafe", "0"},
      {"joy_strafe_axis_x", "0"}, {"joy_strafe_axis_y", "1"}, {"joybind_on", "0"}};
  EXPECT_TRUE(holds_in_order(store(), documented));
}

TEST_F(Settings, ArgsAreParsedUpTo64Words) {
  std::string args;
  for (int i = 0; i < 63; ++i) args += "-NFPS ";
  args += "-FPS\t-GL -GL -GL -GL -GL -GL ";  // words 64 to 70
  fill({{"args", args}});
  EXPECT_EQ(apply(), "\n dravo.cfg: args past 64 words ignored ");
  EXPECT_EQ(opt.show_fps, 1);
  EXPECT_EQ(opt.opengl, 0);

  fill({{"args", "  -GL  "}});
  EXPECT_EQ(apply("my.cfg"), "");
  EXPECT_EQ(opt.opengl, 1);

  // Only the first args entry counts; an empty one does nothing.
  eng_option_defaults();
  fill({{"args", ""}, {"args", "-GL"}});
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(opt.opengl, 0);
}

TEST_F(Settings, ArgsSaveFolderSurvivesTheOtherSettings) {
  // The option words of the other keys are parsed after the args; the save
  // folder and game names that the args or the command line set must stay.
  std::strcpy(eng_save_dir, "from-command-line");
  std::strcpy(eng_script_name, "GAME.QSC");
  fill({{"opengl", "1"}, {"res_w", "1280"}});
  apply();
  EXPECT_STREQ(eng_save_dir, "from-command-line");
  EXPECT_STREQ(eng_script_name, "GAME.QSC");
  EXPECT_EQ(opt.opengl, 1);
  EXPECT_EQ(opt.res_w, 1280);

  fill({{"args", "-DIR saves -NFPS"}, {"opengl", "1"}});
  apply();
  EXPECT_STREQ(eng_save_dir, "saves");

  // The game files an args entry names are forgotten at the command line's
  // parse, the map among them.
  fill({{"args", "-QLVNOPE.QLV -QSCNOPE.QSC"}});
  apply();
  char program[] = "dravo", game[] = "GAME.QSC";
  char* words[] = {program, game, nullptr};
  eng_parse_options(2, words);
  EXPECT_STREQ(eng_map_option, "");
  EXPECT_STREQ(eng_script_name, "GAME.QSC");
}

TEST_F(Settings, KeySettings) {
  struct Case {
    Entries entries;
    int32_t panel;
    std::string output;
  };
  const Case cases[] = {
      {{{"key_panel", "None"}}, 0, ""},
      {{{"key_panel", "nOnE"}}, 0, ""},
      {{{"key_panel", "XYZ"}}, 87, "\n dravo.cfg: key_panel  XYZ  not understood "},
      {{{"key_panel", ""}}, 87, ""},
      {{{"key_panel", "A"}}, 30, ""},
      {{{"key_panel", "A"}, {"key_panel", "D"}}, 30, ""},
  };
  for (const Case& c : cases) {
    eng_option_defaults();
    fill(c.entries);
    EXPECT_EQ(apply(), c.output);
    EXPECT_EQ(opt.key_panel, c.panel) << c.entries.front().second;
  }
  eng_option_defaults();
  fill({{"key_forward", "S"}, {"key_back", "None"}, {"key_left", "bad"}, {"key_right", "w"}});
  EXPECT_EQ(apply("p.cfg"), "\n p.cfg: key_left  bad  not understood ");
  EXPECT_EQ(opt.key_forward, 31);
  EXPECT_EQ(opt.key_back, 0);
  EXPECT_EQ(opt.key_left, 30);
  EXPECT_EQ(opt.key_right, 17);
}

TEST_F(Settings, EnableSwitchesOnlyWhenPresent) {
  opt.rebind_enable = 1;
  opt.joybind_enable = 0;
  fill({{"x", "1"}});
  apply();
  EXPECT_EQ(opt.rebind_enable, 1);
  EXPECT_EQ(opt.joybind_enable, 0);
  fill({{"rebind_enable", "0"}, {"joybind_enable", "5"}});
  apply();
  EXPECT_EQ(opt.rebind_enable, 0);
  EXPECT_EQ(opt.joybind_enable, 1);
}

TEST_F(Settings, StartupUsesTheFileOrTheLauncherDefaults) {
  // No file, started from the command line: the option defaults stand.
  cfg_load_startup();
  EXPECT_EQ(opt.opengl, 0);
  EXPECT_EQ(opt.res_w, 1024);
  EXPECT_EQ(cfg_entry_count(), 0);

  // No file, a known game beside the program: the launcher's defaults.
  eng_option_defaults();
  eng_display_flags = 0x01;
  eng_known_game_found = 1;
  testing::internal::CaptureStderr();
  cfg_load_startup();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(opt.opengl, 1);
  EXPECT_EQ(opt.res_w, 1600);
  EXPECT_EQ(opt.res_h, 1200);
  EXPECT_EQ(opt.deterministic, 1);
  EXPECT_EQ(opt.sim_hz, 32);
  EXPECT_EQ(opt.widescreen, 1);
  EXPECT_EQ(opt.mouse_look, 1);
  EXPECT_EQ(opt.rebind_enable, 1);
  EXPECT_EQ(eng_display_flags & 0x01, 0);
  EXPECT_EQ(cfg_entry_count(), 0);

  // A settings file wins over the launcher's defaults and stays in the store.
  eng_option_defaults();
  folder.write("dravo.cfg", "res_w = 800\nkey_panel = bad\n");
  testing::internal::CaptureStderr();
  cfg_load_startup();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n dravo.cfg: key_panel  bad  not understood ");
  EXPECT_EQ(opt.res_w, 800);
  EXPECT_EQ(opt.opengl, 0);
  EXPECT_EQ(store(), (Entries{{"res_w", "800"}, {"key_panel", "bad"}}));
}

TEST(SettingsSplit, FirstTwoWords) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  };
  const std::string long_word(80, 'x');
  const std::string long_pair = long_word + " b";
  const Case cases[] = {
      {"HOME SPACE", "HOME", "SPACE"},
      {" \tA\t\tB  C", "A", "B"},
      {"ONLY", "ONLY", ""},
      {"", "", ""},
      {nullptr, "", ""},
      {long_pair.c_str(), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "b"},
  };
  for (const Case& c : cases) {
    char first[64] = "junk", second[64] = "junk";
    cfg_split_pair(c.text, first, second);
    EXPECT_STREQ(first, c.first);
    EXPECT_STREQ(second, c.second);
  }
}

}  // namespace
