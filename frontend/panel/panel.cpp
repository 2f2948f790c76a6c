// The in-game settings panel over Dear ImGui, with the SDL3 platform back-end
// and either the OpenGL3 or the SDL-renderer back-end.
#include "frontend/panel/panel.h"

#include <cstdio>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl3.h"
#include "backends/imgui_impl_sdlrenderer3.h"
#include "core/engine/config.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "frontend/panel/panel_internal.h"
#include "imgui.h"

// The OpenGL backend's entry-point loader (built into the backend).
extern "C" int imgl3wInit(void);

#if IMGUI_VERSION_NUM < 19200 || IMGUI_VERSION_NUM >= 19300
#error "the panel is written for Dear ImGui 1.92"
#endif

namespace {

uint64_t default_clock() { return SDL_GetTicks(); }

struct PanelState {
  bool set_up;
  bool open;
  bool opengl;
  SDL_Window* window;
  SDL_Renderer* renderer;
  float scale;
  bool prepared;  // this frame is built and not yet drawn
};
PanelState panel{false, false, false, nullptr, nullptr, 1.0f, false};

struct BannerState {
  bool started;
  uint64_t start_ms, end_ms;
  int corner;  // bit 0 right, bit 1 bottom
};
BannerState banner{};

// Why what the panel changes cannot be kept ("cannot write PATH (reason)"),
// found as the panel opens and after a save that failed; empty when it can.
char settings_problem[1200] = "";

constexpr const char* kLater[] = {"Read at startup. Change it in the launcher.", "Applies on the next level load.",
                                  "Applies now if fullscreen, else on ALT+ENTER."};
enum Later { NOW = -1, AT_STARTUP = 0, NEXT_LEVEL = 1, ON_FULLSCREEN = 2 };

// The combo boxes' lists: "None" and the key names; the targets of rebinds
// and joystick bindings.
constexpr int kKeyItems = INPUT_KEY_NAME_ROWS + 1;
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
  int row;  // -1 when none
  bool baseline_taken;
  uint32_t buttons;
  int32_t axes[32];
  int axis_count;
};
CaptureState capture{-1, false, 0, {}, 0};

// Start-up values shown by the greyed controls.
int startup(int32_t value) { return value ? 1 : 0; }

void record(const char* label) {
  if (!panel_control_hook) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  panel_control_hook(label, a.x, a.y, b.x, b.y);
}

void tooltip(const char* text, int later, const char* startup_value = nullptr) {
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
  ImGui::SameLine();
  if (button("-")) *remove = row;
}

// Takes row `remove` out of the first `*count` rows, closing the gap.
template <typename Row>
void drop_row(Row* rows, int* count, int remove) {
  for (int i = remove; i + 1 < *count; ++i) rows[i] = rows[i + 1];
  --*count;
}

// ---- Tabs ------------------------------------------------------------------

void devices_tab() {
  ImGui::SeparatorText("Devices");
  startup_check("No sound (-OS)", eng_sound_request == 64, "Turns off sound effects.");
  startup_check("No music (-OM)", eng_music_request == 128, "Turns off MIDI music.");
  startup_check("No CD audio (-OCD)", !opt.cd_audio, "Turns off CD audio.");
  startup_check("No audio at all (-OT)", !snd_timer_on, "Turns off all sound and music at once.");
  startup_check("No joystick (-NJ)", !(input_device_flags & 0x02), "Ignores any joystick.");
  startup_check("No mouse (-NM)", !(input_device_flags & 0x01), "Ignores the mouse.");
  ImGui::SeparatorText("Volume");
  slider("Sound volume, percent (-SVOL)", &opt.sound_vol, 0, 400,
         "Sound effects volume. The game's own volume settings still work.", 140, true, "%d%%");
  slider("Music volume, percent (-MVOL)", &opt.music_vol, 0, 400,
         "Music volume. 0 stops the music; raising it again resumes the track.", 140, true, "%d%%");
  ImGui::TextDisabled("CD music from .ogg files changes when the next track starts.");
}

