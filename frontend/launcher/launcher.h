// The launcher window: the player picks the game's files and sets the
// engine's options; Run turns the window into an engine argument list and
// saves the settings to dravo.cfg.
#pragma once
#include <cstdint>
#include <string>

#include "core/input/input.h"
#include "core/settings/settings_table.h"
#include "frontend/ui/ui.h"

// Runs the launcher. Gives the engine's argument list and its count; gives
// null with *count 0 when the player cancelled, or null with *count -1 when
// the launcher is unavailable.
char** launch_run(const char* program_path, int* count);
char** launch_run_window(const char* program_path, int* count);

// ---- Settings ------------------------------------------------------------

// Every check box, number box and set of radio buttons of the window stands
// for one row of the settings table (core/settings/settings_table.h), whose
// index is its slot in LauncherState::settings and LaunchValues::settings.

// ---- Rows of the Keys and Joystick tabs -----------------------------------

inline constexpr int kLaunchMaxRows = 16;
inline constexpr int kLaunchKeyCombos = 5;
// Target combo entries: the input's target list, the key names, then the mouse buttons.
inline constexpr int kLaunchMouseLeftEntry = INPUT_TARGET_MOUSE_LEFT;

struct KeySettingRow {
  const char* key;
  const char* label;
  const char* default_key;
};
extern const KeySettingRow launch_key_rows[kLaunchKeyCombos];

struct RebindRow {
  UiControl* left;
  UiControl* right;
  UiControl* remove;
  UiControl* box;
  UiControl* capture_left;
  UiControl* capture_right;
};
struct JoybindRow {
  UiControl* kind;  // 0 Button, 1 Axis +, 2 Axis -
  UiControl* number;
  UiControl* target;
  UiControl* remove;
  UiControl* box;
  UiControl* capture;
  UiControl* capture_target;
};

struct EnableDependency {
  UiControl* dependent;
  UiControl* controls[3];
};
inline constexpr int kLaunchMaxDependencies = 48;

// ---- The argument list ----------------------------------------------------

