// The launcher's key combos, rebind rows, joystick rows and joystick capture.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/input/input.h"
#include "core/platform/plat_events.h"
#include "core/settings/config.h"
#include "frontend/launcher/launcher.h"

// The order matters: keys_tab puts row 0 in a form of its own and the rest in the WASD form, and
// key_combos in the state uses the same index.
const KeySettingRow launch_key_rows[kLaunchKeyCombos] = {
    {"key_panel", "Open the in-game panel", "F11"},
    {"key_forward", "Walk forward", "W"},
    {"key_back", "Walk backward", "S"},
    {"key_left", "Strafe left", "A"},
    {"key_right", "Strafe right", "D"},
};

// One capture serves the whole program, as its dialog and timer share it. Mode 0 is idle and mode
// 2 waits for the joystick.
LaunchCapture launch_capture;

namespace {

// How far an axis must move from its baseline to count. Measuring the move and not the position
// keeps a trigger that rests at one end of its range from being taken at once.
constexpr int kCaptureThreshold = 12000;
// With 30 ms between ticks, 1000 ticks give up after about 30 seconds.
constexpr int kCaptureTickLimit = 1000;
constexpr int kCapturePollMs = 30;

LauncherState* state_of(void* data) { return static_cast<LauncherState*>(data); }

void on_row_changed(UiControl*, void* data) { launch_refresh_window(state_of(data)); }

// The position of a key name in the key-name table, ignoring case.
int key_name_position(const char* name) {
  // Mouse entries start at INPUT_TARGET_MOUSE_LEFT, and the combos this serves list keys alone, so
  // a mouse name counts as not found.
  const int entry = input_target_find(name);
  return entry < INPUT_TARGET_MOUSE_LEFT ? entry : -1;
}

// The entries follow the input target table with no "None" in front, so a target index selects its
// own entry without the +1 that the key combos need.
UiControl* target_combo(LauncherState* s, int selected) {
  UiControl* c = ui_new_combo();
  for (int entry = 0; entry < INPUT_TARGET_ROWS; ++entry) ui_combo_append(c, input_target_name(entry));
  ui_combo_set_selected(c, selected);
  ui_combo_on_selected(c, on_row_changed, s);
  return c;
}

UiControl* disabled_capture_button() {
  UiControl* b = ui_new_button("...");
  ui_control_disable(b);
  return b;
}

// What the rebind and the joystick lists share: the box of the rows, their
// count, and the label and the button of the "+" row.
struct RowList {
  // Points at the count in the LauncherState, so the shared helpers below change the real one.
  int* count;
  UiControl* box;
  UiControl* count_label;
  UiControl* add;
};
RowList rebind_list(LauncherState* s) {
  return {&s->rebind_count, s->rebind_box, s->rebind_count_label, s->rebind_add};
}
RowList joybind_list(LauncherState* s) {
  return {&s->joybind_count, s->joybind_box, s->joybind_count_label, s->joybind_add};
}

// The "+" button is disabled at the limit, so the label and the button must be brought up to date
// after each change of the count.
void update_count(const RowList& list) {
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d rows", *list.count, kLaunchMaxRows);
  ui_label_set_text(list.count_label, text);
  ui_control_set_enabled(list.add, *list.count < kLaunchMaxRows);
}

// The row whose control `part` is c, or -1.
template <typename Row>
int row_holding(const Row* rows, int count, UiControl* Row::*part, const UiControl* c) {
  // Rows are found by their control's address and not by a stored index, so the handlers stay
  // right when drop_row moves rows up.
  for (int k = 0; k < count; ++k)
    if (rows[k].*part == c) return k;
  return -1;
}

// A row's "-": the row goes from whichever list holds it.
void on_remove_row(UiControl* button, void* data) {
  LauncherState* s = state_of(data);
  const int rebind = row_holding(s->rebinds, s->rebind_count, &RebindRow::remove, button);
  const int joybind = row_holding(s->joybinds, s->joybind_count, &JoybindRow::remove, button);
  if (rebind >= 0) launch_remove_rebind_row(s, rebind);
  else if (joybind >= 0) launch_remove_joybind_row(s, joybind);
  else return;
  launch_refresh_window(s);
}

struct RowCell {
  UiControl* control;
  bool stretchy;
};
// A row of these controls, left to right, and a "-" that removes it, shown at
// the end of the list (whose count already holds it); gives the row's box.
UiControl* show_row(LauncherState* s, const RowList& list, std::initializer_list<RowCell> cells,
                    UiControl** remove) {
  *remove = ui_new_button("-");
  ui_button_on_clicked(*remove, on_remove_row, s);
  UiControl* box = ui_new_padded_hbox();
  for (const RowCell& cell : cells) ui_box_append(box, cell.control, cell.stretchy);
  ui_box_append(box, *remove, false);
  ui_box_append(list.box, box, false);
  ui_control_show(box);
  // Reads the count, which the caller must have raised already.
  update_count(list);
  return box;
}

// Takes the row out of the list; the rows after it move up.
template <typename Row>
void drop_row(Row* rows, const RowList& list, int index) {
  // Destroying the box comes first, while the row still holds its pointer; the shift below
  // overwrites it. The freed last slot is then cleared, so no stale pointers remain there.
  ui_control_destroy(rows[index].box);
  int& count = *list.count;
  for (int k = index; k + 1 < count; ++k) rows[k] = rows[k + 1];
  rows[--count] = Row{};
  update_count(list);
}

void on_capture(UiControl* button, void* data) {
  LauncherState* s = state_of(data);
  const int k = row_holding(s->joybinds, s->joybind_count, &JoybindRow::capture, button);
  if (k >= 0) launch_open_joy_capture(s, k);
}

// Skips leading blanks, copies up to 63 characters and moves p past the whole word, so the tail of
// a long word is not read as the next one. At the end of the text the word is empty.
void take_word(const char*& p, char word[64]) {
  while (*p == ' ' || *p == '\t') ++p;
  int n = 0;
  while (*p && *p != ' ' && *p != '\t') {
    if (n < 63) word[n++] = *p;
    ++p;
  }
  word[n] = '\0';
}

// Each setting of the key as its first two words.
template <typename Fn>
void for_each_row_line(const char* key, Fn row) {
  // A line with a single word gives an empty second word, which the callback has to deal with.
  for (int n = 0; n < cfg_count(key); ++n) {
    const char* p = cfg_get_nth(key, n);
    char first[64], second[64];
    take_word(p, first);
    take_word(p, second);
    row(first, second);
  }
}

// Runs when the dialog is closed by its own close box. It forgets the dialog without destroying
// it, unlike launch_end_capture, and mode 0 makes the next tick stop the timer.
int on_capture_closing(UiControl*, void*) {
  LaunchCapture& c = launch_capture;
  if (c.state) ui_control_enable(c.state->window);
  c.mode = 0;
  c.dialog = nullptr;
  c.first_label = nullptr;
  return 1;
}

void on_capture_cancel(UiControl*, void*) { launch_end_capture(); }

}  // namespace

