// The in-game panel: the save of changed settings, its scale and banner, and
// real controls driven by SDL events through the platform's event pump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/options.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "core/settings/config.h"
#include "core/settings/settings_table.h"
// Whether the frames went through the platform's own shared-memory images.
#include "core/platform/plat_x11.h"
#include "core/platform/tests/x_window_pixels.h"
#include "frontend/panel/panel.h"
#include "frontend/ui/tests/xvfb_display.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Saving ----------------------------------------------------------------

class PanelSave : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velmor_panel_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    folder_ = templ;
    cfg_set_path((folder_ + "/dravo").c_str());
    saved_music_ = opt.music_vol;
    saved_max_fps_ = opt.max_fps;
    saved_key_panel_ = opt.key_panel;
    saved_rebind_ = opt.rebind_enable;
    saved_joybind_ = opt.joybind_enable;
    input_alias_clear();
    input_joybind_clear();
    panel_forget_snapshot();
  }
  void TearDown() override {
    opt.music_vol = saved_music_;
    opt.max_fps = saved_max_fps_;
    opt.key_panel = saved_key_panel_;
    opt.rebind_enable = saved_rebind_;
    opt.joybind_enable = saved_joybind_;
    input_alias_clear();
    input_joybind_clear();
    panel_forget_snapshot();
    std::filesystem::remove_all(folder_);
  }
  std::string file() const { return folder_ + "/dravo.cfg"; }
  void write_file(const std::string& text) {
    std::ofstream out(file(), std::ios::binary);
    out << text;
  }
  std::string folder_;
  int32_t saved_music_, saved_max_fps_, saved_key_panel_, saved_rebind_, saved_joybind_;
};

TEST_F(PanelSave, ChangedSettingsAreWrittenAndForeignLinesKept) {
  const std::string original = "game_note = keep me\nmusic_vol = 100\n";
  struct Case {
    const char* name;
    void (*change)();
    const char* expected;  // the file after the save; null: untouched
  };
  const Case cases[] = {
      {"nothing changed", [] {}, nullptr},
      {"music volume alone", [] { opt.music_vol = 55; }, "game_note = keep me\nmusic_vol = 55\n"},
      {"a frame cap also turns the cap on", [] { opt.max_fps = 90; },
       "game_note = keep me\nmusic_vol = 100\nmax_fps = 90\nmax_fps_on = 1\n"},
      {"no panel key", [] { opt.key_panel = 0; }, "game_note = keep me\nmusic_vol = 100\nkey_panel = None\n"},
      {"aliases by name", [] {
         opt.rebind_enable = 1;
         input_alias_add(static_cast<uint32_t>(input_key_code("SPACE")), INPUT_MOUSE_RIGHT);
       },
       "game_note = keep me\nmusic_vol = 100\nrebind_none = 0\nrebind_enable = 1\nrebind_on = 1\n"
       "rebind = SPACE MOUSE_RIGHT\n"},
      {"bindings by name", [] {
         opt.joybind_enable = 1;
         input_joybind_add(JOY_SRC_AXIS_NEG, 3, JOY_TGT_MOUSE, 0);
         input_joybind_add(JOY_SRC_BUTTON, 1, JOY_TGT_KEY, static_cast<uint32_t>(input_key_code("ESC")));
       },
       "game_note = keep me\nmusic_vol = 100\njoybind_enable = 1\njoybind_on = 1\njoybind = AXIS3- MOUSE_LEFT\n"
       "joybind = BTN1 ESC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    opt.music_vol = 100;
    opt.max_fps = 0;
    opt.key_panel = 87;
    opt.rebind_enable = 0;
    opt.joybind_enable = 0;
    write_file(original);
    const auto written = std::filesystem::last_write_time(file());
    panel_take_snapshot();
    c.change();
    panel_save_settings();
    if (!c.expected) {
      EXPECT_EQ(read_text(file()), original);
      EXPECT_EQ(std::filesystem::last_write_time(file()), written) << "not written again";
    } else {
      EXPECT_EQ(read_text(file()), c.expected);
    }
  }
}

TEST_F(PanelSave, NoSnapshotWritesNothingAndAnUnnamedKeyIsSkipped) {
  opt.music_vol = 70;
  panel_save_settings();
  EXPECT_FALSE(std::filesystem::exists(file()));
  panel_take_snapshot();
  opt.key_panel = 0x7f;  // a code without a name
  panel_save_settings();
  EXPECT_FALSE(std::filesystem::exists(file())) << "nothing else changed, so nothing is written";
}

// The bindings replace the lines the engine read them from; a line it could
// not read stays as it was.
TEST_F(PanelSave, JoystickSectionIsRewrittenAtOnce) {
  write_file("joybind = BTN9 ESC\njoybind = btn3 ctrl\nres_w = 800\njoybind = AXIS40+ SPACE\n");
  opt.joybind_enable = 1;
  input_joybind_add(JOY_SRC_AXIS_POS, 2, JOY_TGT_KEY, static_cast<uint32_t>(input_key_code("SPACE")));
  EXPECT_EQ(panel_save_joybinds(), 1);
  EXPECT_EQ(read_text(file()), "joybind = btn3 ctrl\nres_w = 800\njoybind = AXIS40+ SPACE\njoybind_enable = 1\n"
                               "joybind_on = 1\njoybind = AXIS2+ SPACE\n");
}

// The lines of a settings file, each with its line feed.
std::vector<std::string> lines_with_feeds(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A long settings file with comments and blank lines: the save at shutdown
// keeps every line it did not change, in its order, and adds what changed.
TEST_F(PanelSave, ALongFileKeepsEveryLineItDidNotChange) {
  std::string original = "# my settings\n\n";
  for (int i = 1; i <= 128; ++i) original += "custom" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  original += "\n# the volumes\nmusic_vol = 50\nsound_vol = 60\n";
  for (int i = 129; i <= 198; ++i) original += "custom" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  write_file(original);
  const int32_t saved_w = opt.res_w, saved_h = opt.res_h;
  opt.music_vol = 50;
  panel_take_snapshot();
  opt.res_w = 900;
  opt.res_h = 700;
  opt.music_vol = 70;
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel_save_settings(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  opt.res_w = saved_w;
  opt.res_h = saved_h;

  std::vector<std::string> kept = lines_with_feeds(original);
  kept.erase(std::find(kept.begin(), kept.end(), "music_vol = 50\n"));
  std::vector<std::string> written = lines_with_feeds(read_text(file()));
  ASSERT_EQ(written.size(), kept.size() + 3);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.begin())) << read_text(file());
  std::vector<std::string> added(written.begin() + static_cast<long>(kept.size()), written.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"music_vol = 70\n", "res_h = 700\n", "res_w = 900\n"}));
}