struct ArgList {
  char** items = nullptr;  // owned words, a null after the last
  int count = 0;
  int capacity = 0;
};
// Formats one word (cut to 511 characters) and appends it; 0 without memory.
int launch_append_arg(ArgList* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
void launch_free_args(ArgList* list);

struct FileKind {
  const char* extension;
  const char* filter_name;
};
enum LaunchFileKind { LF_DATA, LF_MAP, LF_ARCHIVE, LF_SCRIPT };
extern const FileKind launch_file_kinds[4];

// What the argument list is made from: the controls' values, entries trimmed.
struct LaunchValues {
  std::string script, archive, map, data_file, game_folder, save_path, define;
  std::string player, peer;
  int32_t settings[SETTING_MAX] = {};  // by the settings table's rows
  bool node_on = false, port_on = false;
  int node = 0, port = 2300;
};

// The value of a settings key; null for a key not in the settings table.
int32_t* launch_setting(LaunchValues* v, const char* key);

// 1 with the complete list; 0 with the message (the words so far stay).
int launch_build_args(const LaunchValues& v, ArgList* list, std::string* message);
// The "Command line" text for these values (at most 4095 characters).
std::string launch_preview_text(const LaunchValues& v);
// The chooser's pattern for an extension: "*.[qQ][sS][cC]" for "QSC".
std::string launch_filter_pattern(const char* extension);

// ---- The window's state ---------------------------------------------------

struct LauncherState {
  UiControl* window = nullptr;
  UiControl* script = nullptr;
  UiControl* archive = nullptr;
  UiControl* map = nullptr;
  UiControl* data_file = nullptr;
  UiControl* game_folder = nullptr;
  UiControl* save_path = nullptr;
  UiControl* define = nullptr;
  // The control of each row of the settings table: a check box, a number box
  // or radio buttons (null for a row the window does not show).
  UiControl* settings[SETTING_MAX] = {};
  // The Network tab: not stored.
  UiControl* node_on = nullptr;
  UiControl* node = nullptr;
  UiControl* player = nullptr;
  UiControl* peer = nullptr;
  UiControl* port_on = nullptr;
  UiControl* port = nullptr;
  UiControl* run = nullptr;
  UiControl* cancel = nullptr;
  UiControl* reset = nullptr;
  UiControl* preview = nullptr;
  UiControl* status = nullptr;  // says when dravo.cfg cannot be written or read
  UiControl* tabs = nullptr;

  UiControl* key_combos[kLaunchKeyCombos] = {};
  UiControl* key_captures[kLaunchKeyCombos] = {};
  UiControl* wasd_form = nullptr;
  RebindRow rebinds[kLaunchMaxRows] = {};
  int rebind_count = 0;
  UiControl* rebind_box = nullptr;
  UiControl* rebind_count_label = nullptr;
  UiControl* rebind_add = nullptr;
  UiControl* rebind_add_row = nullptr;
  JoybindRow joybinds[kLaunchMaxRows] = {};
  int joybind_count = 0;
  UiControl* joybind_box = nullptr;
  UiControl* joybind_count_label = nullptr;
  UiControl* joybind_add = nullptr;
  UiControl* joybind_add_row = nullptr;

  EnableDependency dependencies[kLaunchMaxDependencies] = {};
  int dependency_count = 0;

  UiControl* reset_dialog = nullptr;

  ArgList result;  // words once Run succeeded
  bool has_result = false;
  std::string game_folder_copy;
};

// Builds the window (not shown), the defaults applied; the toolkit must be started.
LauncherState* launch_create_window();
// Loads dravo.cfg (cfg_read_default) into the controls; the status line says
// when the file cannot be written, so that what Run saves would be lost.
void launch_load_settings(LauncherState* s);
void launch_destroy_window(LauncherState* s);

// The control of a settings key; null for a key not in the settings table.
UiControl* launch_control(const LauncherState* s, const char* key);
// A control's value as the settings file holds it (0 for a null control).
int32_t launch_control_value(const SettingRow& row, UiControl* c);

void launch_refresh_window(LauncherState* s);
LaunchValues launch_read_values(LauncherState* s);
// The entry without leading and trailing blanks and tabs.
std::string launch_read_entry_trimmed(UiControl* entry);
void launch_apply_defaults(LauncherState* s);
void launch_add_dependency(LauncherState* s, UiControl* dependent, UiControl* check);
void launch_add_dependency_pair(LauncherState* s, UiControl* dependent, UiControl* a, UiControl* b);
void launch_store_settings(LauncherState* s);
void launch_pick_file(LauncherState* s, UiControl* target, LaunchFileKind kind);
// Splits a file's path as Browse does: *name takes the part after the last
// "/"; an empty *game_folder takes the part before it ("/" for a file at the
// root), one that is set is kept, and a relative folder part goes below it.
// A path without "/" is the name alone.
void launch_split_path(const std::string& path, std::string* game_folder, std::string* name);

// Keys and joystick rows.
// The target-combo entry of a name ignoring ASCII case, or -1 for none.
int launch_find_key_index(const char* name);
void launch_add_rebind_row(LauncherState* s, int left, int right);
void launch_add_joybind_row(LauncherState* s, int kind, int number, int target);
void launch_add_default_rebinds(LauncherState* s);
void launch_add_default_joybinds(LauncherState* s);
void launch_remove_rebind_row(LauncherState* s, int index);
void launch_remove_joybind_row(LauncherState* s, int index);
void launch_remove_all_rows(LauncherState* s);
void launch_load_key_rows(LauncherState* s);

// Joystick capture.
struct LaunchCapture {
  int mode = 0;  // 0 none, 2 joystick
  UiControl* dialog = nullptr;
  UiControl* first_label = nullptr;
  UiControl* target_kind = nullptr;
  UiControl* target_number = nullptr;
  LauncherState* state = nullptr;
  bool baseline_taken = false;
  int ticks = 0;
  bool timer_running = false;
  int32_t baseline_axes[32] = {};
  uint32_t baseline_buttons = 0;
  int baseline_axis_count = 0;
};
extern LaunchCapture launch_capture;
void launch_open_joy_capture(LauncherState* s, int row);
// One poll of the capture: answers whether the timer goes on.
int launch_joy_capture_tick(void* unused);
// One poll's decision over a read: 1 with *kind and *number when an input was
// found; the first read with axes becomes the baseline.
int launch_capture_step(LaunchCapture* c, const int32_t* axes, int axis_count, uint32_t buttons,
                        int* kind, int* number);
void launch_end_capture();
