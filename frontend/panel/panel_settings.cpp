// The panel's settings snapshot and the save of what changed since.
#include <cstdio>
#include <cstring>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "core/settings/config.h"
#include "core/settings/settings_table.h"
#include "frontend/panel/panel.h"
#include "frontend/panel/panel_internal.h"

namespace {

// The few settings the panel reads from the window or the renderer rather
// than from their option variable, and what a change of them does besides.
struct LiveSetting {
  const char* key;
  int32_t (*value)();                // what the panel shows (unless read at start-up) and saves
  void (*changed)(int32_t value);    // null: nothing more
  bool (*enabled)();                 // null: as the table's switches say
  void (*released)();                // after the player let go of its slider; null: nothing
};
const LiveSetting kLive[] = {
    {"opengl", [] { return int32_t{panel_opengl_world()}; }, [](int32_t) { plat_request_renderer_toggle(); },
     nullptr, nullptr},
    {"show_fps", [] { return int32_t{panel_fps_shown()}; }, [](int32_t v) { plat_set_fps_shown(v); }, nullptr,
     nullptr},
    // Shown as the game started; the save keeps the window's state as it ends.
    {"windowed", [] { return int32_t{plat_is_fullscreen() ? 0 : 1}; }, nullptr, nullptr, nullptr},
    {"fullscreen_exclusive", nullptr, nullptr, [] { return opt.fullscreen_window == 0; }, nullptr},
    {"res_w", nullptr, nullptr, [] { return !plat_is_fullscreen(); }, plat_apply_window_size},
    {"res_h", nullptr, nullptr, [] { return !plat_is_fullscreen(); }, plat_apply_window_size},
};

const LiveSetting* live_of(const SettingRow& row) {
  for (const LiveSetting& l : kLive)
    if (std::strcmp(l.key, row.key) == 0) return &l;
  return nullptr;
}

// The settings the save keeps: those the panel changes, and the window's state.
bool saved(const SettingRow& row) {
  if (!panel_row_shown(row) || (row.flags & SETTING_WITH_ROWS)) return false;
  const LiveSetting* live = live_of(row);
  if (live && live->value) return true;
  return row.applies != SettingApplies::AtStartup && row.field;
}

int32_t saved_value(const SettingRow& row) {
  const LiveSetting* live = live_of(row);
  return live && live->value ? live->value() : setting_engine_value(row);
}

struct KeySetting {
  const char* key;
  int32_t* value;
};
const KeySetting kKeySettings[] = {
    {"key_panel", &opt.key_panel}, {"key_forward", &opt.key_forward}, {"key_back", &opt.key_back},
    {"key_left", &opt.key_left},   {"key_right", &opt.key_right},
};
constexpr int kKeyCount = 5;

struct Snapshot {
  bool taken;
  int32_t settings[SETTING_MAX];
  int32_t keys[kKeyCount];
  int32_t rebind;
  int alias_count;
  KeyAlias aliases[INPUT_MAX_ALIASES];
  int32_t joybind;
  int joybind_count;
  JoyBinding joybinds[INPUT_MAX_JOYBINDS];
};
Snapshot snapshot{};

// Stores the setting when it changed since the snapshot: true when it did.
bool save_changed(const SettingRow& row) {
  const int32_t value = saved_value(row);
  if (value == snapshot.settings[setting_index(row)]) return false;
  cfg_set_int(row.key, value);
  // A number that counts only with a switch the engine does not keep (the
  // frame cap's) turns that switch on.
  const SettingRow* with = setting_switch_of(row);
  if (with && !with->field && !with->read) cfg_set_int(with->key, 1);
  return true;
}

// A key or mouse-button code by its settings name, null when it has none.
const char* code_name(uint32_t code) {
  if (code >= INPUT_MOUSE_LEFT && code <= INPUT_MOUSE_MIDDLE) return input_mouse_button_name(static_cast<int>(code));
  if (code == 0) return nullptr;
  return input_key_name(static_cast<int>(code));
}

const char* binding_target_name(const JoyBinding& b) {
  if (b.target_kind == JOY_TGT_MOUSE)
    return b.target <= 2 ? input_mouse_button_name(INPUT_MOUSE_LEFT + static_cast<int>(b.target)) : nullptr;
  return b.target == 0 ? nullptr : input_key_name(static_cast<int>(b.target));
}

bool aliases_changed() {
  if (opt.rebind_enable != snapshot.rebind || input_alias_count() != snapshot.alias_count) return true;
  for (int i = 0; i < snapshot.alias_count; ++i) {
    const KeyAlias* a = input_alias_at(i);
    if (!a || a->target != snapshot.aliases[i].target || a->source != snapshot.aliases[i].source) return true;
  }
  return false;
}

bool joybinds_changed() {
  if (opt.joybind_enable != snapshot.joybind || input_joybind_count() != snapshot.joybind_count) return true;
  for (int i = 0; i < snapshot.joybind_count; ++i) {
    const JoyBinding* b = input_joybind_at(i);
    const JoyBinding& s = snapshot.joybinds[i];
    if (!b || b->source_kind != s.source_kind || b->source != s.source || b->target_kind != s.target_kind ||
        b->target != s.target)
      return true;
  }
  return false;
}

// The joystick section of the store from the live list.
void store_joybinds() {
  // The bindings stand for the lines the engine read; the others stay as they are.
  cfg_remove_if("joybind", [](const char* value) { return input_joybind_read(value, nullptr) != 0; });
  cfg_set_int("joybind_enable", opt.joybind_enable ? 1 : 0);
  cfg_set_int("joybind_on", opt.joybind_enable ? 1 : 0);
  for (int i = 0; i < input_joybind_count(); ++i) {
    const JoyBinding* b = input_joybind_at(i);
    if (!b) continue;
    const char* target = binding_target_name(*b);
    if (!target) continue;
    char source[32];
    input_joybind_name(b->source_kind, b->source, source, sizeof source);
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s %s", source, target);
    cfg_add("joybind", entry);
  }
}

}  // namespace