// A change the engine would not read back (more than 128 entries of keys it
// reads stand before it) is written, and the console says which setting lies
// past what the engine reads.
TEST_F(PanelSave, AChangeTheEngineWouldNotReadIsSaid) {
  std::string original;
  for (int i = 0; i < 130; ++i) original += "rebind_drop = HOME SPACE\n";
  write_file(original);
  panel_take_snapshot();
  opt.music_vol = 70;
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel_save_settings(), 1);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.substr(console.find('d')), "dravo: settings saved, but " + file() +
                         " holds more than 128 settings, and music_vol set here lies past the 128 that dravo reads\n");
  EXPECT_EQ(read_text(file()), original + "music_vol = 70\n");
}

// A write-protected settings file is left as it is by the save at the game's
// end (a window resized by hand) and by the joystick button, which say so.
TEST_F(PanelSave, AWriteProtectedFileIsLeftAsItIs) {
  write_file("music_vol = 100\n");
  ASSERT_EQ(chmod(file().c_str(), 0444), 0);
  panel_take_snapshot();
  const int32_t saved_w = opt.res_w;
  opt.res_w = saved_w + 16;
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel_save_settings(), 0);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.substr(console.find('d')),
            "dravo: settings not saved: cannot write " + file() + " (Permission denied)\n");
  opt.res_w = saved_w;
  input_joybind_add(JOY_SRC_BUTTON, 1, JOY_TGT_KEY, static_cast<uint32_t>(input_key_code("ESC")));
  EXPECT_EQ(panel_save_joybinds(), 0);
  EXPECT_EQ(std::string(cfg_write_error()), "cannot write " + file() + " (Permission denied)");
  EXPECT_EQ(read_text(file()), "music_vol = 100\n");
  struct stat st {};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A settings file that cannot be replaced (a folder stands in its place) is
// not a save that worked: both saves say so, the one at shutdown on the console.
TEST_F(PanelSave, AFileThatCannotBeWrittenIsSaid) {
  std::filesystem::create_directory(file());
  panel_take_snapshot();
  opt.music_vol = 70;
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel_save_settings(), 0);
  const std::string console = testing::internal::GetCapturedStderr();
  const std::string said = "dravo: settings not saved: cannot write " + file() + " (";
  EXPECT_NE(console.find(said), std::string::npos) << console;
  EXPECT_EQ(panel_save_joybinds(), 0);
  EXPECT_EQ(std::string(cfg_write_error()).rfind("cannot write " + file() + " (", 0), 0u) << cfg_write_error();
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// The save writes what changed in its documented order: the integer
// settings, the keys, then the renderer's and the window's state.
TEST_F(PanelSave, ChangesAreWrittenInTheirOrder) {
  const OptionValues kept_opt = opt;
  const char* const order[] = {
      "fullscreen_exclusive", "fullscreen_window", "max_fps", "max_fps_on", "res_w", "res_h", "sound_vol",
      "music_vol", "fov_override", "fov_degrees", "widescreen", "stretch_hud", "ssao", "ssao_radius",
      "ssao_strength", "mipmaps", "smooth_fog", "mouse_look", "mouse_sens_x", "mouse_sens_y", "modern_input",
      "modern_events", "cursor_lock", "deterministic", "sim_hz", "interp", "fixed_cycle", "fix_vz", "vz_scale",
      "fix_wall", "oggcd", "patches", "internal_qsc", "joy_look", "joy_axis_x", "joy_axis_y", "joy_sens_x",
      "joy_sens_y", "joy_deadzone", "joy_invert", "joy_strafe", "joy_strafe_axis_x", "joy_strafe_axis_y",
      "key_panel", "show_fps"};
  opt = OptionValues{};
  plat_set_fps_shown(-1);
  panel_take_snapshot();
  for (int32_t* flag : {&opt.fullscreen_exclusive, &opt.fullscreen_window, &opt.fov_override, &opt.widescreen,
                        &opt.stretch_hud, &opt.ssao, &opt.mipmaps, &opt.smooth_fog, &opt.mouse_look,
                        &opt.modern_input, &opt.modern_events, &opt.cursor_lock, &opt.deterministic, &opt.interp,
                        &opt.fixed_cycle, &opt.fix_vz, &opt.fix_wall, &opt.oggcd, &opt.patches, &opt.internal_qsc,
                        &opt.joy_look, &opt.joy_invert, &opt.joy_strafe})
    *flag = *flag ? 0 : 1;
  for (int32_t* number : {&opt.max_fps, &opt.res_w, &opt.res_h, &opt.sound_vol, &opt.music_vol, &opt.fov_degrees,
                          &opt.ssao_radius, &opt.ssao_strength, &opt.mouse_sens_x, &opt.mouse_sens_y, &opt.sim_hz,
                          &opt.vz_scale, &opt.joy_axis_x, &opt.joy_axis_y, &opt.joy_sens_x, &opt.joy_sens_y,
                          &opt.joy_deadzone, &opt.joy_strafe_axis_x, &opt.joy_strafe_axis_y})
    *number += 1;
  opt.key_panel = 88;
  plat_set_fps_shown(1);
  EXPECT_EQ(panel_save_settings(), 1);
  plat_set_fps_shown(-1);
  opt = kept_opt;
  std::vector<std::string> keys;
  std::istringstream in(read_text(file()));
  for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find(" = ")));
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(order), std::end(order)));
}

