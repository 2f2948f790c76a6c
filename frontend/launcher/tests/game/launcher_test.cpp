// The launcher on a private X server: real widgets driven by their GTK
// signals, dialogs answered through the toolkit's hooks, dravo.cfg in a
// scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <gtk/gtk.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/engine/options.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_internal.h"
#include "core/settings/config.h"
#include "core/settings/settings_table.h"
#include "frontend/launcher/launcher.h"
#include "frontend/ui/tests/lsan_gtk.inc"
#include "frontend/ui/tests/ui_display.h"

namespace {

GtkWidget* gw(UiControl* c) { return reinterpret_cast<GtkWidget*>(c); }
void click(UiControl* b) { gtk_button_clicked(GTK_BUTTON(gw(b))); }
void type(UiControl* e, const std::string& t) { gtk_entry_set_text(GTK_ENTRY(gw(e)), t.c_str()); }
void toggle(UiControl* c) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(c)), !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gw(c))));
}
void set_spin(UiControl* s, int v) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(gw(s)), v); }
void choose(UiControl* c, int index) { gtk_combo_box_set_active(GTK_COMBO_BOX(gw(c)), index); }

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> words_of(const ArgList& list) {
  return std::vector<std::string>(list.items, list.items + list.count);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The documented list of the launcher's defaults with GAME.QSC in the Script box.
const std::string kDocumentedDefaultWords =
    "velmororvane -QSCGAME.QSC -WND -FCD -SIMHZ32 -GL -ML -MLX100 -MLY100 -NJL -JLAX3 -JLAY4 "
    "-JLX100 -JLY100 -JLDZ8 -NJLINV -NJSTRAFE -JSAX0 -JSAY1 -MI -MIEV -NFVZ -FVZS400 -FWALL -WS "
    "-SHUD -OGGCD -NCURLOCK -MIPMAPS -SMOOTHFOG -NSSAO -SSAOR2 -SSAOS90 -RESW1600 -RESH1200 -NFOV "
    "-NFPS -V368 -V356 -NV308";

// A key's word in the argument list at its launcher default, by the list's
// rules: a switch says its first word when on (a switch with a number, the
// number's word joined to the number's value) and its second when off; a
// number its word joined to its value, unless its switch says it; a choice
// the word of its choice. The launcher leaves out a word that would give the
// option the engine's own default where the key says so.
std::string default_launch_word(const SettingRow& row) {
  const OptionValues engine{};
  const bool leaves_default = (row.flags & SETTING_LAUNCH_NO_DEFAULT) && row.field;
  const char* word = nullptr;
  switch (row.kind) {
    case SettingKind::Switch:
      if (const SettingRow* number = row.def && row.number ? setting_find(row.number) : nullptr)
        return number->on + std::to_string(number->def);
      if (leaves_default && ((row.def != 0) != row.inverse) == (engine.*row.field != 0)) return "";
      word = row.def ? row.on : row.off;
      break;
    case SettingKind::Number:
      if (setting_switch_of(row) || !row.on || (leaves_default && row.def == engine.*row.field)) return "";
      return row.on + std::to_string(row.def);
    case SettingKind::Choice: word = row.choices[row.def].word; break;
  }
  return word ? word : "";
}

// The launcher's list at its defaults with GAME.QSC in the Script box: each
// key's word in the list's order.
std::vector<std::string> default_words() {
  std::vector<std::string> words = {"velmororvane", "-QSCGAME.QSC"};
  for (const SettingRow* row : setting_rows_in(SettingOrder::Launch))
    if (std::string w = default_launch_word(*row); !w.empty()) words.push_back(w);
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Whether `part` is found in `all` in its order (other words may lie between).
bool holds_in_order(const std::vector<std::string>& all, const std::vector<std::string>& part) {
  size_t at = 0;
  for (const std::string& w : all)
    if (at < part.size() && w == part[at]) ++at;
  return at == part.size();
}

class Launcher : public ::testing::Test {
 protected:
  std::string folder;
  std::vector<std::string> boxes;
  std::vector<std::string> picks;  // answers of the file dialogs, in order
  std::vector<UiDialogRequest> asked;
  LauncherState* s = nullptr;

  void SetUp() override {
    if (!ui_test::start_display()) GTEST_SKIP() << "no Xvfb";
    char tmpl[] = "/tmp/launcher-test-XXXXXX";
    folder = mkdtemp(tmpl);
    cfg_set_path((folder + "/dravo").c_str());
    ui_set_error_box_hook([](void* p, const char* title, const char* text) {
      static_cast<Launcher*>(p)->boxes.push_back(std::string(title) + "|" + text);
    }, this);
    ui_set_dialog_hook([](void* p, const UiDialogRequest& r, std::string* path) {
      auto* t = static_cast<Launcher*>(p);
      t->asked.push_back(r);
      if (t->picks.empty()) return 0;
      *path = t->picks.front();
      t->picks.erase(t->picks.begin());
      return 1;
    }, this);
  }
  void TearDown() override {
    launch_destroy_window(s);
    ui_set_error_box_hook(nullptr, nullptr);
    ui_set_dialog_hook(nullptr, nullptr);
    cfg_clear();
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  }
  // A fresh window loaded from the settings file as it is now.
  void open(const std::string& cfg_text = "") {
    launch_destroy_window(s);
    if (!cfg_text.empty()) std::ofstream(folder + "/dravo.cfg") << cfg_text;
    s = launch_create_window();
    launch_load_settings(s);
    launch_refresh_window(s);
  }
  // The open window put back to the launcher's defaults, then loaded from
  // the settings file as a new window is (building one costs far more).
  void reload(const std::string& cfg_text) {
    std::ofstream(folder + "/dravo.cfg") << cfg_text;
    launch_apply_defaults(s);
    launch_load_settings(s);
    launch_refresh_window(s);
  }
  std::string cfg() const { return slurp(folder + "/dravo.cfg"); }
  std::vector<std::string> run_words() {
    click(s->run);
    return s->has_result ? words_of(s->result) : std::vector<std::string>{};
  }
  std::string combo_text(UiControl* c) { return ui_combo_item(c, ui_combo_selected(c)); }
  std::vector<std::string> rebinds() {
    std::vector<std::string> rows;
    for (int k = 0; k < s->rebind_count; ++k)
      rows.push_back(combo_text(s->rebinds[k].left) + " reads " + combo_text(s->rebinds[k].right));
    return rows;
  }
  std::vector<std::string> joybinds() {
    std::vector<std::string> rows;
    for (int k = 0; k < s->joybind_count; ++k)
      rows.push_back(combo_text(s->joybinds[k].kind) + " " + std::to_string(ui_spin_value(s->joybinds[k].number)) +
                     " presses " + combo_text(s->joybinds[k].target));
    return rows;
  }
};

TEST_F(Launcher, DefaultsShowAndRunGivesTheDefaultListWordByWord) {
  open();
  EXPECT_EQ(ui_window_title(s->window), "VELMOR ORVANE 0.2");
  EXPECT_EQ(ui_tab_count(s->tabs), 9);
  EXPECT_TRUE(ui_check_checked(launch_control(s, "opengl")));
  EXPECT_EQ(ui_spin_value(launch_control(s, "res_w")), 1600);
  EXPECT_EQ(ui_spin_value(launch_control(s, "res_h")), 1200);
  EXPECT_EQ(ui_spin_value(launch_control(s, "sim_hz")), 32);
  EXPECT_TRUE(ui_check_checked(launch_control(s, "mouse_look")));
  EXPECT_EQ(rebinds(), (std::vector<std::string>{"HOME reads SPACE", "END reads C", "SPACE reads E",
                                                 "E reads F", "CTRL reads MOUSE_LEFT"}));
  EXPECT_EQ(ui_label_text(s->rebind_count_label), "5 of 16 rows");
  // Loading empties the joystick rows even without a settings file.
  EXPECT_EQ(ui_label_text(s->joybind_count_label), "0 of 16 rows");
  for (int k = 0; k < kLaunchKeyCombos; ++k)
    EXPECT_EQ(combo_text(s->key_combos[k]), launch_key_rows[k].default_key);

  EXPECT_FALSE(ui_control_enabled(s->run));
  type(s->script, "  GAME.QSC\t");
  EXPECT_TRUE(ui_control_enabled(s->run));
  EXPECT_EQ(ui_multiline_text(s->preview), joined(default_words()));
  const std::vector<std::string> words = run_words();
  EXPECT_EQ(words, default_words());
  EXPECT_TRUE(holds_in_order(words, split(kDocumentedDefaultWords))) << joined(words);
  EXPECT_FALSE(ui_control_visible(s->window));
  const std::string written = cfg();
  // Run stores the check boxes, the number boxes, then the radio key, each
  // list in the launcher's own order.
  const std::vector<std::string> stored_order = split(
      "no_cd no_sound no_music max_fps_on patches internal_qsc deterministic interp no_timed no_joy no_mouse "
      "windowed no_vsync console fullscreen_exclusive fullscreen_window use_err fixed_cycle opengl mouse_look "
      "modern_input modern_events fix_vz fix_wall widescreen stretch_hud ssao mipmaps smooth_fog oggcd "
      "cursor_lock fov_override show_fps compat368 compat356 v308 rebind_on joy_look joy_invert joy_strafe "
      "joybind_on "
      "err_limit mouse_sens_x mouse_sens_y vz_scale max_fps sim_hz ssao_radius ssao_strength fov_degrees "
      "sound_vol music_vol res_w res_h joy_axis_x joy_axis_y joy_strafe_axis_x joy_strafe_axis_y joy_sens_x "
      "joy_sens_y joy_deadzone "
      "demo");
  std::vector<std::string> keys_written;
  for (size_t at = 0; at < written.size() && keys_written.size() < stored_order.size();) {
    const size_t end = written.find('\n', at);
    const std::string line = written.substr(at, end == std::string::npos ? std::string::npos : end - at);
    keys_written.push_back(line.substr(0, line.find(" = ")));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(keys_written, stored_order) << written;
  EXPECT_NE(written.find("\nkey_panel = F11\nkey_forward = W\nkey_back = S\nkey_left = A\nkey_right = D\n"
                         "rebind_none = 0\nrebind_enable = 1\nrebind = HOME SPACE\nrebind = END C\n"
                         "rebind = SPACE E\nrebind = E F\nrebind = CTRL MOUSE_LEFT\njoybind_enable = 0\n"),
            std::string::npos)
      << written;
}

TEST_F(Launcher, EachKeyReachesItsWordAndItsLine) {
  struct Case {
    const char* key;
    std::string value;        // the value Run stores after the change
    std::string added, gone;  // words that appear or go
  };
  const std::vector<Case> checks = {
      {"no_cd", "1", "-OCD", ""},         {"no_sound", "1", "-OS", ""},
      {"no_music", "1", "-OM", ""},       {"max_fps_on", "1", "-MAXFPS500", ""},
      {"patches", "0", "-NOPATCH", ""},   {"internal_qsc", "0", "-NIQSC", ""},
      {"deterministic", "0", "-NDETERMINISTIC", "-SIMHZ32"},
      {"interp", "0", "-NINTERP", ""},    {"no_timed", "1", "-OT", ""},
      {"no_joy", "1", "-NJ", ""},         {"no_mouse", "1", "-NM", ""},
      {"windowed", "0", "", "-WND"},      {"no_vsync", "1", "-NVSYNC", ""},
      {"console", "1", "-CONSOLE", ""},   {"fullscreen_exclusive", "1", "-FSEXCL", ""},
      {"fullscreen_window", "1", "-FSWIN", ""}, {"use_err", "1", "-E100", ""},
      {"fixed_cycle", "0", "-NFCD", "-FCD"}, {"opengl", "0", "", "-GL"},
      {"mouse_look", "0", "-NML", "-ML"}, {"modern_input", "0", "-NMI", "-MI"},
      {"modern_events", "0", "-NMIEV", "-MIEV"}, {"fix_vz", "1", "-FVZ", "-NFVZ"},
      {"fix_wall", "0", "-NFWALL", "-FWALL"}, {"widescreen", "0", "-NWS", "-WS"},
      {"stretch_hud", "0", "-NSHUD", "-SHUD"}, {"ssao", "1", "-SSAO", "-NSSAO"},
      {"mipmaps", "0", "-NMIPMAPS", "-MIPMAPS"}, {"smooth_fog", "0", "-NSMOOTHFOG", "-SMOOTHFOG"},
      {"oggcd", "0", "-NOGGCD", "-OGGCD"}, {"cursor_lock", "1", "-CURLOCK", "-NCURLOCK"},
      {"fov_override", "1", "-FOV90", "-NFOV"}, {"show_fps", "1", "-FPS", "-NFPS"},
      {"compat368", "0", "-NV368", "-V368"}, {"compat356", "0", "-NV356", "-V356"},
      {"v308", "1", "-V308", "-NV308"},   {"rebind_on", "0", "", ""},
      {"joy_look", "1", "-JL", "-NJL"},   {"joy_invert", "1", "-JLINV", "-NJLINV"},
      {"joy_strafe", "1", "-JSTRAFE", "-NJSTRAFE"}, {"joybind_on", "1", "", ""},
  };
  const std::vector<Case> spins = {
      {"err_limit", "7", "", ""},          {"mouse_sens_x", "7", "-MLX7", "-MLX100"},
      {"mouse_sens_y", "7", "-MLY7", "-MLY100"}, {"vz_scale", "7", "-FVZS7", "-FVZS400"},
      {"max_fps", "7", "", ""},            {"sim_hz", "7", "-SIMHZ7", "-SIMHZ32"},
      {"ssao_radius", "7", "-SSAOR7", "-SSAOR2"}, {"ssao_strength", "7", "-SSAOS7", "-SSAOS90"},
      {"fov_degrees", "70", "", ""},       {"sound_vol", "7", "-SVOL7", ""},
      {"music_vol", "7", "-MVOL7", ""},    {"res_w", "700", "-RESW700", "-RESW1600"},
      {"res_h", "700", "-RESH700", "-RESH1200"}, {"joy_axis_x", "7", "-JLAX7", "-JLAX3"},
      {"joy_axis_y", "7", "-JLAY7", "-JLAY4"}, {"joy_strafe_axis_x", "7", "-JSAX7", "-JSAX0"},
      {"joy_strafe_axis_y", "7", "-JSAY7", "-JSAY1"}, {"joy_sens_x", "7", "-JLX7", "-JLX100"},
      {"joy_sens_y", "7", "-JLY7", "-JLY100"}, {"joy_deadzone", "7", "-JLDZ7", "-JLDZ8"},
  };
  const std::vector<std::string> defaults = default_words();
  auto check_run = [&](const Case& c) {
    SCOPED_TRACE(c.key);
    std::vector<std::string> words = run_words();
    // The default words, less the one that goes, with the one added.
    std::vector<std::string> expected;
    for (const std::string& w : defaults)
      if (w != c.gone) expected.push_back(w);
    if (!c.added.empty()) expected.push_back(c.added);
    std::vector<std::string> a = words, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_NE(("\n" + cfg()).find(std::string("\n") + c.key + " = " + c.value + "\n"), std::string::npos)
        << cfg();
  };
  // One window for every key: each change is put back before the next, so
  // each run starts from the defaults, and a control that does not go back
  // to its default word shows in the next run.
  open();
  type(s->script, "GAME.QSC");
  for (size_t k = 0; k < checks.size(); ++k) {
    ASSERT_NE(launch_control(s, checks[k].key), nullptr);
    toggle(launch_control(s, checks[k].key));
    check_run(checks[k]);
    toggle(launch_control(s, checks[k].key));
    std::remove((folder + "/dravo.cfg").c_str());
  }
  for (size_t k = 0; k < spins.size(); ++k) {
    UiControl* spin = launch_control(s, spins[k].key);
    ASSERT_NE(spin, nullptr);
    const int was = ui_spin_value(spin);
    set_spin(spin, std::atoi(spins[k].value.c_str()));
    check_run(spins[k]);
    set_spin(spin, was);
    std::remove((folder + "/dravo.cfg").c_str());
  }
  check_run({"demo", "0", "", ""});  // every control back at its default
  std::remove((folder + "/dravo.cfg").c_str());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(ui_radio_button(launch_control(s, "demo"), 2))), TRUE);
  check_run({"demo", "2", "-P", ""});
}

TEST(LauncherArgs, NameChecksAndWordRules) {
  struct Case {
    std::string LaunchValues::*field;
    size_t length;
    std::string message;  // empty: accepted
  };
  const std::string script_msg =
      "The script name is longer than 12 characters. Use Browse: it puts the file name here and its "
      "folder in Game folder.";
  const std::vector<Case> cases = {
      {&LaunchValues::script, 12, ""},
      {&LaunchValues::script, 13, script_msg},
      {&LaunchValues::archive, 12, ""},
      {&LaunchValues::archive, 13, "The archive name is longer than 12 characters."},
      {&LaunchValues::map, 13, "The map name is longer than 12 characters."},
      {&LaunchValues::data_file, 13, "The data-file name is longer than 12 characters."},
      {&LaunchValues::save_path, 127, ""},
      {&LaunchValues::save_path, 128,
       "The save path is too long. Use a folder whose full path is under 128 characters."},
  };
  for (const Case& c : cases) {
    LaunchValues v;
    v.*c.field = std::string(c.length, 'N');
    ArgList list;
    std::string message;
    int ok = launch_build_args(v, &list, &message);
    EXPECT_EQ(ok, c.message.empty() ? 1 : 0) << c.length;
    EXPECT_EQ(message, c.message);
    // A refusal adds nothing after it.
    if (!ok) {
      EXPECT_EQ(list.count, 1);
    }
    launch_free_args(&list);
  }

  LaunchValues v;
  v.define = "level,3";
  *launch_setting(&v, "max_fps_on") = 1;  // counts though No vsync is off and the box disabled
  *launch_setting(&v, "max_fps") = 500;
  *launch_setting(&v, "res_w") = 1024;
  *launch_setting(&v, "res_h") = 768;
  *launch_setting(&v, "sound_vol") = *launch_setting(&v, "music_vol") = 100;
  ArgList list;
  std::string message;
  ASSERT_EQ(launch_build_args(v, &list, &message), 1);
  std::vector<std::string> words = words_of(list);
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
            (std::vector<std::string>{"velmororvane", "-D", "level,3", "-MAXFPS500"}));
  for (const char* w : {"-RESW1024", "-RESH768", "-SVOL100", "-MVOL100"})
    EXPECT_EQ(std::find(words.begin(), words.end(), w), words.end()) << w;
  launch_free_args(&list);

  // Words are cut to 511 characters; the list grows past its first 16.
  ArgList big;
  for (int k = 0; k < 40; ++k) launch_append_arg(&big, "%s", std::string(600, 'x').c_str());
  EXPECT_EQ(big.count, 40);
  EXPECT_EQ(std::string(big.items[39]).size(), 511u);
  EXPECT_EQ(big.items[40], nullptr);
  launch_free_args(&big);

  EXPECT_EQ(launch_filter_pattern("QSC"), "*.[qQ][sS][cC]");
  v = LaunchValues{};
  v.game_folder = "/games/demo";
  v.script = std::string(13, 'S');
  EXPECT_EQ(launch_preview_text(v), "cd /games/demo\n" + script_msg);
  v.script = "GAME.QSC";
  v.game_folder = std::string(3900, 'g');
  std::string cut = launch_preview_text(v);
  EXPECT_EQ(cut.size(), 4095u);
  EXPECT_EQ(cut.substr(3904, 22), "velmororvane -QSCGAME.");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The engine's state of every setting of the table, and the option record whole.
struct EngineState {
  std::vector<int32_t> settings;
  std::vector<unsigned char> record;
  bool operator==(const EngineState&) const = default;
};
EngineState engine_state() {
  EngineState e;
  for (const SettingRow& row : setting_rows()) e.settings.push_back(setting_engine_value(row));
  const auto* bytes = reinterpret_cast<const unsigned char*>(&opt);
  e.record.assign(bytes, bytes + sizeof opt);
  return e;
}

// Every setting of the table shows in the launcher as the settings file has
// it, Run saves it back, and the words Run passes put the engine in the
// state that the file it saved does.
TEST_F(Launcher, EverySettingShowsFromTheFileAndRunPassesWhatItSaves) {
  const OptionValues kept_opt = opt;
  const int32_t kept_flags = eng_display_flags;
  int shown = 0;
  for (const SettingRow& row : setting_rows()) {
    SCOPED_TRACE(row.key);
    // A value other than the launcher's default.
    int32_t value = 0;
    if (row.kind == SettingKind::Switch) {
      value = row.def ? 0 : 1;
    } else if (row.kind == SettingKind::Choice) {
      value = (row.def + 1) % static_cast<int32_t>(row.choices.size());
    } else {
      for (int32_t v : {row.lo + 1, (row.lo + row.hi) / 2, row.hi - 1})
        if (v != row.def) {
          value = v;
          break;
        }
    }
    const std::string line = std::string(row.key) + " = " + std::to_string(value);
    std::string text = line + "\n";
    if (const SettingRow* with = setting_switch_of(row)) text += std::string(with->key) + " = 1\n";
    std::remove((folder + "/dravo.cfg").c_str());
    if (s) {
      reload(text);
    } else {
      open(text);
    }
    UiControl* c = launch_control(s, row.key);
    ASSERT_NE(c, nullptr);
    int32_t showing = -1;
    if (row.kind == SettingKind::Switch) showing = ui_check_checked(c) ? 1 : 0;
    if (row.kind == SettingKind::Number) showing = ui_spin_value(c);
    if (row.kind == SettingKind::Choice) showing = ui_radio_selected(c);
    EXPECT_EQ(showing, value) << "the launcher";
    ++shown;

    type(s->script, "GAME.QSC");
    std::vector<std::string> words = run_words();
    ASSERT_FALSE(words.empty());
    const std::vector<std::string> saved = lines_of(cfg());
    EXPECT_NE(std::find(saved.begin(), saved.end(), line), saved.end()) << cfg();

    auto parse_words = [&] {
      std::vector<std::string> texts = words;  // the parser may change a word
      std::vector<char*> argv;
      for (std::string& t : texts) argv.push_back(t.data());
      argv.push_back(nullptr);
      // A demo word starts its tape in the working folder: the scratch one.
      const std::filesystem::path here = std::filesystem::current_path();
      std::filesystem::current_path(folder);
      eng_parse_options(static_cast<int>(texts.size()), argv.data(), true);
      tape_stop();
      std::filesystem::current_path(here);
    };
    bool kept = false;
    setting_engine_value(row, &kept);
    testing::internal::CaptureStderr();
    // The words alone say it (but for the switches of rows, which the file
    // says); a switch with a word for on alone leaves the engine as it was.
    eng_option_defaults();
    parse_words();
    if (kept && (value || row.off) && !(row.flags & SETTING_WITH_ROWS)) {
      EXPECT_EQ(setting_engine_value(row), value) << "the engine";
    }
    // The engine reads the file, then the words: they say nothing else.
    eng_option_defaults();
    EXPECT_EQ(cfg_read_default(), 1);
    cfg_apply(nullptr);
    const EngineState from_file = engine_state();
    parse_words();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(engine_state() == from_file) << "the words and the file set the engine alike";
  }
  EXPECT_EQ(shown, static_cast<int>(setting_rows().size()));
  eng_option_defaults();  // the game names and the engine flags the words set
  opt = kept_opt;
  eng_display_flags = kept_flags;
  input_alias_clear();
  input_joybind_clear();
}

TEST_F(Launcher, PicksFillTheBoxAndTheGameFolder) {
  open();
  picks = {"/games/demo/GAME.qsc"};
  launch_pick_file(s, s->script, LF_SCRIPT);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_STREQ(asked[0].filter_name, "Script (*.qsc)");
  EXPECT_STREQ(asked[0].filter_pattern, "*.[qQ][sS][cC]");
  EXPECT_EQ(ui_entry_text(s->script), "GAME.qsc");
  EXPECT_EQ(ui_entry_text(s->game_folder), "/games/demo");
  EXPECT_EQ(ui_multiline_text(s->preview).rfind("cd /games/demo\nvelmororvane -QSCGAME.qsc ", 0), 0u);

  // A Game folder that is set stays; a pick at the root gives "/".
  picks = {"/other/LEVEL.QAR"};
  launch_pick_file(s, s->archive, LF_ARCHIVE);
  EXPECT_EQ(ui_entry_text(s->archive), "LEVEL.QAR");
  EXPECT_EQ(ui_entry_text(s->game_folder), "/games/demo");
  type(s->game_folder, "");
  picks = {"/GAME.QSC"};
  launch_pick_file(s, s->script, LF_SCRIPT);
  EXPECT_EQ(ui_entry_text(s->game_folder), "/");

  for (const char* wrong : {"/games/readme.txt", "/games/noext", "/games/a.qsc/inside"}) {
    boxes.clear();
    picks = {wrong};
    launch_pick_file(s, s->script, LF_SCRIPT);
    EXPECT_EQ(boxes, std::vector<std::string>{"Wrong kind of file|This box takes a .QSC file."}) << wrong;
    EXPECT_EQ(ui_entry_text(s->script), "GAME.QSC");
  }
  // The Browse buttons of the two folders use the folder dialog.
  picks = {"/saves"};
  GtkWidget* row = gtk_widget_get_parent(gw(s->save_path));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  gtk_button_clicked(GTK_BUTTON(g_list_last(children)->data));
  g_list_free(children);
  EXPECT_EQ(asked.back().kind, UI_DIALOG_FOLDER);
  EXPECT_EQ(ui_entry_text(s->save_path), "/saves");
}

// A path typed into the Script or Archive box is split as Browse splits a
// chosen one: the file name stays in the box and its folder becomes the Game
// folder, or, when relative, a folder below the Game folder given.
TEST_F(Launcher, ATypedPathIsSplitIntoTheGameFolderAndTheName) {
  open();
  type(s->archive, " /games/demo/GAME.QAR ");
  EXPECT_EQ(ui_multiline_text(s->preview).rfind("cd /games/demo\nvelmororvane -QARGAME.QAR ", 0), 0u)
      << ui_multiline_text(s->preview);
  type(s->game_folder, "/games");
  type(s->archive, "demo/GAME.QAR");
  type(s->script, "demo/LONGERTHAN12.QSC");
  EXPECT_EQ(ui_multiline_text(s->preview),
            "cd /games/demo\nThe script name is longer than 12 characters. Use Browse: it puts the file name here "
            "and its folder in Game folder.");
  type(s->script, "demo/GAME.QSC");
  EXPECT_EQ(ui_multiline_text(s->preview).rfind("cd /games/demo\nvelmororvane -QSCGAME.QSC -QARGAME.QAR ", 0), 0u)
      << ui_multiline_text(s->preview);
  const std::vector<std::string> words = run_words();
  EXPECT_TRUE(boxes.empty());
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[1], "-QSCGAME.QSC");
  EXPECT_EQ(words[2], "-QARGAME.QAR");
  EXPECT_EQ(s->game_folder_copy, "/games/demo");
}