int panel_opengl_world() { return plat_gl_world_active(); }
int panel_fps_shown() {
  int shown = plat_fps_shown();
  return shown == -1 ? (opt.show_fps != 0) : (shown != 0);
}

bool panel_row_shown(const SettingRow& row) {
  return row.tab != SettingTab::Game && row.tab != SettingTab::Demo && row.applies != SettingApplies::Launcher;
}

int32_t panel_row_value(const SettingRow& row) {
  const LiveSetting* live = live_of(row);
  if (live && live->value && row.applies != SettingApplies::AtStartup) return live->value();
  return setting_engine_value(row);
}

void panel_set_row(const SettingRow& row, int32_t value) {
  const LiveSetting* live = live_of(row);
  if (live && live->changed)
    live->changed(value);  // the window or the renderer keeps it
  else if (row.field)
    opt.*row.field = row.inverse ? int32_t{value == 0} : value;
  if (row.applies == SettingApplies::OnFullscreen) plat_reapply_fullscreen();
}

bool panel_row_enabled(const SettingRow& row) {
  for (const char* need : row.needs) {
    const SettingRow* switch_row = setting_find(need);
    // A switch the panel does not show (the frame cap's) does not hold a row back.
    if (switch_row && panel_row_shown(*switch_row) && panel_row_value(*switch_row) == 0) return false;
  }
  const LiveSetting* live = live_of(row);
  return !live || !live->enabled || live->enabled();
}

void panel_row_released(const SettingRow& row) {
  const LiveSetting* live = live_of(row);
  if (live && live->released) live->released();
}

int32_t panel_setting_value(const char* key) {
  const SettingRow* row = setting_find(key);
  return row ? panel_row_value(*row) : 0;
}

void panel_take_snapshot() {
  if (snapshot.taken) return;
  snapshot.taken = true;
  for (const SettingRow& row : setting_rows())
    if (saved(row)) snapshot.settings[setting_index(row)] = saved_value(row);
  for (int i = 0; i < kKeyCount; ++i) snapshot.keys[i] = *kKeySettings[i].value;
  snapshot.rebind = opt.rebind_enable;
  snapshot.alias_count = input_alias_count();
  if (snapshot.alias_count > INPUT_MAX_ALIASES) snapshot.alias_count = INPUT_MAX_ALIASES;
  for (int i = 0; i < snapshot.alias_count; ++i) snapshot.aliases[i] = *input_alias_at(i);
  snapshot.joybind = opt.joybind_enable;
  snapshot.joybind_count = input_joybind_count();
  if (snapshot.joybind_count > INPUT_MAX_JOYBINDS) snapshot.joybind_count = INPUT_MAX_JOYBINDS;
  for (int i = 0; i < snapshot.joybind_count; ++i) snapshot.joybinds[i] = *input_joybind_at(i);
}

void panel_forget_snapshot() { snapshot = Snapshot{}; }
int panel_has_snapshot() { return snapshot.taken ? 1 : 0; }

int panel_save_joybinds() {
  cfg_read(cfg_path());
  store_joybinds();
  return cfg_write();
}

int panel_save_settings() {
  if (!snapshot.taken) return 1;
  cfg_read(cfg_path());
  bool changed = false;
  // The settings the panel changes, in table order; the key variables; then
  // the window's and the renderer's state.
  for (const SettingRow& row : setting_rows()) {
    const LiveSetting* live = live_of(row);
    if (saved(row) && !(live && live->value)) changed |= save_changed(row);
  }
  for (int i = 0; i < kKeyCount; ++i) {
    const int32_t code = *kKeySettings[i].value;
    if (code == snapshot.keys[i]) continue;
    const char* name = input_key_name(code);  // "None" for 0
    if (!name) continue;
    cfg_set(kKeySettings[i].key, name);
    changed = true;
  }
  for (const LiveSetting& live : kLive) {
    const SettingRow* row = setting_find(live.key);
    if (live.value && row && saved(*row)) changed |= save_changed(*row);
  }
  if (aliases_changed()) {
    cfg_remove("rebind");
    cfg_set_int("rebind_none", input_alias_count() == 0 ? 1 : 0);
    cfg_set_int("rebind_enable", opt.rebind_enable ? 1 : 0);
    cfg_set_int("rebind_on", opt.rebind_enable ? 1 : 0);
    for (int i = 0; i < input_alias_count(); ++i) {
      const KeyAlias* a = input_alias_at(i);
      const char* target = a ? code_name(a->target) : nullptr;
      const char* source = a ? code_name(a->source) : nullptr;
      if (!target || !source) continue;
      char entry[96];
      std::snprintf(entry, sizeof entry, "%s %s", target, source);
      cfg_add("rebind", entry);
    }
    changed = true;
  }
  if (joybinds_changed()) {
    store_joybinds();
    changed = true;
  }
  if (!changed) return 1;
  const int written = cfg_write();
  cfg_say_write(written);
  return written;
}