// Every setting of the settings table goes from the settings file through
// the option words to the engine, shows in the panel, and a change of it in
// the engine is what the panel's save writes back.
TEST_F(PanelSave, EverySettingGoesFromTheFileThroughTheEngineAndThePanelBackToTheFile) {
  const OptionValues kept_opt = opt;
  const int32_t kept_flags[] = {eng_display_flags, eng_sound_request, eng_music_request, eng_error_limit,
                                snd_timer_on, input_device_flags};
  // The documented keys are all in the table.
  for (const char* key :
       {"windowed", "console", "fullscreen_exclusive", "fullscreen_window", "no_vsync", "max_fps_on", "max_fps",
        "res_w", "res_h", "no_sound", "no_music", "no_cd", "no_timed", "no_joy", "no_mouse", "sound_vol",
        "music_vol", "use_err", "err_limit", "demo", "opengl", "fov_override", "fov_degrees", "widescreen",
        "stretch_hud", "ssao", "ssao_radius", "ssao_strength", "mipmaps", "show_fps", "smooth_fog", "mouse_look",
        "mouse_sens_x", "mouse_sens_y", "modern_input", "cursor_lock", "modern_events", "deterministic", "sim_hz",
        "interp", "fixed_cycle", "fix_vz", "vz_scale", "fix_wall", "oggcd", "patches", "internal_qsc", "compat368",
        "compat356", "v308", "rebind_on", "joy_look", "joy_invert", "joy_axis_x", "joy_axis_y", "joy_sens_x",
        "joy_sens_y", "joy_deadzone", "joy_strafe", "joy_strafe_axis_x", "joy_strafe_axis_y", "joybind_on"})
    EXPECT_NE(setting_find(key), nullptr) << key;
  // The two switches of rows reach the engine by a key of their own, which
  // the launcher writes beside them; the panel shows the window's and the
  // renderer's state for three settings, not the option's.
  const std::map<std::string, std::string> engine_key = {{"rebind_on", "rebind_enable"},
                                                         {"joybind_on", "joybind_enable"}};
  const std::vector<std::string> live = {"opengl", "show_fps", "windowed"};
  int read = 0, shown = 0, saved = 0;
  for (const SettingRow& row : setting_rows()) {
    SCOPED_TRACE(row.key);
    eng_option_defaults();
    bool kept = false;
    const int32_t before = setting_engine_value(row, &kept);
    // A value that differs from the engine's and the launcher's defaults.
    int32_t value = 0;
    if (row.kind == SettingKind::Switch) {
      // A switch with a word for on alone can only be turned on.
      value = (row.on && !row.off) || !(kept ? before : row.def) ? 1 : 0;
    } else if (row.kind == SettingKind::Choice) {
      value = (row.def + 1) % static_cast<int32_t>(row.choices.size());
    } else {
      for (int32_t v : {row.lo + 1, (row.lo + row.hi) / 2, row.hi - 1})
        if (v != before && v != row.def) {
          value = v;
          break;
        }
    }
    const std::string line = std::string(row.key) + " = " + std::to_string(value) + "\n";
    std::string text = "# kept\n" + line;
    if (const SettingRow* with = setting_switch_of(row)) text += std::string(with->key) + " = 1\n";
    if (engine_key.count(row.key)) text += engine_key.at(row.key) + " = " + std::to_string(value) + "\n";
    write_file(text);
    panel_forget_snapshot();
    panel_take_snapshot();  // the engine's defaults

    EXPECT_EQ(cfg_read_default(), 1);
    testing::internal::CaptureStdout();
    cfg_apply(nullptr);
    testing::internal::GetCapturedStdout();
    if (kept) {
      EXPECT_EQ(setting_engine_value(row), value) << "the engine";
      ++read;
    }
    const bool in_panel = row.tab != SettingTab::Game && row.tab != SettingTab::Demo &&
                          row.applies != SettingApplies::Launcher;
    const bool is_live = std::find(live.begin(), live.end(), row.key) != live.end();
    if (!in_panel || is_live) continue;
    EXPECT_EQ(panel_setting_value(row.key), value) << "the panel";
    ++shown;
    if (row.applies == SettingApplies::AtStartup) continue;  // shown, not changed
    write_file("# kept\n");
    EXPECT_EQ(panel_save_settings(), 1);
    const std::string written = read_text(file());
    EXPECT_EQ(written.rfind("# kept\n", 0), 0u) << written;
    EXPECT_NE(written.find("\n" + line), std::string::npos) << written;
    ++saved;
  }
  // What the stages covered: at least the documented keys the engine keeps
  // (all but console, demo, use_err and max_fps_on), those the panel shows
  // (its 42 integer settings, those read at start-up, the two switches of
  // rows) and those it saves (the 42 and the two switches).
  EXPECT_GE(read, 58);
  EXPECT_GE(shown, 54);
  EXPECT_GE(saved, 44);
  opt = kept_opt;
  eng_display_flags = kept_flags[0];
  eng_sound_request = kept_flags[1];
  eng_music_request = kept_flags[2];
  eng_error_limit = kept_flags[3];
  snd_timer_on = kept_flags[4];
  input_device_flags = kept_flags[5];
  cfg_clear();
}