TEST_F(Launcher, RunRefusesAndCancelResetAndTheCloseBoxWriteNothing) {
  open();
  type(s->script, std::string(13, 'S'));
  click(s->run);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Cannot run with these settings|The script name is longer", 0), 0u);
  EXPECT_FALSE(s->has_result);

  // Reset: a second click while the dialog is open does nothing.
  toggle(launch_control(s, "opengl"));
  set_spin(launch_control(s, "res_w"), 800);
  type(s->define, "kept");
  launch_remove_rebind_row(s, 0);
  click(s->reset);
  UiControl* dialog = s->reset_dialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(ui_control_enabled(s->window));
  click(s->reset);
  EXPECT_EQ(s->reset_dialog, dialog);
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(gw(dialog)));
  GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(g_list_last(rows)->data));
  gtk_button_clicked(GTK_BUTTON(g_list_last(buttons)->data));  // "Reset"
  g_list_free(buttons);
  g_list_free(rows);
  EXPECT_EQ(s->reset_dialog, nullptr);
  EXPECT_TRUE(ui_control_enabled(s->window));
  EXPECT_TRUE(ui_check_checked(launch_control(s, "opengl")));
  EXPECT_EQ(ui_spin_value(launch_control(s, "res_w")), 1600);
  EXPECT_EQ(ui_entry_text(s->define), "kept");
  EXPECT_EQ(s->rebind_count, 5);
  EXPECT_EQ(joybinds(), (std::vector<std::string>{"Axis + 5 presses CTRL", "Button 0 presses SPACE",
                                                  "Button 2 presses E"}));
  click(s->cancel);
  EXPECT_FALSE(s->has_result);
  EXPECT_FALSE(ui_control_visible(s->window));
  ui_main();  // Cancel asked the loop to end
  EXPECT_EQ(cfg(), "");

  // The close box: as Cancel, and the window is kept for the launcher to destroy.
  open();
  type(s->script, "GAME.QSC");
  ui_control_show(s->window);
  gtk_window_close(GTK_WINDOW(gw(s->window)));
  ui_run_pending();
  EXPECT_FALSE(s->has_result);
  EXPECT_TRUE(GTK_IS_WINDOW(gw(s->window)));
  ui_main();
  EXPECT_EQ(cfg(), "");
}