void display_tab() {
  startup_check("Start in a window (-WND)", !(eng_display_flags & 0x01),
                "Starts in a window instead of fullscreen. ALT+ENTER switches.");
  if (check("Exclusive fullscreen (-FSEXCL)", &opt.fullscreen_exclusive,
            "Fullscreen changes the monitor's resolution. Off: borderless, at desktop resolution.", ON_FULLSCREEN,
            !opt.fullscreen_window))
    plat_reapply_fullscreen();
  if (check("Fullscreen as a window (-FSWIN)", &opt.fullscreen_window,
            "Fullscreen as a borderless window. Use it if the Windows Game Bar or another overlay doesn't appear "
            "over the game.",
            ON_FULLSCREEN))
    plat_reapply_fullscreen();
  startup_check("No vsync (-NVSYNC)", !opt.vsync, "Stops waiting for the display. Very high frame rates can break some games.");
  slider("Frame cap when vsync is off (-MAXFPS)", &opt.max_fps, 0, 1000,
         "Limits the frame rate while vsync is off. 0 is no limit.", 90, !opt.vsync);
  ImGui::SeparatorText("Window size (-RESW/-RESH)");
  const bool windowed = !plat_is_fullscreen();
  const char* size_tip = "The window's size. The picture is scaled to fit it.";
  slider("Width", &opt.res_w, 160, 16384, size_tip, 90, windowed);
  bool released = ImGui::IsItemDeactivatedAfterEdit();
  slider("Height", &opt.res_h, 160, 16384, size_tip, 90, windowed);
  released = ImGui::IsItemDeactivatedAfterEdit() || released;
  if (released) plat_apply_window_size();
  if (!windowed) ImGui::TextDisabled("In fullscreen the size is the display's.");
}

void enhancements_tab() {
  const bool gl = panel_opengl_world() != 0;
  ImGui::SeparatorText("Graphics");
  int32_t gl_value = gl ? 1 : 0;
  if (check("OpenGL renderer (-GL)", &gl_value, "Draws with OpenGL instead of the original software renderer."))
    plat_request_renderer_toggle();
  check("Override the field of view (-FOV)", &opt.fov_override,
        "Sets the field of view. The game's own zoom effects stop working.");
  slider("Degrees  (the game's own zoom stops working)", &opt.fov_degrees, 23, 143,
         "Sets the field of view. The game's own zoom effects stop working.", 90, opt.fov_override != 0);
  check("Widescreen (-WS)", &opt.widescreen, "Fills the whole window instead of 4:3 with black bars.", NOW, gl);
  check("Stretch the HUD to the widescreen (-SHUD)", &opt.stretch_hud,
        "Stretches the HUD across the wide view instead of keeping it 4:3.", NOW, gl && opt.widescreen);
  check("Ambient occlusion (-SSAO)", &opt.ssao, "Darkens corners and creases for extra depth. Costs GPU time.", NOW, gl);
  slider("Radius", &opt.ssao_radius, 1, 1000, "How far the shading reaches from each corner.", 90, gl && opt.ssao);
  slider("Strength %", &opt.ssao_strength, 0, 100, "How dark the shading gets.", 90, gl && opt.ssao);
  check("Smooth distant textures (-MIPMAPS)", &opt.mipmaps,
        "Smooths distant textures and stops shimmering. Uses more memory.", NOW, gl);
  check("Smooth fog (-SMOOTHFOG)", &opt.smooth_fog, "Distant surfaces fade into darkness smoothly instead of in bands.",
        NOW, gl);
  int32_t fps = panel_fps_shown();
  if (check("Show FPS (-FPS)", &fps, "Shows the frame rate in the corner of the view.")) plat_set_fps_shown(fps);

  ImGui::SeparatorText("Input");
  check("Mouse look (-ML)", &opt.mouse_look,
        "Turns the view with the mouse. Some cutscenes that turn the camera may not work.");
  const char* sens_tip = "Mouse look speed for each axis, in percent.";
  slider("Sensitivity X", &opt.mouse_sens_x, 1, 1000, sens_tip, 140, opt.mouse_look != 0);
  slider("Sensitivity Y", &opt.mouse_sens_y, 1, 1000, sens_tip, 140, opt.mouse_look != 0);
  check("Modern WASD movement (-MI)", &opt.modern_input,
        "The keys on the Keys tab walk and sidestep, replacing the game's own movement.");
  check("Trigger WASD events (-MIEV)", &opt.modern_events,
        "The movement keys also reach the game, for cheats and keys it reads itself. Some games then do two "
        "things at once.",
        NOW, opt.modern_input != 0);
  check("Pin the cursor to the view's centre (-CURLOCK)", &opt.cursor_lock,
        "Keeps the cursor on the crosshair, so clicks hit what you face.");

  ImGui::SeparatorText("Timing and physics");
  check("Fixed game speed (-DETERMINISTIC)", &opt.deterministic,
        "The game runs at a fixed rate, the same on every computer.");
  int32_t hz = opt.sim_hz > 0 ? opt.sim_hz : 32;
  if (slider("Steps per second (-SIMHZ)", &hz, 1, 240,
             "16 is the speed the games were made for. 32 or more is smoother; keep the texture fix below on.", 90,
             opt.deterministic != 0))
    opt.sim_hz = hz;
  check("Smooth movement between steps (-INTERP)", &opt.interp,
        "Smooths movement between steps, for high refresh rates. Adds a tiny delay.", NOW, opt.deterministic != 0);
  check("Fix texture animation speed (-FCD)", &opt.fixed_cycle,
        "Animated textures run at their intended speed, not as fast as the frame rate.");
  check("Fix jumps and falls (-FVZ)", &opt.fix_vz, "Jumps and falls behave the same at any frame rate.");
  slider("Jump and fall strength %", &opt.vz_scale, 1, 1000,
         "Jump height and fall speed. 400% matches the games running at 16 frames a second.", 90, opt.fix_vz != 0);
  check("Fix walking through walls at corners (-FWALL)", &opt.fix_wall,
        "Stops the player slipping through walls or losing the ground at some corners.");

  ImGui::SeparatorText("Compatibility");
  check("CD music from .ogg files (-OGGCD)", &opt.oggcd,
        "Plays track2.ogg, track3.ogg... from the game's folder instead of the CD.");
  check("Load game patches (-PATCH)", &opt.patches, "Uses fixed or replacement files from an velmorpatch folder.",
        NEXT_LEVEL);
  check("Engine default keys (-IQSC)", &opt.internal_qsc,
        "Adds the engine's default keys, such as F10 to quit. A game's own keys win.", NEXT_LEVEL);
  startup_check("Support games for engine V3.680 (-V368)", startup(opt.compat368),
                "Lets games made for the older V3.680 engine load.");
  startup_check("Support games for engine V3.56 (-V356)", startup(opt.compat356),
                "Lets games made for the older V3.56 engine load.");
  startup_check("Support games for engine V3.08 (-V308)", startup(opt.v308),
                "Makes games made for the 1995 V3.08 engine version play correctly. Known ones turn it on; leave it "
                "off for others.");
}