// ---- Scale and banner --------------------------------------------------------

TEST(PanelLook, ScaleFollowsTheWindowHeight) {
  struct Case {
    int height;
    float scale;
  } cases[] = {{2160, 2.0f}, {720, 1.0f}, {1080, 1.0f}, {1620, 1.5f}, {8640, 4.0f}, {0, 1.0f}, {-5, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(panel_scale_for_height(c.height), c.scale) << c.height;
}

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

TEST(PanelLook, BannerShowsElevenSecondsFadingInTheLast) {
  uint64_t (*saved)() = panel_clock_ms;
  panel_clock_ms = fake_clock;
  fake_now = 5000;
  panel_forget_banner();
  EXPECT_EQ(panel_banner_alpha(5000), 0.0f) << "not started";
  panel_start_banner();
  fake_now = 90000;
  panel_start_banner();  // once per run: a later focus starts nothing
  struct Case {
    uint64_t at;
    float alpha;
  } cases[] = {{4999, 0.0f}, {5000, 1.0f}, {14999, 1.0f}, {15000, 1.0f}, {15500, 0.5f}, {15900, 0.1f}, {16000, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(panel_banner_alpha(c.at), c.alpha, 1e-4) << c.at;
  panel_clock_ms = saved;
  panel_forget_banner();
}

// ---- Real controls -----------------------------------------------------------

struct Rect {
  float x0, y0, x1, y1;
};
std::map<std::string, Rect> controls;
void note_control(const char* label, float x0, float y0, float x1, float y1) { controls[label] = {x0, y0, x1, y1}; }

class PanelWindow : public testing::Test {
 protected:
  void SetUp() override {
    saved_music_ = opt.music_vol;
    eng_display_flags = 0;
    opt.res_w = 1024;
    opt.res_h = 768;
    opt.key_panel = 87;
    opt.show_fps = 0;
    opt.music_vol = 100;
    panel_forget_snapshot();
    ASSERT_EQ(plat_video_init(), 1);
    plat_set_panel(panel_table());
    ASSERT_EQ(plat_set_resolution(320, 200), 0);
    pump();
    panel_control_hook = note_control;
    controls.clear();
  }
  void TearDown() override {
    panel_control_hook = nullptr;
    panel_shutdown();
    plat_set_panel(PlatPanel{});
    plat_video_shutdown();
    plat_free_plane();
    plat_set_fps_shown(-1);
    opt.music_vol = saved_music_;
    panel_forget_snapshot();
  }
  static SDL_WindowID window_id() { return SDL_GetWindowID(plat_video().window); }
  static void pump() {
    while (plat_pump_events()) {
    }
  }
  static void frame() {
    pump();
    plat_present();
  }
  static void push_key(SDL_Scancode sc, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = window_id();
    e.key.scancode = sc;
    e.key.down = down;
    ASSERT_TRUE(SDL_PushEvent(&e));
  }
  static void push_mouse(float x, float y, int down) {  // down: -1 a move only
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_TRUE(SDL_PushEvent(&e));
    if (down < 0) return;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = window_id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down != 0;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    ASSERT_TRUE(SDL_PushEvent(&e));
  }
  // A click at a point of the control's rectangle (fx, fy from 0 to 1).
  void click(const std::string& label, float fx = 0.5f, float fy = 0.5f) {
    frame();  // a window's first frame lays it out with empty rectangles
    ASSERT_TRUE(controls.count(label)) << label << " was not drawn";
    const Rect r = controls[label];
    const float x = r.x0 + (r.x1 - r.x0) * fx, y = r.y0 + (r.y1 - r.y0) * fy;
    push_mouse(x, y, -1);
    frame();
    push_mouse(x, y, 1);
    frame();
    push_mouse(x, y, 0);
    frame();
    frame();
  }
  int32_t saved_music_ = 100;
};

TEST_F(PanelWindow, PanelKeyOpensAndClosesAndKeysReachOnlyThePanel) {
  ASSERT_EQ(panel_is_open(), 0);
  push_key(SDL_SCANCODE_F11, true);
  frame();
  EXPECT_EQ(panel_is_open(), 1);
  EXPECT_TRUE(controls.count("Devices")) << "the window is drawn";
  push_key(SDL_SCANCODE_F11, false);
  push_key(SDL_SCANCODE_W, true);
  frame();
  input_frame();
  EXPECT_EQ(input_held[17], 0) << "W went to the panel";
  push_key(SDL_SCANCODE_W, false);
  push_key(SDL_SCANCODE_F11, true);
  frame();
  EXPECT_EQ(panel_is_open(), 0);
  push_key(SDL_SCANCODE_F11, false);
  frame();

  // ESC leaves the panel the usual way, and only a second ESC reaches the game.
  push_key(SDL_SCANCODE_F11, true);
  frame();
  push_key(SDL_SCANCODE_F11, false);
  ASSERT_EQ(panel_is_open(), 1);
  push_key(SDL_SCANCODE_ESCAPE, true);
  frame();
  EXPECT_EQ(panel_is_open(), 0);
  input_frame();
  EXPECT_EQ(input_pressed[1], 0) << "the ESC that closed the panel reached the game";
  push_key(SDL_SCANCODE_ESCAPE, false);
  frame();
  push_key(SDL_SCANCODE_ESCAPE, true);
  frame();
  input_frame();
  EXPECT_EQ(input_pressed[1], 1) << "the second ESC is the game's";
  push_key(SDL_SCANCODE_ESCAPE, false);
  frame();
}

// What the panel changes is written as the game ends: the panel says when
// the settings file cannot be written, each time it opens.
TEST_F(PanelWindow, SaysWhenTheSettingsFileCannotBeWritten) {
  char templ[] = "/tmp/velmor_panel_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string folder = templ;
  cfg_set_path((folder + "/dravo").c_str());
  const char* kLine = "Changes here are not kept";
  panel_set_open(1);
  frame();
  EXPECT_FALSE(controls.count(kLine)) << "a folder that takes the file";
  panel_set_open(0);
  std::filesystem::create_directory(folder + "/dravo.cfg");
  controls.clear();
  panel_set_open(1);
  frame();
  EXPECT_TRUE(controls.count(kLine)) << "a folder in the file's place";
  panel_set_open(0);
  std::filesystem::remove_all(folder);
  cfg_set_path("dravo");
}

TEST_F(PanelWindow, ControlsChangeSettingsLive) {
  panel_set_open(1);
  frame();
  click("Enhancements");
  ASSERT_TRUE(controls.count("Show FPS (-FPS)"));
  EXPECT_EQ(plat_fps_shown(), -1);
  click("Show FPS (-FPS)", 0.05f);
  EXPECT_EQ(plat_fps_shown(), 1) << "the counter is shown at once";

  click("Devices");
  // The slider's frame (140 pixels at scale 1) starts the control's rectangle.
  const Rect music = controls["Music volume, percent (-MVOL)"];
  click("Music volume, percent (-MVOL)", 35.0f / (music.x1 - music.x0));
  EXPECT_GT(opt.music_vol, 40);
  EXPECT_LT(opt.music_vol, 160) << "about a quarter of 0..400, where the slider was clicked";

  click("Close");
  EXPECT_EQ(panel_is_open(), 0);
}

// The wheel over a slider or a choice scrolls the window, never the value.
TEST_F(PanelWindow, TheWheelLeavesSlidersAndChoicesAlone) {
  panel_set_open(1);
  frame();
  auto wheel_over = [&](const std::string& label) {
    frame();
    ASSERT_TRUE(controls.count(label)) << label << " was not drawn";
    const Rect r = controls[label];
    const float x = r.x0 + (r.x1 - r.x0) * 0.2f, y = (r.y0 + r.y1) / 2;
    push_mouse(x, y, -1);
    frame();
    for (int k = 0; k < 3; ++k) {
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_EVENT_MOUSE_WHEEL;
      e.wheel.windowID = window_id();
      e.wheel.y = k == 1 ? 1.0f : -1.0f;
      e.wheel.mouse_x = x;
      e.wheel.mouse_y = y;
      ASSERT_TRUE(SDL_PushEvent(&e));
      frame();
    }
    frame();
  };
  click("Devices");
  wheel_over("Music volume, percent (-MVOL)");
  EXPECT_EQ(opt.music_vol, 100);
  click("Keys");
  wheel_over("Open the in-game panel");
  EXPECT_EQ(opt.key_panel, 87);
}

// A window made larger by hand, not through the panel, is the new window
// size: it is written at the end like a change made in the panel.
TEST_F(PanelWindow, PlainWindowResizeIsSavedAsTheWindowSize) {
  char templ[] = "/tmp/velmor_panel_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string folder = templ;
  cfg_set_path((folder + "/dravo").c_str());
  { std::ofstream(folder + "/dravo.cfg") << "game_note = keep me\n"; }
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_WINDOW_RESIZED;
  e.window.windowID = window_id();
  e.window.data1 = 900;
  e.window.data2 = 700;
  ASSERT_TRUE(SDL_PushEvent(&e));
  frame();
  EXPECT_EQ(opt.res_w, 900);
  EXPECT_EQ(opt.res_h, 700);
  panel_save_settings();
  EXPECT_EQ(read_text(folder + "/dravo.cfg"), "game_note = keep me\nres_w = 900\nres_h = 700\n");
  cfg_set_path(nullptr);
  cfg_clear();
  std::filesystem::remove_all(folder);
  opt.res_w = 1024;
  opt.res_h = 768;
}

TEST_F(PanelWindow, KeysTabNoneAndRowsAddAndRemove) {
  opt.rebind_enable = 1;
  input_alias_clear();
  panel_set_open(1);
  frame();
  click("Keys");
  click("+");
  ASSERT_EQ(input_alias_count(), 1);
  const uint32_t backspace = static_cast<uint32_t>(input_key_code("BKSP"));
  EXPECT_EQ(input_alias_at(0)->target, backspace);
  EXPECT_EQ(input_alias_at(0)->source, backspace);
  click("-");
  EXPECT_EQ(input_alias_count(), 0);
  opt.rebind_enable = 0;
}

// Each tab draws the settings the table puts on it that are not the
// launcher's own, by their panel labels, in the table's order; together the
// tabs draw every such setting.
std::vector<std::string> drawn;
TEST_F(PanelWindow, EachTabDrawsTheSettingsOfItsTab) {
  const std::pair<const char*, SettingTab> tabs[] = {{"Devices", SettingTab::Devices},
                                                     {"Display", SettingTab::Display},
                                                     {"Enhancements", SettingTab::Enhancements},
                                                     {"Keys", SettingTab::Keys},
                                                     {"Joystick", SettingTab::Joystick}};
  auto label_of = [](const SettingRow& row) { return std::string(row.panel_label ? row.panel_label : row.label); };
  std::vector<const SettingRow*> in_panel;
  std::set<std::string> setting_labels;
  for (const SettingRow& row : setting_rows())
    if (row.applies != SettingApplies::Launcher) {
      in_panel.push_back(&row);
      setting_labels.insert(label_of(row));
    }
  panel_control_hook = [](const char* label, float x0, float y0, float x1, float y1) {
    note_control(label, x0, y0, x1, y1);
    drawn.emplace_back(label);
  };
  panel_set_open(1);
  frame();
  size_t placed = 0;
  for (const auto& [name, tab] : tabs) {
    SCOPED_TRACE(name);
    click(name);
    drawn.clear();
    frame();
    std::vector<std::string> shown, expected;
    for (const std::string& label : drawn)
      if (setting_labels.count(label)) shown.push_back(label);
    for (const SettingRow* row : in_panel)
      if (row->tab == tab) expected.push_back(label_of(*row));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(shown, expected);
    placed += expected.size();
  }
  EXPECT_EQ(placed, in_panel.size()) << "a setting of the panel on a tab the panel does not have";
  panel_control_hook = note_control;
}

// ---- The panel over a letterboxed software window ---------------------------

// The window's pixels after the last presentation, XRGB, rows from the top.
std::vector<uint32_t> presented_pixels(int* w, int* h) {
  std::vector<uint32_t> out;
  SDL_Renderer* r = plat_video().renderer;
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode;
  SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
  SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);  // the whole window
  SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
  SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
  if (!s) return out;
  SDL_Surface* x = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
  SDL_DestroySurface(s);
  if (!x) return out;
  *w = x->w;
  *h = x->h;
  out.resize(static_cast<size_t>(x->w) * x->h);
  for (int y = 0; y < x->h; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * x->w], static_cast<uint8_t*>(x->pixels) + y * x->pitch,
                static_cast<size_t>(x->w) * 4);
  SDL_DestroySurface(x);
  return out;
}

uint64_t banner_time() { return 6000; }  // a second into a banner started at 5 s

// SDL video, the panel's hooks and a window of w x h for a 320 x 200 plane.
bool open_window(int w, int h) {
  eng_display_flags = 0;
  opt.res_w = w;
  opt.res_h = h;
  if (!plat_video_init()) return false;
  plat_set_panel(panel_table());
  return plat_set_resolution(320, 200) == 0;
}
void close_window() {
  panel_control_hook = nullptr;
  panel_shutdown();
  plat_set_panel(PlatPanel{});
  plat_video_shutdown();
  plat_free_plane();
}

// A 1024 x 768 window on Xvfb, wholly on the screen to be read back, its
// frames presented through the platform's shared-memory images with vsync
// off. Empty when it is open; else why the test is skipped, with nothing left
// open. close_x_window puts back what it changed.
int32_t vsync_before_x_window = 0;
std::string video_driver_before_x_window;
void put_back_video_driver() {
  if (video_driver_before_x_window.empty()) unsetenv("SDL_VIDEO_DRIVER");
  else setenv("SDL_VIDEO_DRIVER", video_driver_before_x_window.c_str(), 1);
}
std::string open_x_window() {
  if (!xvfb_test::start_xvfb()) return "no Xvfb";
  const char* driver = std::getenv("SDL_VIDEO_DRIVER");
  video_driver_before_x_window = driver ? driver : "";
  setenv("SDL_VIDEO_DRIVER", "x11", 1);
  vsync_before_x_window = opt.vsync;
  opt.vsync = 0;
  opt.key_panel = 87;
  opt.show_fps = 0;
  const bool opened = open_window(1024, 768) && plat_video().window;
  EXPECT_TRUE(opened);
  if (opened) {
    SDL_SetWindowPosition(plat_video().window, 0, 0);
    SDL_SyncWindow(plat_video().window);
    if (plat_shm_active()) return "";
  }
  close_window();
  opt.vsync = vsync_before_x_window;
  put_back_video_driver();
  return opened ? "no shared-memory images here" : "no window";
}
void close_x_window() {
  close_window();
  opt.vsync = vsync_before_x_window;
  put_back_video_driver();
  panel_forget_banner();
  opt.res_w = 1024;
  opt.res_h = 768;
  panel_forget_snapshot();
}

// The title bar, the tab row and the banner lie in the black bars of a 320 x
// 200 plane shown in a window of another shape; they are drawn at window
// pixels and must be there after the present, in bars above and below the
// picture as in bars beside it.
TEST(PanelLetterbox, PanelAndBannerShowOverTheBars) {
  struct Shape {
    int w, h;
  } shapes[] = {{1024, 768}, {1000, 500}};
  uint64_t (*saved_clock)() = panel_clock_ms;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
    opt.key_panel = 87;
    opt.show_fps = 0;
    ASSERT_TRUE(open_window(shape.w, shape.h));
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(plat_video().window, &ww, &wh);
    // Where the picture lies: 640 x 400 scaled to fit, centred.
    const double scale = std::min(ww / 640.0, wh / 400.0);
    const int pic_w = static_cast<int>(640 * scale), pic_h = static_cast<int>(400 * scale);
    const int pic_x = (ww - pic_w) / 2, pic_y = (wh - pic_h) / 2;
    auto in_bar = [&](float x, float y) { return x < pic_x || y < pic_y || x >= pic_x + pic_w || y >= pic_y + pic_h; };
    std::memset(plat_video().pixels, 0, static_cast<size_t>(plat_video().pitch) * 200);

    // The banner alone, the panel closed.
    panel_clock_ms = fake_clock;
    fake_now = 5000;
    panel_forget_banner();
    panel_start_banner();
    panel_clock_ms = banner_time;
    plat_present();
    int w = 0, h = 0;
    std::vector<uint32_t> out = presented_pixels(&w, &h);
    ASSERT_EQ(static_cast<int>(out.size()), ww * wh);
    int bright_in_bars = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = out[static_cast<size_t>(y) * w + x];
        if (in_bar(static_cast<float>(x), static_cast<float>(y)) && ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 &&
            (c & 0xFF) > 200)
          ++bright_in_bars;
      }
    EXPECT_GT(bright_in_bars, 20) << "the banner's text in a bar";

    // The panel: its tab row lies in a bar and is painted there.
    controls.clear();
    panel_control_hook = note_control;
    panel_set_open(1);
    plat_present();
    plat_present();
    ASSERT_TRUE(controls.count("Devices"));
    const Rect tab = controls["Devices"];
    ASSERT_TRUE(in_bar(tab.x0, tab.y0) && in_bar(tab.x1 - 1, tab.y1 - 1)) << "the check needs the tab in a bar";
    out = presented_pixels(&w, &h);
    int painted = 0, total = 0;
    for (int y = static_cast<int>(tab.y0); y < static_cast<int>(tab.y1); ++y)
      for (int x = static_cast<int>(tab.x0); x < static_cast<int>(tab.x1); ++x, ++total)
        if ((out[static_cast<size_t>(y) * w + x] & 0xFFFFFF) != 0) ++painted;
    EXPECT_GT(painted, total / 2) << "the tab is drawn, not covered by the bar";
    // And the title bar above it, at the window's corner.
    int title = 0;
    for (int x = 20; x < 60; ++x)
      if ((out[static_cast<size_t>(24) * w + x] & 0xFFFFFF) != 0) ++title;
    EXPECT_GT(title, 30) << "the title bar";

    panel_clock_ms = saved_clock;
    close_window();
  }
  opt.res_w = 1024;
  opt.res_h = 768;
  panel_forget_snapshot();
}