// Run keeps the settings in dravo.cfg; when that file cannot be written the
// status line says so from the start, and Run still runs, saying what was lost.
TEST_F(Launcher, ASettingsFileThatCannotBeWrittenIsSaid) {
  open();
  EXPECT_EQ(ui_label_text(s->status), "") << "a folder that takes the file";
  std::filesystem::create_directory(folder + "/dravo.cfg");
  open();
  const std::string expected = "Settings are not kept: cannot write " + folder + "/dravo.cfg (";
  EXPECT_EQ(ui_label_text(s->status).rfind(expected, 0), 0u) << ui_label_text(s->status);
  type(s->script, "GAME.QSC");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_words(), default_words());
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("dravo: settings not saved: cannot write " + folder + "/dravo.cfg ("), std::string::npos)
      << console;
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/dravo.cfg"));

  // A write-protected file is kept as it is, by its own mode bits.
  std::filesystem::remove(folder + "/dravo.cfg");
  open("res_w = 800\n");
  ASSERT_EQ(chmod((folder + "/dravo.cfg").c_str(), 0444), 0);
  open();
  const std::string protected_file = "cannot write " + folder + "/dravo.cfg (Permission denied)";
  EXPECT_EQ(ui_label_text(s->status), "Settings are not kept: " + protected_file);
  EXPECT_EQ(ui_spin_value(launch_control(s, "res_w")), 800);
  type(s->script, "GAME.QSC");
  set_spin(launch_control(s, "res_w"), 1024);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run_words().empty());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.substr(said.find('d')), "dravo: settings not saved: " + protected_file + "\n");
  EXPECT_EQ(cfg(), "res_w = 800\n");
}