// Rewrites the alias list with one row changed, added or removed.
void set_aliases(const KeyAlias* rows, int count) {
  input_alias_clear();
  for (int i = 0; i < count; ++i) input_alias_add(rows[i].target, rows[i].source);
}
void set_joybinds(const JoyBinding* rows, int count) {
  input_joybind_clear();
  for (int i = 0; i < count; ++i)
    input_joybind_add(rows[i].source_kind, rows[i].source, rows[i].target_kind, rows[i].target);
}

bool target_combo(const char* id, uint32_t* code) {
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
  if (!opt.modern_input) ImGui::BeginDisabled();
  panel_key_combo("Walk forward", &opt.key_forward);
  panel_key_combo("Walk backward", &opt.key_back);
  panel_key_combo("Strafe left", &opt.key_left);
  panel_key_combo("Strafe right", &opt.key_right);
  if (!opt.modern_input) ImGui::EndDisabled();

  ImGui::SeparatorText("Key rebinding");
  check("Enable rebinds (-REBIND)", &opt.rebind_enable,
        "Each row makes the game treat the right key as the left one too. Either can be a mouse button.");
  ImGui::TextUnformatted("In each row, pressing the key on the RIGHT also presses the key on the LEFT.");
  ImGui::TextUnformatted("The right key keeps doing what it did before.");
  if (!opt.rebind_enable) ImGui::BeginDisabled();
  KeyAlias rows[INPUT_MAX_ALIASES];
  int count = input_alias_count();
  if (count > INPUT_MAX_ALIASES) count = INPUT_MAX_ALIASES;
  for (int i = 0; i < count; ++i) rows[i] = *input_alias_at(i);
  bool changed = false;
  int remove = -1;
  for (int i = 0; i < count; ++i) {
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
  if (button("+", count < INPUT_MAX_ALIASES)) {
    const uint32_t backspace = static_cast<uint32_t>(input_key_code("BKSP"));
    rows[count++] = KeyAlias{backspace, backspace};
    changed = true;
  }
  if (changed) set_aliases(rows, count);
  ImGui::Text("%d of %d rows", count, INPUT_MAX_ALIASES);
  if (!opt.rebind_enable) ImGui::EndDisabled();
}

void capture_step(JoyBinding* rows, int count) {
  if (capture.row < 0) return;
  if (capture.row >= count) {
    capture.row = -1;
    return;
  }
  int32_t axes[32];
  uint32_t buttons = 0;
  int n = plat_joy_read(axes, 32, &buttons);
  if (!capture.baseline_taken) {
    capture.baseline_taken = true;
    capture.buttons = buttons;
    capture.axis_count = n;
    for (int i = 0; i < n; ++i) capture.axes[i] = axes[i];
    return;
  }
  JoyBinding& row = rows[capture.row];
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
  const int limit = n < capture.axis_count ? n : capture.axis_count;
  for (int i = 0; i < limit; ++i) {
    const int32_t d = axes[i] - capture.axes[i];
    if (d > 12000 || d < -12000) {
      row.source_kind = d > 0 ? JOY_SRC_AXIS_POS : JOY_SRC_AXIS_NEG;
      row.source = static_cast<uint32_t>(i);
      capture.row = -1;
      set_joybinds(rows, count);
      return;
    }
  }
}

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
      ImGui::ProgressBar(axes[i] / 32767.0f * 0.5f + 0.5f, ImVec2(150 * panel.scale, 0), overlay);
    }
    int shown = 0;
    for (int b = 0; b < 32; ++b) {
      const bool pressed = (buttons >> b) & 1;
      if (b > 15 && !pressed) continue;
      if (shown % 8 != 0) ImGui::SameLine();
      ImGui::TextColored(pressed ? ImVec4(0.4f, 1.0f, 0.4f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f), "%d", b);
      ++shown;
    }
    ImGui::Text("JOYSTICK_X %d   JOYSTICK_Y %d", input_forces.joy_rotation, input_forces.joy_ahead);
  } else {
    ImGui::TextUnformatted("(no joystick found)");
  }

  ImGui::SeparatorText("Joystick look");
  check("Turn the view with the stick (-JL)", &opt.joy_look, "Turns the view with a second stick.");
  const bool look = opt.joy_look != 0;
  const char* axis_tip = "Which axis turns the view. The in-game panel's Joystick tab shows the numbers.";
  slider("Look axis X (-JLAX)", &opt.joy_axis_x, 0, 31, axis_tip, 90, look);
  slider("Look axis Y (-JLAY)", &opt.joy_axis_y, 0, 31, axis_tip, 90, look);
  const char* speed_tip = "100% is one full turn a second with the stick pushed all the way.";
  slider("Yaw speed % (-JLX)", &opt.joy_sens_x, 1, 1000, speed_tip, 90, look);
  slider("Pitch speed % (-JLY)", &opt.joy_sens_y, 1, 1000, speed_tip, 90, look);
  slider("Deadzone % (-JLDZ)", &opt.joy_deadzone, 0, 90, "Ignores small stick movements near the centre.", 90, look);
  check("Invert pitch (-JLINV)", &opt.joy_invert, "Flips up and down.", NOW, look);
  ImGui::TextUnformatted("100% speed is one full turn a second with the stick held right over.");

  ImGui::SeparatorText("Strafe");
  check("Strafe instead of turning (-JSTRAFE)", &opt.joy_strafe,
        "Pushing the stick left or right sidesteps instead of turning.");
  ImGui::TextUnformatted("Left and right sidestep instead of turning, like A and D with modern WASD movement.");
  ImGui::TextUnformatted("Use it with joystick look or mouse look, or only the arrow keys will turn you.");
  const char* strafe_tip = "Which axis walks and sidesteps.";
  slider("Strafe axis X (-JSAX)", &opt.joy_strafe_axis_x, 0, 31, strafe_tip, 90, opt.joy_strafe != 0);
  slider("Strafe axis Y (-JSAY)", &opt.joy_strafe_axis_y, 0, 31, strafe_tip, 90, opt.joy_strafe != 0);

  ImGui::SeparatorText("Buttons and triggers");
  check("Enable joystick bindings (-JBIND)", &opt.joybind_enable, "Each row makes a button or trigger press a key.");
  ImGui::TextUnformatted("A trigger counts as an axis: pick Axis + and its number. The bars at the top");
  ImGui::TextUnformatted("show each axis and button live, which is how to find the numbers.");
  if (!opt.joybind_enable) ImGui::BeginDisabled();
  JoyBinding rows[INPUT_MAX_JOYBINDS];
  int count = input_joybind_count();
  if (count > INPUT_MAX_JOYBINDS) count = INPUT_MAX_JOYBINDS;
  for (int i = 0; i < count; ++i) rows[i] = *input_joybind_at(i);
  capture_step(rows, count);
  for (int i = 0; i < count; ++i) rows[i] = *input_joybind_at(i);
  bool changed = false;
  int remove = -1;
  static const char* const kinds[] = {"Button", "Axis +", "Axis -"};
  for (int i = 0; i < count; ++i) {
    ImGui::PushID(i);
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
    if (button(capturing ? "press it" : "...")) {
      if (capturing) capture.row = -1;
      else start_capture(i);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("presses");
    ImGui::SameLine();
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
    if (capture.row == remove) capture.row = -1;
    else if (capture.row > remove) --capture.row;
  }
  if (button("+", count < INPUT_MAX_JOYBINDS)) {
    rows[count] = JoyBinding{JOY_SRC_BUTTON, 0, JOY_TGT_KEY, static_cast<uint32_t>(input_key_code("BKSP"))};
    start_capture(count);
    ++count;
    changed = true;
  }
  if (changed) set_joybinds(rows, count);
  ImGui::Text("%d of %d rows", count, INPUT_MAX_JOYBINDS);
  if (!opt.joybind_enable) ImGui::EndDisabled();
  if (button("Save joystick bindings to dravo.cfg") && !panel_save_joybinds())
    std::snprintf(settings_problem, sizeof settings_problem, "%s", cfg_write_error());
}

