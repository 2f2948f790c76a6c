// The in-game settings panel over Dear ImGui, with the SDL3 platform back-end
// and either the OpenGL3 or the SDL-renderer back-end.
#include "frontend/panel/panel.h"

#include <cstdio>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl3.h"
#include "backends/imgui_impl_sdlrenderer3.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "core/settings/config.h"
#include "core/settings/settings_table.h"
#include "frontend/panel/panel_internal.h"
#include "imgui.h"

// The OpenGL backend's entry-point loader (built into the backend).
extern "C" int imgl3wInit(void);

#if IMGUI_VERSION_NUM < 19200 || IMGUI_VERSION_NUM >= 19300
#error "the panel is written for Dear ImGui 1.92"
#endif

namespace {

// SDL_GetTicks counts milliseconds since SDL started, so every banner time in this file is in
// milliseconds on that clock.
uint64_t default_clock() { return SDL_GetTicks(); }

// One panel exists at a time. The fields up to `renderer` mean something only while `set_up` is
// true; panel_setup fills them and panel_shutdown clears them.
struct PanelState {
  bool set_up;
  bool open;
  bool opengl;
  SDL_Window* window;
  // Stays null with the OpenGL back-end; panel_draw_frame uses it only on the SDL-renderer path.
  SDL_Renderer* renderer;
  float scale;
  bool prepared;  // this frame is built and not yet drawn
};
PanelState panel{false, false, false, nullptr, nullptr, 1.0f, false};

// Kept apart from PanelState so that panel_shutdown leaves it alone: a panel set up again neither
// restarts nor repeats a banner that has already begun.
struct BannerState {
  bool started;
  uint64_t start_ms, end_ms;
  int corner;  // bit 0 right, bit 1 bottom
};
BannerState banner{};

// Why what the panel changes cannot be kept ("cannot write PATH (reason)"),
// found as the panel opens and after a save that failed; empty when it can.
char settings_problem[1200] = "";

// Indexed by the non-negative values of Later, so the order of the strings and of the enum must
// stay the same.
constexpr const char* kLater[] = {"Read at startup. Change it in the launcher.", "Applies on the next level load.",
                                  "Applies now if fullscreen, else on ALT+ENTER."};
// NOW is negative on purpose: tooltip() adds a timing line only for values from 0 up.
enum Later { NOW = -1, AT_STARTUP = 0, NEXT_LEVEL = 1, ON_FULLSCREEN = 2 };

// The combo boxes' lists: "None" and the key names; the targets of rebinds
// and joystick bindings.
constexpr int kKeyItems = INPUT_KEY_NAME_ROWS + 1;
// Entry 0 is "None", so entry n stands for row n - 1 of input_key_names; panel_key_combo undoes
// the same shift when it stores a choice.
const char* key_item(void*, int index) { return index == 0 ? input_key_name(0) : input_key_names[index - 1].name; }
const char* target_item(void*, int entry) { return input_target_name(entry); }

// The target list's entry of a key or mouse code (1..130); 0 for an unknown one.
int target_index(uint32_t code) {
  const int entry = input_target_entry(code);
  return entry < 0 ? 0 : entry;
}
uint32_t target_code(int index) { return input_target_code(index < 0 ? 0 : index); }

// Joystick capture of a binding row.
struct CaptureState {
  // Index into the joystick binding list. It must follow the row when rows above it are removed.
  int row;  // -1 when none
  // False until the first reading after a capture starts; that reading is stored as the resting
  // state and not judged.
  bool baseline_taken;
  uint32_t buttons;
  int32_t axes[32];
  int axis_count;
};
CaptureState capture{-1, false, 0, {}, 0};

// Reports the rectangle of the item ImGui drew last, so it has to be called straight after the
// widget, before anything else is drawn.
void record(const char* label) {
  if (!panel_control_hook) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  panel_control_hook(label, a.x, a.y, b.x, b.y);
}

// Like record(), this refers to the last item drawn. `startup_value` is used only together with
// AT_STARTUP, where it shows the value in force in brackets.
void tooltip(const char* text, int later, const char* startup_value = nullptr) {
  // Without the flag ImGui reports a disabled item as not hovered, and greyed-out settings would
  // lose their explanation.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  if (!ImGui::BeginTooltip()) return;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26.0f);
  ImGui::TextUnformatted(text);
  if (later >= 0) {
    ImGui::BeginDisabled();
    if (later == AT_STARTUP && startup_value)
      ImGui::Text("%s (%s)", kLater[later], startup_value);
    else
      ImGui::TextUnformatted(kLater[later]);
    ImGui::EndDisabled();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A check box over an integer setting; gives 1 when it was changed.
int check(const char* label, int32_t* value, const char* tip, int later = NOW, bool enabled = true) {
  // ImGui edits a bool copy, so a stored value such as 2 shows as checked and stays 2 until the
  // user clicks; only then is 0 or 1 written.
  bool on = *value != 0;
  if (!enabled) ImGui::BeginDisabled();
  bool changed = ImGui::Checkbox(label, &on);
  if (!enabled) ImGui::EndDisabled();
  record(label);
  tooltip(tip, later);
  if (changed) *value = on ? 1 : 0;
  return changed ? 1 : 0;
}

// A start-up setting: shown, never changed here.
void startup_check(const char* label, int on, const char* tip) {
  // ImGui gets a local copy that is never written back, so the setting cannot change here even
  // apart from the disabled state.
  bool value = on != 0;
  ImGui::BeginDisabled();
  ImGui::Checkbox(label, &value);
  ImGui::EndDisabled();
  record(label);
  tooltip(tip, AT_STARTUP, on ? "on" : "off");
}

int slider(const char* label, int32_t* value, int lo, int hi, const char* tip, float width, bool enabled = true,
           const char* format = "%d") {
  int v = *value;
  if (!enabled) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(width * panel.scale);
  // AlwaysClamp also holds values typed with Ctrl+click within lo..hi; without it ImGui accepts
  // typed numbers outside the range.
  bool changed = ImGui::SliderInt(label, &v, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
  if (!enabled) ImGui::EndDisabled();
  record(label);
  tooltip(tip, NOW);
  if (changed) *value = v;
  return changed ? 1 : 0;
}

bool button(const char* label, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  record(label);
  return pressed;
}

// A row's "-" button, drawn at the end of the row.
void remove_button(int row, int* remove) {
  // Only notes the row. The caller removes it after its loop, so indexes do not shift while the
  // remaining rows are being drawn.
  ImGui::SameLine();
  if (button("-")) *remove = row;
}

// Takes row `remove` out of the first `*count` rows, closing the gap.
template <typename Row>
void drop_row(Row* rows, int* count, int remove) {
  // `remove` must lie in 0..*count-1, as the count drops whatever its value. With rows A, B, C and
  // remove 1, C moves into slot 1 and the count becomes 2.
  for (int i = remove; i + 1 < *count; ++i) rows[i] = rows[i + 1];
  --*count;
}

// ---- Tabs ------------------------------------------------------------------

int later_of(const SettingRow& row) {
  switch (row.applies) {
    case SettingApplies::AtStartup: return AT_STARTUP;
    case SettingApplies::NextLevel: return NEXT_LEVEL;
    case SettingApplies::OnFullscreen: return ON_FULLSCREEN;
    default: return NOW;
  }
}

// A tab's settings in table order, each section under its separator: check
// boxes for switches (shown only, when they are read at start-up), sliders
// for numbers, and the lines of a row's note under it.
void setting_rows_of(SettingTab tab) {
  const char* section = nullptr;
  for (const SettingRow& row : setting_rows()) {
    // Hidden rows are skipped before the section is looked at, so a section whose rows are all
    // hidden gets no separator.
    if (row.tab != tab || !panel_row_shown(row)) continue;
    // Compares the text with the row drawn just before, not with all earlier ones: rows of one
    // section must be adjacent in the table, or its heading appears twice.
    if (row.section && (!section || std::strcmp(row.section, section) != 0)) ImGui::SeparatorText(row.section);
    section = row.section;
    const char* label = row.panel_label ? row.panel_label : row.label;
    int32_t value = panel_row_value(row);
    if (row.kind == SettingKind::Switch && row.applies == SettingApplies::AtStartup) {
      startup_check(label, value, row.tooltip);
    } else if (row.kind == SettingKind::Switch) {
      if (check(label, &value, row.tooltip, later_of(row), panel_row_enabled(row))) panel_set_row(row, value);
    } else if (row.kind == SettingKind::Number) {
      if (value < row.lo) value = row.def;  // not set (steps per second: 0)
      const bool changed = slider(label, &value, row.lo, row.hi, row.tooltip, (row.flags & SETTING_WIDE) ? 140 : 90,
                                  panel_row_enabled(row), (row.flags & SETTING_PERCENT) ? "%d%%" : "%d");
      if (changed) panel_set_row(row, value);
      // Asks about the slider just drawn, so no other item may come between. It is true once, when
      // the user lets go after a change, while `changed` can be true on many frames of one drag.
      if (ImGui::IsItemDeactivatedAfterEdit()) panel_row_released(row);
    }
    // Draws one line per pass. For "a\nb" the first pass ends at the newline and the second has a
    // null end, which ImGui takes as the end of the string. A trailing newline adds no empty line.
    for (const char* note = row.note; note && *note;) {
      const char* end = std::strchr(note, '\n');
      ImGui::TextUnformatted(note, end);
      note = end ? end + 1 : nullptr;
    }
  }
}

void devices_tab() {
  setting_rows_of(SettingTab::Devices);
  ImGui::TextDisabled("CD music from .ogg files changes when the next track starts.");
}

void display_tab() {
  setting_rows_of(SettingTab::Display);
  if (plat_is_fullscreen()) ImGui::TextDisabled("In fullscreen the size is the display's.");
}

void enhancements_tab() { setting_rows_of(SettingTab::Enhancements); }

// Rewrites the alias list with one row changed, added or removed.
void set_aliases(const KeyAlias* rows, int count) {
  // `rows` must be the caller's own copy, since the stored list is emptied before the rows are
  // added back.
  input_alias_clear();
  for (int i = 0; i < count; ++i) input_alias_add(rows[i].target, rows[i].source);
}
void set_joybinds(const JoyBinding* rows, int count) {
  input_joybind_clear();
  for (int i = 0; i < count; ++i)
    input_joybind_add(rows[i].source_kind, rows[i].source, rows[i].target_kind, rows[i].target);
}

bool target_combo(const char* id, uint32_t* code) {
  // A code the list does not know shows as entry 0, but *code keeps its value until the user picks
  // something.
  int index = target_index(*code);
  ImGui::SetNextItemWidth(110 * panel.scale);
  bool changed = ImGui::Combo(id, &index, target_item, nullptr, INPUT_TARGET_ROWS);
  record(id);
  if (changed) *code = target_code(index);
  return changed;
}

void keys_tab() {
  panel_key_combo("Open the in-game panel", &opt.key_panel);
  ImGui::SeparatorText("Modern WASD movement keys");
  // BeginDisabled and EndDisabled must pair up, and the same option is tested for both, so nothing
  // drawn in between may change it.
  if (!opt.modern_input) ImGui::BeginDisabled();
  panel_key_combo("Walk forward", &opt.key_forward);
  panel_key_combo("Walk backward", &opt.key_back);
  panel_key_combo("Strafe left", &opt.key_left);
  panel_key_combo("Strafe right", &opt.key_right);
  if (!opt.modern_input) ImGui::EndDisabled();

  setting_rows_of(SettingTab::Keys);
  // Tested after setting_rows_of, which can change settings, so that this test and the matching
  // one at the end see the same value.
  if (!opt.rebind_enable) ImGui::BeginDisabled();
  // The tab edits a copy of the list and hands it back as a whole, once, and only if something
  // changed.
  KeyAlias rows[INPUT_MAX_ALIASES];
  int count = input_alias_count();
  if (count > INPUT_MAX_ALIASES) count = INPUT_MAX_ALIASES;
  for (int i = 0; i < count; ++i) rows[i] = *input_alias_at(i);
  bool changed = false;
  int remove = -1;
  for (int i = 0; i < count; ++i) {
    // Each row uses the same labels ("##key", "##reads", "-"). The pushed index keeps their ImGui
    // IDs apart; without it the rows would react as one.
    ImGui::PushID(i);
    changed |= target_combo("##key", &rows[i].target);
    ImGui::SameLine();
    ImGui::TextUnformatted("reads");
    ImGui::SameLine();
    changed |= target_combo("##reads", &rows[i].source);
    remove_button(i, &remove);
    ImGui::PopID();
  }
  if (remove >= 0) {
    drop_row(rows, &count, remove);
    changed = true;
  }
  // `count` already reflects a removal made in this frame. The limit also guards the write to
  // rows[count] below.
  if (button("+", count < INPUT_MAX_ALIASES)) {
    const uint32_t backspace = static_cast<uint32_t>(input_key_code("BKSP"));
    // A new row maps BKSP to itself, which gives both combo boxes a listed key to start from.
    rows[count++] = KeyAlias{backspace, backspace};
    changed = true;
  }
  if (changed) set_aliases(rows, count);
  ImGui::Text("%d of %d rows", count, INPUT_MAX_ALIASES);
  if (!opt.rebind_enable) ImGui::EndDisabled();
}

// Moves a running capture on by one reading. It is called from joystick_tab, so a capture advances
// only on frames where that tab is drawn.
void capture_step(JoyBinding* rows, int count) {
  if (capture.row < 0) return;
  // The list can have become shorter since the capture began; the capture is then dropped rather
  // than indexing past the rows.
  if (capture.row >= count) {
    capture.row = -1;
    return;
  }
  int32_t axes[32];
  uint32_t buttons = 0;
  int n = plat_joy_read(axes, 32, &buttons);
  // The first reading becomes the baseline. A button already held, or a trigger that rests at one
  // end of its range, is therefore not mistaken for the user's choice.
  if (!capture.baseline_taken) {
    capture.baseline_taken = true;
    capture.buttons = buttons;
    capture.axis_count = n;
    for (int i = 0; i < n; ++i) capture.axes[i] = axes[i];
    return;
  }
  JoyBinding& row = rows[capture.row];
  // Bits set now but not in the baseline. With baseline 0001 and a reading of 0101, fresh is 0100
  // and the loop finds bit 2. If several are new, the lowest wins; the loop ends because fresh is
  // not zero.
  uint32_t fresh = buttons & ~capture.buttons;
  if (fresh) {
    int bit = 0;
    while (!(fresh & (1u << bit))) ++bit;
    row.source_kind = JOY_SRC_BUTTON;
    row.source = static_cast<uint32_t>(bit);
    capture.row = -1;
    set_joybinds(rows, count);
    return;
  }
  // The axis count can differ from the one at the baseline, for instance when a device is
  // unplugged; only axes present in both readings are compared.
  const int limit = n < capture.axis_count ? n : capture.axis_count;
  for (int i = 0; i < limit; ++i) {
    const int32_t d = axes[i] - capture.axes[i];
    // The movement is measured from the baseline, not from zero. A trigger resting at -32768 and
    // pressed to -20000 has moved 12768, so it is taken as a positive axis.
    if (d > 12000 || d < -12000) {
      row.source_kind = d > 0 ? JOY_SRC_AXIS_POS : JOY_SRC_AXIS_NEG;
      row.source = static_cast<uint32_t>(i);
      capture.row = -1;
      set_joybinds(rows, count);
      return;
    }
  }
}

// Starting on another row simply replaces a running capture. The baseline is taken at the next
// capture_step, which is on a later frame.
void start_capture(int row) {
  capture.row = row;
  capture.baseline_taken = false;
}

void joystick_tab() {
  int32_t axes[32];
  uint32_t buttons = 0;
  const char* name = plat_joy_name();
  int n = plat_joy_read(axes, 32, &buttons);
  if (name || n > 0) {
    ImGui::TextUnformatted(name ? name : "");
    if (!(input_device_flags & 0x02)) ImGui::TextDisabled("disabled (-NJ)");
    for (int i = 0; i < n && i < 32; ++i) {
      char overlay[16];
      std::snprintf(overlay, sizeof overlay, "axis %d", i);
      // Maps the axis range to 0..1: an axis at 0 gives a half-full bar and 32767 a full one.
      ImGui::ProgressBar(axes[i] / 32767.0f * 0.5f + 0.5f, ImVec2(150 * panel.scale, 0), overlay);
    }
    int shown = 0;
    for (int b = 0; b < 32; ++b) {
      const bool pressed = (buttons >> b) & 1;
      // Buttons 0 to 15 always have a number on screen; higher ones appear only while pressed.
      // `shown` counts the numbers drawn, so that a new line starts after every eight.
      if (b > 15 && !pressed) continue;
      if (shown % 8 != 0) ImGui::SameLine();
      ImGui::TextColored(pressed ? ImVec4(0.4f, 1.0f, 0.4f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f), "%d", b);
      ++shown;
    }
    ImGui::Text("JOYSTICK_X %d   JOYSTICK_Y %d", input_forces.joy_rotation, input_forces.joy_ahead);
  } else {
    ImGui::TextUnformatted("(no joystick found)");
  }

  setting_rows_of(SettingTab::Joystick);
  ImGui::TextUnformatted("A trigger counts as an axis: pick Axis + and its number. The bars at the top");
  ImGui::TextUnformatted("show each axis and button live, which is how to find the numbers.");
  if (!opt.joybind_enable) ImGui::BeginDisabled();
  JoyBinding rows[INPUT_MAX_JOYBINDS];
  int count = input_joybind_count();
  if (count > INPUT_MAX_JOYBINDS) count = INPUT_MAX_JOYBINDS;
  for (int i = 0; i < count; ++i) rows[i] = *input_joybind_at(i);
  capture_step(rows, count);
  // capture_step may have rewritten the stored list, so the rows are read back and the widgets
  // below start from what is now stored.
  for (int i = 0; i < count; ++i) rows[i] = *input_joybind_at(i);
  bool changed = false;
  int remove = -1;
  static const char* const kinds[] = {"Button", "Axis +", "Axis -"};
  for (int i = 0; i < count; ++i) {
    ImGui::PushID(i);
    // The combo index plus one is the stored source kind, so `kinds` must keep that order. A
    // stored value outside 1..3 shows as "Button" and is not altered until the user picks a kind.
    int kind = static_cast<int>(rows[i].source_kind) - 1;
    if (kind < 0 || kind > 2) kind = 0;
    ImGui::SetNextItemWidth(70 * panel.scale);
    if (ImGui::Combo("##kind", &kind, kinds, 3)) {
      rows[i].source_kind = static_cast<uint32_t>(kind + 1);
      changed = true;
    }
    record("##kind");
    ImGui::SameLine();
    int number = static_cast<int>(rows[i].source);
    ImGui::SetNextItemWidth(60 * panel.scale);
    if (ImGui::SliderInt("##idx", &number, 0, 31, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      rows[i].source = static_cast<uint32_t>(number);
      changed = true;
    }
    record("##idx");
    ImGui::SameLine();
    const bool capturing = capture.row == i;
    // The same button starts the capture and, while it reads "press it", cancels it.
    if (button(capturing ? "press it" : "...")) {
      if (capturing) capture.row = -1;
      else start_capture(i);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("presses");
    ImGui::SameLine();
    // Mouse targets share one code range with keys in the combo box by adding 128: mouse target 1
    // becomes 129 here, and choosing 130 is stored below as mouse target 2.
    uint32_t code = rows[i].target_kind == JOY_TGT_MOUSE ? 128 + rows[i].target : rows[i].target;
    if (target_combo("##dst", &code)) {
      if (code >= 128) {
        rows[i].target_kind = JOY_TGT_MOUSE;
        rows[i].target = code - 128;
      } else {
        rows[i].target_kind = JOY_TGT_KEY;
        rows[i].target = code;
      }
      changed = true;
    }
    remove_button(i, &remove);
    ImGui::PopID();
  }
  if (remove >= 0) {
    drop_row(rows, &count, remove);
    changed = true;
    // Keeps the capture on its own row. With a capture on row 3, removing row 1 moves it to row 2;
    // removing row 3 ends it.
    if (capture.row == remove) capture.row = -1;
    else if (capture.row > remove) --capture.row;
  }
  if (button("+", count < INPUT_MAX_JOYBINDS)) {
    rows[count] = JoyBinding{JOY_SRC_BUTTON, 0, JOY_TGT_KEY, static_cast<uint32_t>(input_key_code("BKSP"))};
    // The new row waits for a press at once. Its index is the old count, and set_joybinds below
    // stores the row before the next capture_step checks that index.
    start_capture(count);
    ++count;
    changed = true;
  }
  if (changed) set_joybinds(rows, count);
  ImGui::Text("%d of %d rows", count, INPUT_MAX_JOYBINDS);
  if (!opt.joybind_enable) ImGui::EndDisabled();
  // Outside the disabled block, so saving works even with joystick bindings switched off. The
  // resulting text goes to settings_problem, which draw_window shows under the tabs when it is not
  // empty.
  if (button("Save joystick bindings to dravo.cfg"))
    std::snprintf(settings_problem, sizeof settings_problem, "%s",
                  panel_save_joybinds() ? cfg_write_unread() : cfg_write_error());
}

void about_tab() {
  ImGui::TextUnformatted(PANEL_BANNER_TEXT);
  ImGui::TextUnformatted("dravo - a runtime for games of the VELMOR engine, for Linux.");
}

bool tab(const char* label) {
  // True only for the selected tab, and only then may EndTabItem be called. The rectangle is
  // recorded for every tab, selected or not.
  bool open = ImGui::BeginTabItem(label);
  record(label);
  return open;
}

struct PanelTab {
  const char* label;
  void (*draw)();
};
constexpr PanelTab kTabs[] = {
    {"Devices", devices_tab}, {"Display", display_tab},   {"Enhancements", enhancements_tab},
    {"Keys", keys_tab},       {"Joystick", joystick_tab}, {"About", about_tab},
};

// Builds the window anew each frame. Both the title bar's close box and the "Close" button clear
// keep_open, and the panel is closed only once the window is finished.
void draw_window() {
  ImGui::SetNextWindowPos(ImVec2(16 * panel.scale, 16 * panel.scale), ImGuiCond_FirstUseEver);
  bool keep_open = true;
  if (ImGui::Begin("VELMOR ORVANE", &keep_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (ImGui::BeginTabBar("##tabs")) {
      for (const PanelTab& t : kTabs)
        if (tab(t.label)) {
          t.draw();
          ImGui::EndTabItem();
        }
      ImGui::EndTabBar();
    }
    ImGui::Separator();
    if (settings_problem[0]) {
      ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.3f, 1.0f), "Changes here are not kept: %s", settings_problem);
      record("Changes here are not kept");
    }
    if (button("Close")) keep_open = false;
  }
  // ImGui requires End after every Begin, even when Begin returned false for a collapsed window;
  // the tab calls, by contrast, are ended only when they returned true.
  ImGui::End();
  if (!keep_open) panel_set_open(0);
}

void draw_banner() {
  if (!banner.started) return;
  const float alpha = panel_banner_alpha(panel_clock_ms());
  if (alpha <= 0.0f) return;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const ImVec2 size = ImGui::CalcTextSize(PANEL_BANNER_TEXT);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float margin = 16 * panel.scale;
  const float x = (banner.corner & 1) ? screen.x - size.x - margin : margin;
  float y = (banner.corner & 2) ? screen.y - size.y - margin : margin;
  // Games keep their status bars along the bottom of the picture: a bottom
  // corner is kept only where the banner stays clear of the picture (in a bar
  // below or beside it); else the banner takes the top corner of that side.
  int32_t picture[4];
  int w = 0, h = 0;
  if ((banner.corner & 2) && plat_picture_rect(picture) && SDL_GetWindowSizeInPixels(panel.window, &w, &h) && w > 0 &&
      h > 0) {
    // The picture is measured in window pixels but ImGui draws in its own display units. If a
    // window 2000 pixels wide has a DisplaySize of 1000, sx is 0.5 and a picture edge at 400 lands
    // at 200.
    const float sx = screen.x / static_cast<float>(w), sy = screen.y / static_cast<float>(h);
    const float left = picture[0] * sx, top = picture[1] * sy;
    const float right = (picture[0] + picture[2]) * sx, bottom = (picture[1] + picture[3]) * sy;
    // The banner is clear when it lies wholly to one side of the picture; touching edges count as
    // clear. Only y changes otherwise, so the banner stays on its left or right side.
    bool clear = x + size.x <= left || x >= right || y + size.y <= top || y >= bottom;
    if (!clear) y = margin;
  }
  if (panel_control_hook) panel_control_hook("banner", x, y, x + size.x, y + size.y);
  list->AddText(ImVec2(x, y), ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)), PANEL_BANNER_TEXT);
}

float window_scale() {
  int w = 0, h = 0;
  if (!panel.window || !SDL_GetWindowSizeInPixels(panel.window, &w, &h)) return 1.0f;
  return panel_scale_for_height(h);
}

}  // namespace

// Can be pointed at another clock, but never at null: the banner code calls it without a test.
uint64_t (*panel_clock_ms)() = default_clock;
// Optional. When set, it is told the label and screen rectangle of recorded widgets, and of the
// banner while it is visible.
void (*panel_control_hook)(const char* label, float x0, float y0, float x1, float y1) = nullptr;

float panel_scale_for_height(int height) {
  // Full size is reached at 1080 pixels of height and the result stays within 1..4: 720 gives 1,
  // 1440 gives about 1.33 and 2160 gives 2.
  if (height <= 0) return 1.0f;
  float s = static_cast<float>(height) / 1080.0f;
  return s < 1.0f ? 1.0f : s > 4.0f ? 4.0f : s;
}
float panel_current_scale() { return panel.scale; }

float panel_banner_alpha(uint64_t now_ms) {
  if (!banner.started || now_ms < banner.start_ms || now_ms >= banner.end_ms) return 0.0f;
  // Cannot wrap below zero, since times at or past end_ms have returned already. With 250 ms left
  // the alpha is 0.25; with a second or more it is 1.
  const uint64_t left = banner.end_ms - now_ms;
  return left >= 1000 ? 1.0f : static_cast<float>(left) / 1000.0f;
}

void panel_set_scale(float scale) {
  if (!panel.set_up) return;
  panel.scale = scale;
  // Starts from a default style each time. ScaleAllSizes multiplies the sizes it finds, so
  // applying it to the current style would compound with every change of scale.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  style.FontScaleMain = scale;
  ImGui::GetStyle() = style;
}

int panel_setup(SDL_Window* window, SDL_Renderer* renderer, void* gl_context) {
  // Any earlier panel goes first, before the arguments are checked, so a failed call leaves no
  // panel at all. If both a renderer and an OpenGL context are given, OpenGL is used.
  panel_shutdown();
  if (!window || (!renderer && !gl_context)) return 0;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name stops ImGui from keeping its window layout in a file, so the panel starts at its
  // default position after each set-up.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Keeps the SDL3 back-end from changing the mouse cursor's shape or visibility.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  bool ok;
  if (gl_context) {
    ok = ImGui_ImplSDL3_InitForOpenGL(window, gl_context);
    // The backend's shutdown unloads the OpenGL library but keeps the entry
    // points it found there, and its set-up loads them only the first time:
    // a panel set up again (a level change keeps the window) would call into
    // unloaded code. The entry points are loaded anew each time.
    if (ok && imgl3wInit() != 0) {
      ImGui_ImplSDL3_Shutdown();
      ok = false;
    }
    // From here a failure has to take down the platform back-end that is already running, and the
    // context must outlive both back-ends.
    if (ok && !ImGui_ImplOpenGL3_Init("#version 330 core")) {
      ImGui_ImplSDL3_Shutdown();
      ok = false;
    }
  } else {
    ok = ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    if (ok && !ImGui_ImplSDLRenderer3_Init(renderer)) {
      ImGui_ImplSDL3_Shutdown();
      ok = false;
    }
  }
  if (!ok) {
    ImGui::DestroyContext();
    return 0;
  }
  // Must come before panel_set_scale, which does nothing while set_up is false; the window must
  // also be stored before window_scale reads it.
  panel.set_up = true;
  panel.open = false;
  panel.opengl = gl_context != nullptr;
  panel.window = window;
  panel.renderer = gl_context ? nullptr : renderer;
  panel_set_scale(window_scale());
  panel_take_snapshot();
  return 1;
}

void panel_shutdown() {
  if (!panel.set_up) return;
  // Taken down in the reverse order of set-up: renderer back-end, platform back-end, then the
  // context they both store their data in.
  if (panel.opengl) ImGui_ImplOpenGL3_Shutdown();
  else ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  panel.set_up = false;
  panel.prepared = false;
  panel.open = false;
  panel.window = nullptr;
  panel.renderer = nullptr;
}

int panel_available() { return 1; }
int panel_is_open() { return panel.open ? 1 : 0; }
void panel_set_open(int open) {
  if (!panel.set_up) return;
  // What the panel changes is written as the game ends; say now when it cannot be.
  if (open && !panel.open) cfg_check_writable(settings_problem, sizeof settings_problem);
  panel.open = open != 0;
}

int panel_handle_event(const SDL_Event* event) {
  if (!panel.set_up || !event) return 0;
  // Events reach ImGui even while the panel is closed, which keeps its idea of the mouse and held
  // keys current for when it opens.
  ImGui_ImplSDL3_ProcessEvent(event);
  // A closed panel claims nothing. An open one returns 1 for keyboard or mouse events only while
  // ImGui wants that device.
  if (!panel.open) return 0;
  const ImGuiIO& io = ImGui::GetIO();
  switch (event->type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT: return io.WantCaptureKeyboard ? 1 : 0;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL: return io.WantCaptureMouse ? 1 : 0;
    default: return 0;
  }
}

void panel_start_banner() {
  // Later calls do nothing until panel_forget_banner clears the state.
  if (banner.started) return;
  banner.started = true;
  banner.start_ms = panel_clock_ms();
  // The banner lasts 11 seconds: 10 at full strength, then the one-second fade in
  // panel_banner_alpha.
  banner.end_ms = banner.start_ms + 11000;
  // SDL's own generator: the game's random sequence is not touched.
  banner.corner = static_cast<int>(SDL_rand(4));
}

// Only the two corner bits are kept, so 5 becomes 1, the top right. panel_start_banner picks its
// own corner and overwrites this, so call it afterwards.
void panel_set_banner_corner(int corner) { banner.corner = corner & 3; }

void panel_forget_banner() { banner = BannerState{}; }

int panel_prepare_frame() {
  if (!panel.set_up) return 0;
  // Checked every frame, so a resized window is followed. The style is changed before NewFrame so
  // that the whole frame uses one scale.
  const float scale = window_scale();
  if (scale != panel.scale) panel_set_scale(scale);
  if (panel.opengl) ImGui_ImplOpenGL3_NewFrame();
  else ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  if (panel.open) draw_window();
  draw_banner();
  ImGui::Render();
  panel.prepared = true;
  const ImDrawData* data = ImGui::GetDrawData();
  // Returns 1 only if the frame has something to draw; with the panel closed and no banner there
  // are no vertices.
  return data && data->TotalVtxCount > 0 ? 1 : 0;
}

void panel_draw_frame() {
  if (!panel.set_up) return;
  // Lets a caller draw without preparing first. Clearing the flag afterwards means the next draw
  // builds a new frame unless one was prepared in between.
  if (!panel.prepared) panel_prepare_frame();
  panel.prepared = false;
  if (panel.opengl) {
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return;
  }
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  // ImGui's coordinates are for the window, not the game's logical size, so logical presentation
  // is turned off for this draw and then restored exactly as it was.
  SDL_GetRenderLogicalPresentation(panel.renderer, &w, &h, &mode);
  SDL_SetRenderLogicalPresentation(panel.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), panel.renderer);
  SDL_SetRenderLogicalPresentation(panel.renderer, w, h, mode);
}

int panel_key_combo(const char* label, int32_t* key_setting) {
  int index = 0;
  if (*key_setting != 0) {
    index = 1;  // a code without a name shows as the first key name
    for (int i = 0; i < INPUT_KEY_NAME_ROWS; ++i)
      if (input_key_names[i].code == *key_setting) {
        index = i + 1;
        break;
      }
  }
  ImGui::SetNextItemWidth(110 * panel.scale);
  bool changed = ImGui::Combo(label, &index, key_item, nullptr, kKeyItems);
  record(label);
  // Written only on a real choice, so a code without a name survives being displayed. The first
  // combo entry stores 0, meaning no key.
  if (changed) *key_setting = index == 0 ? 0 : input_key_names[index - 1].code;
  return changed ? 1 : 0;
}

const PlatPanel& panel_table() {
  // Filled once, on the first call; later calls return a reference to the same table, which lives
  // until the program ends.
  static const PlatPanel table = [] {
    PlatPanel t{};
    t.handle_event = panel_handle_event;
    t.start_banner = panel_start_banner;
    t.is_open = panel_is_open;
    t.set_open = panel_set_open;
    t.setup = panel_setup;
    t.shutdown = panel_shutdown;
    t.prepare_frame = panel_prepare_frame;
    t.draw_frame = panel_draw_frame;
    t.save_settings = panel_save_settings;
    return t;
  }();
  return table;
}