int launch_find_key_index(const char* name) { return input_target_find(name); }

// The caller must check that rebind_count is below kLaunchMaxRows, as the row is taken from the
// array unchecked. The count goes up first because show_row displays it.
void launch_add_rebind_row(LauncherState* s, int left, int right) {
  RebindRow& row = s->rebinds[s->rebind_count++];
  row.left = target_combo(s, left);
  row.capture_left = disabled_capture_button();
  row.right = target_combo(s, right);
  row.capture_right = disabled_capture_button();
  row.box = show_row(s, rebind_list(s),
                     {{row.left, true},
                      {row.capture_left, false},
                      {ui_new_label("reads"), false},
                      {row.right, true},
                      {row.capture_right, false}},
                     &row.remove);
}

// Kind is the position in the combo: 0 button, 1 axis plus, 2 axis minus. launch_capture_step and
// launch_store_settings use the same numbers. The caller checks the row limit.
void launch_add_joybind_row(LauncherState* s, int kind, int number, int target) {
  JoybindRow& row = s->joybinds[s->joybind_count++];
  row.kind = ui_new_combo();
  for (const char* k : {"Button", "Axis +", "Axis -"}) ui_combo_append(row.kind, k);
  ui_combo_set_selected(row.kind, kind);
  ui_combo_on_selected(row.kind, on_row_changed, s);
  // The range 0 to 31 fits the 32-bit button mask and the 32 axes that a capture reads.
  row.number = ui_new_spin(0, 31);
  ui_spin_set_value(row.number, number);
  ui_spin_on_changed(row.number, on_row_changed, s);
  row.capture = ui_new_button("...");
  ui_button_on_clicked(row.capture, on_capture, s);
  row.target = target_combo(s, target);
  row.capture_target = disabled_capture_button();
  row.box = show_row(s, joybind_list(s),
                     {{row.kind, false},
                      {row.number, false},
                      {row.capture, false},
                      {ui_new_label("presses"), false},
                      {row.target, true},
                      {row.capture_target, false}},
                     &row.remove);
}