void about_tab() {
  ImGui::TextUnformatted(PANEL_BANNER_TEXT);
  ImGui::TextUnformatted("dravo - a runtime for games of the VELMOR engine, for Linux.");
}

bool tab(const char* label) {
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
    const float sx = screen.x / static_cast<float>(w), sy = screen.y / static_cast<float>(h);
    const float left = picture[0] * sx, top = picture[1] * sy;
    const float right = (picture[0] + picture[2]) * sx, bottom = (picture[1] + picture[3]) * sy;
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

uint64_t (*panel_clock_ms)() = default_clock;
void (*panel_control_hook)(const char* label, float x0, float y0, float x1, float y1) = nullptr;

float panel_scale_for_height(int height) {
  if (height <= 0) return 1.0f;
  float s = static_cast<float>(height) / 1080.0f;
  return s < 1.0f ? 1.0f : s > 4.0f ? 4.0f : s;
}
float panel_current_scale() { return panel.scale; }

float panel_banner_alpha(uint64_t now_ms) {
  if (!banner.started || now_ms < banner.start_ms || now_ms >= banner.end_ms) return 0.0f;
  const uint64_t left = banner.end_ms - now_ms;
  return left >= 1000 ? 1.0f : static_cast<float>(left) / 1000.0f;
}

void panel_set_scale(float scale) {
  if (!panel.set_up) return;
  panel.scale = scale;
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  style.FontScaleMain = scale;
  ImGui::GetStyle() = style;
}

int panel_setup(SDL_Window* window, SDL_Renderer* renderer, void* gl_context) {
  panel_shutdown();
  if (!window || (!renderer && !gl_context)) return 0;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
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
  ImGui_ImplSDL3_ProcessEvent(event);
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
  if (banner.started) return;
  banner.started = true;
  banner.start_ms = panel_clock_ms();
  banner.end_ms = banner.start_ms + 11000;
  // SDL's own generator: the game's random sequence is not touched.
  banner.corner = static_cast<int>(SDL_rand(4));
}

void panel_set_banner_corner(int corner) { banner.corner = corner & 3; }

int panel_prepare_frame() {
  if (!panel.set_up) return 0;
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
  return data && data->TotalVtxCount > 0 ? 1 : 0;
}

void panel_draw_frame() {
  if (!panel.set_up) return;
  if (!panel.prepared) panel_prepare_frame();
  panel.prepared = false;
  if (panel.opengl) {
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return;
  }
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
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
  if (changed) *key_setting = index == 0 ? 0 : input_key_names[index - 1].code;
  return changed ? 1 : 0;
}

void panel_install_hooks(PlatHooks* hooks) {
  if (!hooks) return;
  hooks->panel_handle_event = panel_handle_event;
  hooks->panel_start_banner = panel_start_banner;
  hooks->panel_is_open = panel_is_open;
  hooks->panel_set_open = panel_set_open;
  hooks->panel_setup = panel_setup;
  hooks->panel_shutdown = panel_shutdown;
  hooks->panel_prepare_frame = panel_prepare_frame;
  hooks->panel_draw_frame = panel_draw_frame;
  hooks->panel_save_settings = panel_save_settings;
}