// On an X server the software frames go through the platform's own
// shared-memory images, the panel drawn into them by its own renderer: what
// the server shows holds the panel's tab row in the bar and the picture,
// converted through the palette, where the panel leaves it.
TEST(PanelLetterbox, PanelReachesAnXWindowThroughSharedImages) {
  const std::string skip = open_x_window();
  if (!skip.empty()) GTEST_SKIP() << skip;
  uint8_t palette6[768];
  for (int i = 0; i < 768; ++i) palette6[i] = static_cast<uint8_t>((i * 13 + 5) & 63);
  plat_palette_apply(palette6);
  uint8_t* plane = plat_video().pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) plane[y * 320 + x] = static_cast<uint8_t>(x + 3 * y);
  controls.clear();
  panel_control_hook = note_control;
  panel_set_open(1);
  for (int i = 0; i < 3; ++i) plat_present();  // both images, after the first frame's layout
  ASSERT_TRUE(controls.count("Devices"));
  int w = 0, h = 0;
  std::vector<uint32_t> out = xvfb_test::read_window(plat_video().window, &w, &h);
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  // 640 x 400 scaled to 1024 x 640 between bars of 64 rows.
  const Rect tab = controls["Devices"];
  ASSERT_LE(tab.y1, 64) << "the check needs the tab in the bar";
  int painted = 0, total = 0;
  for (int y = static_cast<int>(tab.y0); y < static_cast<int>(tab.y1); ++y)
    for (int x = static_cast<int>(tab.x0); x < static_cast<int>(tab.x1); ++x, ++total)
      if (out[static_cast<size_t>(y) * w + x] != 0) ++painted;
  EXPECT_GT(painted, total / 2) << "the tab reaches the window";
  // The picture's bottom right, clear of the panel: each pixel the plane pixel under its centre.
  auto eight = [](uint8_t six) { return static_cast<uint32_t>(six << 2 | six >> 4); };
  int wrong = 0;
  for (int y = 600; y < 704; ++y)
    for (int x = 900; x < 1024; ++x) {
      const int sx = static_cast<int>((x + 0.5) * 320 / 1024), sy = static_cast<int>((y - 64 + 0.5) * 200 / 640);
      const uint8_t* c = &palette6[3 * plane[sy * 320 + sx]];
      if (out[static_cast<size_t>(y) * w + x] != (eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]))) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  close_x_window();
}