// Appends to the rows already there, so a reset removes those first.
void launch_add_default_rebinds(LauncherState* s) {
  const char* const rows[5][2] = {
      {"HOME", "SPACE"}, {"END", "C"}, {"SPACE", "E"}, {"E", "F"}, {"CTRL", "MOUSE_LEFT"}};
  for (const auto& r : rows)
    if (s->rebind_count < kLaunchMaxRows)
      launch_add_rebind_row(s, launch_find_key_index(r[0]), launch_find_key_index(r[1]));
}

void launch_add_default_joybinds(LauncherState* s) {
  struct Row {
    int kind, number;
    const char* target;
  };
  for (const Row& r : {Row{1, 5, "CTRL"}, Row{0, 0, "SPACE"}, Row{0, 2, "E"}})
    if (s->joybind_count < kLaunchMaxRows)
      launch_add_joybind_row(s, r.kind, r.number, launch_find_key_index(r.target));
}

void launch_remove_rebind_row(LauncherState* s, int index) {
  if (index < 0 || index >= s->rebind_count) return;
  drop_row(s->rebinds, rebind_list(s), index);
}

void launch_remove_joybind_row(LauncherState* s, int index) {
  if (index < 0 || index >= s->joybind_count) return;
  // A capture aimed at this row ends with it.
  if (launch_capture.mode && launch_capture.target_kind == s->joybinds[index].kind) launch_end_capture();
  drop_row(s->joybinds, joybind_list(s), index);
}

void launch_remove_all_rows(LauncherState* s) {
  while (s->rebind_count) launch_remove_rebind_row(s, s->rebind_count - 1);
  while (s->joybind_count) launch_remove_joybind_row(s, s->joybind_count - 1);
}

// Lays the config over the defaults already shown. An absent or empty key leaves its combo as it
// is, while "None" selects entry 0.
void launch_load_key_rows(LauncherState* s) {
  for (int k = 0; k < kLaunchKeyCombos; ++k) {
    const char* value = cfg_get(launch_key_rows[k].key, "");
    if (!*value) continue;
    if (strcasecmp(value, "None") == 0) {
      ui_combo_set_selected(s->key_combos[k], 0);
      continue;
    }
    // A word naming no key leaves the default, as the engine does.
    int position = key_name_position(value);
    // Entry 0 of these combos is "None", so key 4 in the table is entry 5 here.
    if (position >= 0) ui_combo_set_selected(s->key_combos[k], position + 1);
  }

  // No rebind lines can mean a list never saved or one the user emptied. launch_store_settings
  // writes rebind_none for the second, and only then are the default rows removed without others
  // to replace them.
  if (cfg_count("rebind") > 0 || cfg_get_int("rebind_none", 0) != 0) {
    while (s->rebind_count) launch_remove_rebind_row(s, s->rebind_count - 1);
    for_each_row_line("rebind", [s](const char* left, const char* right) {
      int a = launch_find_key_index(left), b = launch_find_key_index(right);
      // Either name being unknown drops the pair, as a row needs both ends.
      if (a < 0 || b < 0) return;
      if (s->rebind_count < kLaunchMaxRows) launch_add_rebind_row(s, a, b);
    });
    update_count(rebind_list(s));
  }

  // The rows are the bindings the engine makes of the lines; a line it cannot
  // read shows no row and is kept as it is (launch_store_settings).
  while (s->joybind_count) launch_remove_joybind_row(s, s->joybind_count - 1);
  for (int n = 0; n < cfg_count("joybind") && s->joybind_count < kLaunchMaxRows; ++n) {
    JoyBinding b;
    if (!input_joybind_read(cfg_get_nth("joybind", n), &b)) continue;
    // A mouse target is a button number, so it is shifted to the mouse codes before the lookup; a
    // key target is a code already.
    const uint32_t code = b.target_kind == JOY_TGT_MOUSE ? INPUT_MOUSE_LEFT + b.target : b.target;
    launch_add_joybind_row(s, static_cast<int>(b.source_kind) - JOY_SRC_BUTTON, static_cast<int>(b.source),
                           input_target_entry(code));
  }
  update_count(joybind_list(s));
}

// ---- Joystick capture -----------------------------------------------------

void launch_end_capture() {
  LaunchCapture& c = launch_capture;
  if (c.state) ui_control_enable(c.state->window);
  c.mode = 0;
  UiControl* dialog = c.dialog;
  c.dialog = nullptr;
  c.first_label = nullptr;
  if (dialog) {
    ui_control_hide(dialog);
    ui_control_destroy(dialog);
  }
}