TEST_F(Launcher, AHandEditedSettingsFileLoads) {
  const std::string long_word(70, 'K');
  const std::string hand_edited =
      "opengl = 0\nmax_fps = 5000\nsim_hz = banana\ndemo = 7\nmystery = kept\nargs = -OS\n"
      "key_panel = f11\nkey_forward = ctrl\nkey_back = nothing\nkey_left = None\n"
      "rebind = ctrl mouse_left\nrebind = nothing SPACE\nrebind =   HOME\t SPACE  \n"
      "rebind = " + long_word + " E\n"
      "joybind = btn3 ctrl\njoybind = AXIS40+ SPACE\njoybind = AXIS2- E\njoybind = B E\n"
      "joybind = X1 E\njoybind = BTN4 nothing\njoybind = axis31+ mouse_right\n"
      "joybind = aXIS31+ mouse_right\njoybind =  BTN7\tspace  \n";
  open(hand_edited);
  EXPECT_FALSE(ui_check_checked(launch_control(s, "opengl")));
  for (const char* key : {"widescreen", "stretch_hud", "mipmaps", "smooth_fog"}) {
    EXPECT_FALSE(ui_control_enabled(launch_control(s, key))) << key;
    EXPECT_TRUE(ui_check_checked(launch_control(s, key))) << key;
  }
  EXPECT_FALSE(ui_control_enabled(launch_control(s, "ssao")));
  // The Radius row holds its number box.
  EXPECT_FALSE(gtk_widget_get_sensitive(gtk_widget_get_parent(gw(launch_control(s, "ssao_radius")))));
  EXPECT_EQ(ui_spin_value(launch_control(s, "max_fps")), 1000);
  EXPECT_EQ(ui_spin_value(launch_control(s, "sim_hz")), 1);  // a word reads as 0, clamped
  EXPECT_EQ(ui_radio_selected(launch_control(s, "demo")), 0);
  EXPECT_EQ(combo_text(s->key_combos[0]), "F11");
  EXPECT_EQ(combo_text(s->key_combos[1]), "CTRL");
  EXPECT_EQ(combo_text(s->key_combos[2]), "S");
  EXPECT_EQ(combo_text(s->key_combos[3]), "None");
  EXPECT_EQ(rebinds(), (std::vector<std::string>{"CTRL reads MOUSE_LEFT", "HOME reads SPACE"}));
  // The rows are the bindings the engine makes of the lines: a source is
  // "BTN" or "AXIS" (its first letter in either case) with a number below 32,
  // an axis with its "+" or "-"; a target names a key or a mouse button.
  EXPECT_EQ(joybinds(), (std::vector<std::string>{"Axis - 2 presses E", "Axis + 31 presses MOUSE_RIGHT",
                                                  "Button 7 presses SPACE"}));
  EXPECT_EQ(ui_label_text(s->joybind_count_label), "3 of 16 rows");

  type(s->script, "GAME.QSC");
  click(s->run);
  const std::string written = cfg();
  EXPECT_EQ(written.find("args"), std::string::npos) << written;
  EXPECT_NE(written.find("mystery = kept\n"), std::string::npos);
  EXPECT_NE(written.find("\nrebind = CTRL MOUSE_LEFT\nrebind = HOME SPACE\n"), std::string::npos);
  // Every line the engine cannot read stays as it was, where it was; the
  // rows follow them.
  EXPECT_NE(written.find("\njoybind = btn3 ctrl\njoybind = AXIS40+ SPACE\njoybind = B E\njoybind = X1 E\n"
                         "joybind = BTN4 nothing\njoybind = axis31+ mouse_right\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\njoybind = AXIS2- E\njoybind = AXIS31+ MOUSE_RIGHT\njoybind = BTN7 SPACE\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\nkey_forward = CTRL\n"), std::string::npos);
  // The engine binds from the written file what it bound from the first.
  auto bound = [] {
    std::vector<std::string> b;
    for (int k = 0; k < input_joybind_count(); ++k) {
      const JoyBinding* j = input_joybind_at(k);
      b.push_back(std::to_string(j->source_kind) + " " + std::to_string(j->source) + " " +
                  std::to_string(j->target_kind) + " " + std::to_string(j->target));
    }
    return b;
  };
  testing::internal::CaptureStderr();
  cfg_read_default();
  cfg_apply(nullptr);
  const std::vector<std::string> after_run = bound();
  std::ofstream(folder + "/dravo.cfg") << hand_edited;
  cfg_read_default();
  cfg_apply(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bound(), after_run);
  EXPECT_EQ(after_run.size(), 3u);
  input_joybind_clear();

  open("rebind_none = 1\n");
  EXPECT_EQ(s->rebind_count, 0);
  EXPECT_EQ(ui_label_text(s->rebind_count_label), "0 of 16 rows");
}