// The panel says whether it draws over the frame, and the images' own
// thread sends only the frames it does not: on an X server the banner shows
// in the bar while it lasts, and once it has faded the frames are sent off
// the main thread with the bar black again.
TEST(PanelLetterbox, TheBannerReachesAnXWindowWhileItLasts) {
  const std::string skip = open_x_window();
  if (!skip.empty()) GTEST_SKIP() << skip;
  uint64_t (*saved_clock)() = panel_clock_ms;
  std::memset(plat_video().pixels, 0, static_cast<size_t>(plat_video().pitch) * 200);
  panel_clock_ms = fake_clock;
  fake_now = 5000;
  panel_forget_banner();
  panel_start_banner();
  // 640 x 400 scaled to 1024 x 640 between bars of 64 rows: bright pixels in the bars.
  auto bright_in_bars = [] {
    int w = 0, h = 0;
    std::vector<uint32_t> out = xvfb_test::read_window(plat_video().window, &w, &h);
    int bright = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w && (y < 64 || y >= 704); ++x) {
        const uint32_t c = out[static_cast<size_t>(y) * w + x];
        if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++bright;
      }
    return bright;
  };
  struct Case {
    uint64_t now;
    bool banner;
  } cases[] = {{6000, true}, {90000, false}, {6000, true}};
  for (const Case& c : cases) {
    fake_now = c.now;
    const uint64_t sent_before = plat_present_thread_ns();
    plat_present();
    plat_present();
    ASSERT_EQ(plat_shm_finish(), 1);
    const bool sent_off_main = plat_present_thread_ns() > sent_before;
    if (c.banner) {
      EXPECT_GT(bright_in_bars(), 20) << "the banner at " << c.now;
      EXPECT_FALSE(sent_off_main) << "a frame the banner is drawn over is sent by the main thread";
    } else {
      EXPECT_EQ(bright_in_bars(), 0) << "no banner at " << c.now;
      EXPECT_TRUE(sent_off_main) << "a frame with nothing over it goes to the images' thread";
    }
  }
  panel_clock_ms = saved_clock;
  close_x_window();
}