void launch_open_joy_capture(LauncherState* s, int row) {
  LaunchCapture& c = launch_capture;
  if (c.dialog) launch_end_capture();
  // Tested before anything in the capture changes, so a missing joystick leaves it idle and the
  // main window enabled.
  if (!plat_joy_open()) {
    ui_error_box(s->window, "VELMOR Orvane",
                 "No joystick found.\n\nPlug one in and reopen the launcher, or type the button "
                 "number into the box.");
    return;
  }
  c.target_kind = s->joybinds[row].kind;
  c.target_number = s->joybinds[row].number;
  c.mode = 2;
  c.state = s;
  // The first reading with axes becomes the baseline, taken afresh for each capture.
  c.baseline_taken = false;
  c.ticks = 0;

  c.dialog = ui_new_window("VELMOR Orvane", 320, 90);
  ui_window_set_margined(c.dialog, true);
  ui_window_on_closing(c.dialog, on_capture_closing, nullptr);
  UiControl* box = ui_new_padded_vbox();
  c.first_label = ui_new_label("Press the desired button, or move an axis.");
  ui_box_append(box, c.first_label, false);
  const char* name = plat_joy_name();
  if (name && *name) ui_box_append(box, ui_new_label(name), false);
  ui_box_append(box, ui_new_label("Move an axis all the way, or press a button."), false);
  UiControl* cancel = ui_new_button("Cancel");
  ui_button_on_clicked(cancel, on_capture_cancel, nullptr);
  ui_box_append(box, cancel, false);
  ui_window_set_child(c.dialog, box);
  ui_control_disable(s->window);
  ui_window_center(c.dialog);
  ui_control_show(c.dialog);
  // A tick from an earlier capture may still be pending; it then serves this one, and a second
  // timer would count the ticks twice as fast.
  if (!c.timer_running) {
    c.timer_running = true;
    ui_timer(kCapturePollMs, launch_joy_capture_tick, nullptr);
  }
}

// Compares a reading with the baseline and returns 1 with kind and number once something has
// moved. Buttons are tested before axes, and the lowest number wins.
int launch_capture_step(LaunchCapture* c, const int32_t* axes, int axis_count, uint32_t buttons,
                        int* kind, int* number) {
  if (!c->baseline_taken) {
    if (axis_count <= 0) return 0;
    c->baseline_axis_count = axis_count > 32 ? 32 : axis_count;
    for (int k = 0; k < c->baseline_axis_count; ++k) c->baseline_axes[k] = axes[k];
    c->baseline_buttons = buttons;
    c->baseline_taken = true;
    return 0;
  }
  // A button held at the baseline stays masked out for the whole capture. With baseline 4 and a
  // reading of 5, fresh is 1 and button 0 is chosen.
  uint32_t fresh = buttons & ~c->baseline_buttons;
  for (int k = 0; k < 32; ++k)
    if (fresh & (1u << k)) {
      *kind = 0;
      *number = k;
      return 1;
    }
  // The axis count can differ from the baseline's; going by the smaller one keeps both arrays
  // within what was read.
  int shared = axis_count < c->baseline_axis_count ? axis_count : c->baseline_axis_count;
  for (int k = 0; k < shared; ++k) {
    // An axis at rest at -32768 that reaches -20000 has moved 12768, above 12000, so it counts as
    // Axis +.
    int32_t delta = axes[k] - c->baseline_axes[k];
    if (delta > kCaptureThreshold || delta < -kCaptureThreshold) {
      *kind = delta > 0 ? 1 : 2;
      *number = k;
      return 1;
    }
  }
  return 0;
}

// Returning 1 keeps the timer going and 0 ends it. Each path that returns 0 clears timer_running,
// or a later capture would start no timer.
int launch_joy_capture_tick(void*) {
  LaunchCapture& c = launch_capture;
  if (c.mode == 0) {
    c.timer_running = false;
    return 0;
  }
  if (++c.ticks > kCaptureTickLimit || c.mode != 2) {
    launch_end_capture();
    c.timer_running = false;
    return 0;
  }
  int32_t axes[32];
  uint32_t buttons = 0;
  int count = plat_joy_read(axes, 32, &buttons);
  int kind = 0, number = 0;
  if (!launch_capture_step(&c, axes, count, buttons, &kind, &number)) return 1;
  // The controls are filled before the capture ends.
  ui_combo_set_selected(c.target_kind, kind);
  ui_spin_set_value(c.target_number, number);
  LauncherState* s = c.state;
  launch_end_capture();
  launch_refresh_window(s);
  c.timer_running = false;
  return 0;
}