TEST_F(Launcher, RowsGrowToSixteenAndRemoveInPlace) {
  open();
  for (int k = 0; k < 20; ++k) click(s->joybind_add);
  EXPECT_EQ(s->joybind_count, 16);
  EXPECT_EQ(ui_label_text(s->joybind_count_label), "16 of 16 rows");
  EXPECT_FALSE(ui_control_enabled(s->joybind_add));
  EXPECT_EQ(joybinds()[0], "Button 0 presses BKSP");
  for (int k = 0; k < 20; ++k) click(s->rebind_add);
  EXPECT_EQ(s->rebind_count, 16);
  EXPECT_EQ(rebinds()[15], "BKSP reads BKSP");
  EXPECT_FALSE(ui_control_enabled(s->rebind_add));

  open();
  launch_remove_rebind_row(s, 4);
  launch_remove_rebind_row(s, 3);
  click(s->rebinds[0].remove);
  EXPECT_EQ(rebinds(), (std::vector<std::string>{"END reads C", "SPACE reads E"}));
  choose(s->rebinds[1].left, kLaunchMouseLeftEntry + 2);
  EXPECT_EQ(rebinds()[1], "MOUSE_MIDDLE reads E");
  EXPECT_EQ(ui_label_text(s->rebind_count_label), "2 of 16 rows");
  EXPECT_TRUE(ui_control_enabled(s->rebind_add));
  // The rows and "+" follow Enable rebinds.
  toggle(launch_control(s, "rebind_on"));
  EXPECT_FALSE(ui_control_enabled(s->rebind_box));
  EXPECT_FALSE(ui_control_enabled(s->rebind_add_row));
  EXPECT_FALSE(ui_control_enabled(s->rebinds[0].capture_left));
}