// The banner keeps clear of the picture's bottom, where games keep their
// status bars: a bottom corner stays only where a bar below the picture holds
// the banner; over a picture that fills the window it takes the top corner.
TEST(PanelLetterbox, TheBannerKeepsClearOfThePicturesBottom) {
  struct Case {
    int w, h;
    int corner;
    bool at_bottom;
  } cases[] = {
      {640, 400, 2, false}, {640, 400, 3, false}, {640, 400, 1, false},
      {1024, 768, 2, true}, {1024, 768, 3, true}, {1024, 768, 0, false},
  };
  uint64_t (*saved_clock)() = panel_clock_ms;
  panel_clock_ms = fake_clock;
  fake_now = 5000;
  panel_forget_banner();
  panel_start_banner();
  panel_clock_ms = banner_time;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " corner " + std::to_string(c.corner));
    ASSERT_TRUE(open_window(c.w, c.h));
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(plat_video().window, &ww, &wh);
    ASSERT_EQ(ww, c.w);
    ASSERT_EQ(wh, c.h);
    // The picture, 640 x 400 scaled to fit and centred, reaches down to here.
    const double picture_bottom = (wh + std::min(ww / 640.0, wh / 400.0) * 400) / 2;
    controls.clear();
    panel_control_hook = note_control;
    panel_set_banner_corner(c.corner);
    plat_present();
    ASSERT_TRUE(controls.count("banner"));
    const Rect b = controls["banner"];
    if (c.at_bottom) {
      EXPECT_GE(b.y0, picture_bottom) << "in the bar below the picture";
      EXPECT_LE(b.y1, wh);
    } else {
      EXPECT_LT(b.y1, wh / 4.0) << "in a top corner";
    }
    EXPECT_EQ(b.x0 > ww / 2.0, (c.corner & 1) != 0) << "on its own side";
    close_window();
  }
  panel_clock_ms = saved_clock;
  opt.res_w = 1024;
  opt.res_h = 768;
  panel_forget_snapshot();
}

}  // namespace

