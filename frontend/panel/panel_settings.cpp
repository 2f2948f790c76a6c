// The panel's settings snapshot and the save of what changed since.
#include <cstdio>
#include <cstring>

#include "core/engine/config.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "frontend/panel/panel.h"
#include "frontend/panel/panel_internal.h"

namespace {

struct IntSetting {
  const char* key;
  int32_t* value;
};

// The integer settings the panel can change, by settings key, in file order.
const IntSetting kIntSettings[] = {
    {"fullscreen_exclusive", &opt.fullscreen_exclusive},
    {"fullscreen_window", &opt.fullscreen_window},
    {"max_fps", &opt.max_fps},
    {"res_w", &opt.res_w},
    {"res_h", &opt.res_h},
    {"sound_vol", &opt.sound_vol},
    {"music_vol", &opt.music_vol},
    {"fov_override", &opt.fov_override},
    {"fov_degrees", &opt.fov_degrees},
    {"widescreen", &opt.widescreen},
    {"stretch_hud", &opt.stretch_hud},
    {"ssao", &opt.ssao},
    {"ssao_radius", &opt.ssao_radius},
    {"ssao_strength", &opt.ssao_strength},
    {"mipmaps", &opt.mipmaps},
    {"smooth_fog", &opt.smooth_fog},
    {"mouse_look", &opt.mouse_look},
    {"mouse_sens_x", &opt.mouse_sens_x},
    {"mouse_sens_y", &opt.mouse_sens_y},
    {"modern_input", &opt.modern_input},
    {"modern_events", &opt.modern_events},
    {"cursor_lock", &opt.cursor_lock},
    {"deterministic", &opt.deterministic},
    {"sim_hz", &opt.sim_hz},
    {"interp", &opt.interp},
    {"fixed_cycle", &opt.fixed_cycle},
    {"fix_vz", &opt.fix_vz},
    {"vz_scale", &opt.vz_scale},
    {"fix_wall", &opt.fix_wall},
    {"oggcd", &opt.oggcd},
    {"patches", &opt.patches},
    {"internal_qsc", &opt.internal_qsc},
    {"joy_look", &opt.joy_look},
    {"joy_axis_x", &opt.joy_axis_x},
    {"joy_axis_y", &opt.joy_axis_y},
    {"joy_sens_x", &opt.joy_sens_x},
    {"joy_sens_y", &opt.joy_sens_y},
    {"joy_deadzone", &opt.joy_deadzone},
    {"joy_invert", &opt.joy_invert},
    {"joy_strafe", &opt.joy_strafe},
    {"joy_strafe_axis_x", &opt.joy_strafe_axis_x},
    {"joy_strafe_axis_y", &opt.joy_strafe_axis_y},
};
constexpr int kIntCount = sizeof kIntSettings / sizeof kIntSettings[0];
static_assert(kIntCount == 42, "the panel keeps 42 integer settings");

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
  int32_t ints[kIntCount];
  int32_t keys[kKeyCount];
  int opengl_world, fps_shown, fullscreen;
  int32_t rebind;
  int alias_count;
  KeyAlias aliases[INPUT_MAX_ALIASES];
  int32_t joybind;
  int joybind_count;
  JoyBinding joybinds[INPUT_MAX_JOYBINDS];
};
Snapshot snapshot{};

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
  cfg_remove("joybind");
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

void panel_take_snapshot() {
  if (snapshot.taken) return;
  snapshot.taken = true;
  for (int i = 0; i < kIntCount; ++i) snapshot.ints[i] = *kIntSettings[i].value;
  for (int i = 0; i < kKeyCount; ++i) snapshot.keys[i] = *kKeySettings[i].value;
  snapshot.opengl_world = panel_opengl_world();
  snapshot.fps_shown = panel_fps_shown();
  snapshot.fullscreen = plat_is_fullscreen();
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
  for (int i = 0; i < kIntCount; ++i) {
    if (*kIntSettings[i].value == snapshot.ints[i]) continue;
    cfg_set_int(kIntSettings[i].key, *kIntSettings[i].value);
    if (std::strcmp(kIntSettings[i].key, "max_fps") == 0) cfg_set_int("max_fps_on", 1);
    changed = true;
  }
  for (int i = 0; i < kKeyCount; ++i) {
    const int32_t code = *kKeySettings[i].value;
    if (code == snapshot.keys[i]) continue;
    const char* name = input_key_name(code);  // "None" for 0
    if (!name) continue;
    cfg_set(kKeySettings[i].key, name);
    changed = true;
  }
  if (panel_opengl_world() != snapshot.opengl_world) {
    cfg_set_int("opengl", panel_opengl_world());
    changed = true;
  }
  if (panel_fps_shown() != snapshot.fps_shown) {
    cfg_set_int("show_fps", panel_fps_shown());
    changed = true;
  }
  if (plat_is_fullscreen() != snapshot.fullscreen) {
    cfg_set_int("windowed", plat_is_fullscreen() ? 0 : 1);
    changed = true;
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
  if (cfg_write()) return 1;
  msg_line("dravo: settings not saved: %s\n", cfg_write_error());
  return 0;
}