// Both lists share one "-" handler: a click takes only its own row.
TEST_F(Launcher, ARowsMinusTakesOnlyThatRow) {
  open("rebind = HOME SPACE\nrebind = end c\n"
       "joybind = BTN1 SPACE\njoybind = AXIS2- mouse_left\njoybind = bTN3 E\n");
  const std::vector<std::string> two_rebinds{"HOME reads SPACE", "END reads C"};
  ASSERT_EQ(rebinds(), two_rebinds);
  ASSERT_EQ(joybinds(), (std::vector<std::string>{"Button 1 presses SPACE", "Axis - 2 presses MOUSE_LEFT",
                                                  "Button 3 presses E"}));
  click(s->joybinds[1].remove);
  const std::vector<std::string> two_joybinds{"Button 1 presses SPACE", "Button 3 presses E"};
  EXPECT_EQ(joybinds(), two_joybinds);
  EXPECT_EQ(rebinds(), two_rebinds);
  EXPECT_EQ(ui_label_text(s->joybind_count_label), "2 of 16 rows");
  click(s->rebinds[1].remove);
  EXPECT_EQ(rebinds(), (std::vector<std::string>{"HOME reads SPACE"}));
  EXPECT_EQ(joybinds(), two_joybinds);
  EXPECT_EQ(ui_label_text(s->rebind_count_label), "1 of 16 rows");
  EXPECT_EQ(ui_label_text(s->joybind_count_label), "2 of 16 rows");
}