namespace {

// The OpenGL back-end on its own window and context (llvmpipe under the
// offscreen driver): the panel starts, draws a frame and shuts down cleanly.
TEST(PanelOpenGL, StartsDrawsAndShutsDown) {
  ASSERT_EQ(plat_video_init(), 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("panel", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) GTEST_SKIP() << "no OpenGL window here: " << SDL_GetError();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_DestroyWindow(window);
    GTEST_SKIP() << "no OpenGL 3.3 context here: " << SDL_GetError();
  }
  ASSERT_EQ(panel_setup(window, nullptr, context), 1);
  panel_set_open(1);
  panel_draw_frame();
  panel_draw_frame();
  EXPECT_EQ(panel_is_open(), 1);
  panel_shutdown();
  EXPECT_EQ(panel_is_open(), 0);
  panel_set_open(1);
  EXPECT_EQ(panel_is_open(), 0) << "opening needs a set-up panel";
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  panel_forget_snapshot();
}

TEST(PanelOpenGL, NoRendererAndNoContextLeaveNoPanel) {
  EXPECT_EQ(panel_setup(nullptr, nullptr, nullptr), 0);
  panel_draw_frame();  // nothing set up: nothing happens
  EXPECT_EQ(panel_handle_event(nullptr), 0);
}

}  // namespace