TEST(LauncherCapture, TheFirstNewButtonOrAFarAxisIsTaken) {
  struct Read {
    std::vector<int32_t> axes;
    uint32_t buttons;
  };
  struct Case {
    const char* what;
    std::vector<Read> reads;  // the first is the baseline
    int found, kind, number;
  };
  const std::vector<Case> cases = {
      {"button 4 with 1 held", {{{0, 0}, 1u << 1}, {{0, 0}, 1u << 1 | 1u << 4}}, 1, 0, 4},
      {"axis 2 to -13000", {{{0, 0, 0}, 0}, {{0, 0, -13000}, 0}}, 1, 2, 2},
      {"axis 1 up", {{{0, 100}, 0}, {{0, 12101}, 0}}, 1, 1, 1},
      {"exactly 12000", {{{0, 0}, 0}, {{12000, -12000}, 0}}, 0, 0, 0},
      {"held button", {{{0}, 1}, {{0}, 1}}, 0, 0, 0},
      {"no axes, no baseline", {{{}, 0}, {{}, 1u << 3}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    LaunchCapture cap;
    int kind = -1, number = -1, found = 0;
    for (const Read& r : c.reads)
      found = launch_capture_step(&cap, r.axes.data(), int(r.axes.size()), r.buttons, &kind, &number);
    EXPECT_EQ(found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(kind, c.kind) << c.what;
      EXPECT_EQ(number, c.number) << c.what;
    }
  }
}

TEST_F(Launcher, CaptureWithAVirtualJoystick) {
  open();
  click(s->joybind_add);
  plat_joy_forget();
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK));
  // No joystick: the error box, the row unchanged.
  click(s->joybinds[0].capture);
  EXPECT_EQ(boxes, std::vector<std::string>{"VELMOR Orvane|No joystick found.\n\nPlug one in and reopen the "
                                            "launcher, or type the button number into the box."});
  EXPECT_EQ(launch_capture.dialog, nullptr);

  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 4;
  desc.nbuttons = 8;
  desc.name = "Test pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* pad = SDL_OpenJoystick(id);
  plat_joy_forget();
  SDL_SetJoystickVirtualButton(pad, 1, true);
  click(s->joybinds[0].capture);
  ASSERT_NE(launch_capture.dialog, nullptr);
  EXPECT_FALSE(ui_control_enabled(s->window));
  EXPECT_EQ(launch_joy_capture_tick(nullptr), 1);  // the baseline
  EXPECT_EQ(launch_joy_capture_tick(nullptr), 1);
  SDL_SetJoystickVirtualButton(pad, 4, true);
  EXPECT_EQ(launch_joy_capture_tick(nullptr), 0);
  EXPECT_EQ(joybinds()[0], "Button 4 presses BKSP");
  EXPECT_EQ(launch_capture.dialog, nullptr);
  EXPECT_TRUE(ui_control_enabled(s->window));

  // An axis moved far enough; then a capture that times out.
  click(s->joybinds[0].capture);
  launch_joy_capture_tick(nullptr);
  SDL_SetJoystickVirtualAxis(pad, 2, -13000);
  EXPECT_EQ(launch_joy_capture_tick(nullptr), 0);
  EXPECT_EQ(joybinds()[0], "Axis - 2 presses BKSP");
  click(s->joybinds[0].capture);
  launch_capture.ticks = 1000;
  EXPECT_EQ(launch_joy_capture_tick(nullptr), 0);
  EXPECT_EQ(launch_capture.dialog, nullptr);
  EXPECT_EQ(launch_capture.mode, 0);
  EXPECT_EQ(joybinds()[0], "Axis - 2 presses BKSP");
  launch_capture.timer_running = false;

  SDL_CloseJoystick(pad);
  SDL_DetachVirtualJoystick(id);
  plat_joy_forget();
  SDL_Quit();
}

TEST_F(Launcher, TheRealFileChooserShowsItsFilter) {
  open();
  ui_set_dialog_hook(nullptr, nullptr);
  struct Seen {
    std::string filter, pattern;
  } seen;
  g_timeout_add(50, [](gpointer p) -> gboolean {
    auto* seen = static_cast<Seen*>(p);
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(l->data));
      if (f) {
        seen->filter = gtk_file_filter_get_name(f);
        GVariant* v = gtk_file_filter_to_gvariant(f);
        gchar* text = g_variant_print(v, FALSE);
        seen->pattern = text;
        g_free(text);
        g_variant_unref(v);
      }
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
      g_list_free(tops);
      return G_SOURCE_REMOVE;
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }, &seen);
  launch_pick_file(s, s->script, LF_SCRIPT);
  EXPECT_EQ(seen.filter, "Script (*.qsc)");
  EXPECT_NE(seen.pattern.find("'*.[qQ][sS][cC]'"), std::string::npos) << seen.pattern;
  EXPECT_EQ(ui_entry_text(s->script), "");
  EXPECT_TRUE(boxes.empty());
}

// The window shown on one tab and laid out.
void show_on_tab(LauncherState* s, int page) {
  ui_control_show(s->window);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(gw(s->tabs)), page);
  for (int i = 0; i < 20; ++i) {
    ui_run_pending();
    g_usleep(5000);
  }
}
constexpr int kJoystickTab = 7;

int window_width(LauncherState* s) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(gw(s->window)), &w, &h);
  return w;
}

// The right edge of a control in its window's coordinates.
int right_edge(LauncherState* s, UiControl* c) {
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(gw(c), gw(s->window), 0, 0, &x, &y);
  return x + gtk_widget_get_allocated_width(gw(c));
}

TEST_F(Launcher, JoystickRowsAndALongPathFitTheWindowsWidth) {
  open("joybind = BTN3 CTRL\njoybind = AXIS2+ MOUSE_RIGHT\n");
  const std::string path = "/home/player/games/" + std::string(108, 'p');
  ASSERT_EQ(path.size(), 127u);
  type(s->save_path, path);
  show_on_tab(s, kJoystickTab);
  EXPECT_EQ(window_width(s), 660);
  ASSERT_EQ(s->joybind_count, 2);
  for (int k = 0; k < s->joybind_count; ++k)
    EXPECT_LE(right_edge(s, s->joybinds[k].remove), window_width(s)) << "row " << k << "'s \"-\" is cut off";
  // The preview still holds the whole path, broken over its lines.
  EXPECT_NE(ui_multiline_text(s->preview).find("-DIR" + path), std::string::npos);
}

// A wheel notch going down over the control, delivered as the display delivers
// it: to the control's own input window, then up through what holds it.
void wheel_down(GtkWidget* w) {
  GdkWindow* target = nullptr;
  GList* kids = gdk_window_get_children(gtk_widget_get_window(w));
  for (GList* l = kids; l && !target; l = l->next) {
    gpointer user = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &user);
    if (user && (user == w || gtk_widget_is_ancestor(GTK_WIDGET(user), w))) target = GDK_WINDOW(l->data);
  }
  g_list_free(kids);
  ASSERT_NE(target, nullptr);
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(target));
  e->scroll.direction = GDK_SCROLL_DOWN;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  gdk_event_set_device(e, pointer);
  gdk_event_set_source_device(e, pointer);
  gtk_main_do_event(e);
  gdk_event_free(e);
  ui_run_pending();
}

double scrolled(UiControl* c) {
  GtkWidget* page = gtk_widget_get_ancestor(gw(c), GTK_TYPE_SCROLLED_WINDOW);
  return gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page)));
}

TEST_F(Launcher, TheWheelScrollsTheTabUnlessTheBoxHasTheFocus) {
  open("joy_look = 1\njoybind_on = 1\njoybind = AXIS2+ MOUSE_RIGHT\n");
  type(s->script, "GAME.QSC");
  show_on_tab(s, kJoystickTab);
  UiControl* pitch = launch_control(s, "joy_sens_y");
  UiControl* kind = s->joybinds[0].kind;
  const int chosen = ui_combo_selected(kind);
  ASSERT_EQ(ui_spin_value(pitch), 100);
  for (int k = 0; k < 3; ++k) wheel_down(gw(pitch));
  EXPECT_EQ(ui_spin_value(pitch), 100);
  const double after_box = scrolled(pitch);
  EXPECT_GT(after_box, 0) << "the tab scrolls instead";
  wheel_down(gw(kind));
  EXPECT_EQ(ui_combo_selected(kind), chosen);
  EXPECT_GT(scrolled(pitch), after_box);
  // With the keyboard focus the box takes the wheel.
  gtk_widget_grab_focus(gw(pitch));
  wheel_down(gw(pitch));
  EXPECT_EQ(ui_spin_value(pitch), 99);
  set_spin(pitch, 100);
  click(s->run);
  EXPECT_NE(cfg().find("\njoy_sens_y = 100\n"), std::string::npos);
  EXPECT_NE(cfg().find("\njoybind = AXIS2+ MOUSE_RIGHT\n"), std::string::npos);
}

// Run rewrites a settings file of any length line for line, and what it sets
// reaches the engine however many other entries the file holds.
TEST_F(Launcher, ALongSettingsFileKeepsItsLinesAndRunsSettingsReachTheEngine) {
  std::string original = "# my settings\n\n";
  for (int i = 1; i <= 128; ++i) original += "custom" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  original += "\n# the volumes\nmusic_vol = 50\nsound_vol = 60\nargs = -OS\nrebind = END C\n";
  for (int i = 129; i <= 196; ++i) original += "custom" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  open(original);
  EXPECT_EQ(ui_spin_value(launch_control(s, "music_vol")), 50);
  EXPECT_EQ(ui_spin_value(launch_control(s, "sound_vol")), 60);
  EXPECT_EQ(rebinds(), std::vector<std::string>{"END reads C"});
  choose(s->key_combos[0], launch_find_key_index("F1") + 1);
  click(s->joybind_add);
  type(s->script, "GAME.QSC");
  click(s->run);

  std::vector<std::string> kept;
  for (const std::string& line : lines_of(original)) {
    const bool set_by_run = line.rfind("music_vol", 0) == 0 || line.rfind("sound_vol", 0) == 0 ||
                            line.rfind("args", 0) == 0 || line.rfind("rebind", 0) == 0;
    if (!set_by_run) kept.push_back(line);
  }
  const std::vector<std::string> written = lines_of(cfg());
  ASSERT_GT(written.size(), kept.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.begin())) << cfg();
  const std::vector<std::string> added(written.begin() + static_cast<long>(kept.size()), written.end());
  for (const char* line : {"music_vol = 50", "sound_vol = 60", "key_panel = F1", "rebind = END C",
                           "joybind = BTN0 BKSP"})
    EXPECT_NE(std::find(added.begin(), added.end(), line), added.end()) << line;

  eng_option_defaults();
  input_joybind_clear();
  testing::internal::CaptureStderr();
  cfg_load_startup();
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("\n dravo.cfg: "), std::string::npos) << console;
  EXPECT_NE(console.find(" settings past 128 not read "), std::string::npos) << console;
  EXPECT_EQ(opt.key_panel, input_key_code("F1"));
  EXPECT_EQ(opt.music_vol, 50);
  ASSERT_EQ(input_alias_count(), 1);
  EXPECT_EQ(input_alias_at(0)->target, static_cast<uint32_t>(input_key_code("END")));
  EXPECT_EQ(input_alias_at(0)->source, static_cast<uint32_t>(input_key_code("C")));
  EXPECT_EQ(input_joybind_count(), 1);
  eng_option_defaults();
  input_joybind_clear();
}

// However long the reason the settings cannot be kept, the status line keeps
// to the window's width and shows the whole reason as its tooltip.
TEST_F(Launcher, ALongStatusLineKeepsToTheWindowsWidth) {
  const std::string deep = folder + "/" + std::string(150, 'f');
  std::filesystem::create_directories(deep + "/dravo.cfg");  // a folder in the file's place
  cfg_set_path((deep + "/dravo").c_str());
  open();
  const std::string said = ui_label_text(s->status);
  EXPECT_EQ(said.rfind("Settings are not kept: cannot write " + deep + "/dravo.cfg (", 0), 0u) << said;
  gchar* tip = gtk_widget_get_tooltip_text(gw(s->status));
  EXPECT_EQ(tip ? std::string(tip) : std::string(), said);
  g_free(tip);
  show_on_tab(s, 0);
  EXPECT_EQ(window_width(s), 660);
  EXPECT_LE(right_edge(s, s->status), window_width(s));
}

}  // namespace
