#include "frontend/launcher/launcher.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine/config.h"
#include "core/input/input.h"
#include "core/msg.h"

const char* const launch_check_keys[LAUNCH_CHECK_COUNT] = {
    "no_cd",       "no_sound",     "no_music",      "max_fps_on",    "patches",
    "internal_qsc", "deterministic", "interp",      "no_timed",      "no_joy",
    "no_mouse",    "windowed",     "no_vsync",      "console",       "fullscreen_exclusive",
    "fullscreen_window", "use_err", "fixed_cycle",  "opengl",        "mouse_look",
    "modern_input", "modern_events", "fix_vz",      "fix_wall",      "widescreen",
    "stretch_hud", "ssao",         "mipmaps",       "smooth_fog",    "oggcd",
    "cursor_lock", "fov_override", "show_fps",      "compat368",     "compat356",
    "v308",        "rebind_on",    "joy_look",      "joy_invert",    "joy_strafe",
    "joybind_on",
};
const char* const launch_spin_keys[LAUNCH_SPIN_COUNT] = {
    "err_limit",   "mouse_sens_x", "mouse_sens_y",  "vz_scale",      "max_fps",
    "sim_hz",      "ssao_radius",  "ssao_strength", "fov_degrees",   "sound_vol",
    "music_vol",   "res_w",        "res_h",         "joy_axis_x",    "joy_axis_y",
    "joy_strafe_axis_x", "joy_strafe_axis_y", "joy_sens_x", "joy_sens_y", "joy_deadzone",
};

namespace {

constexpr const char* kSevenBlanks = "       ";

LauncherState* state_of(void* data) { return static_cast<LauncherState*>(data); }
void on_changed(UiControl*, void* data) { launch_refresh_window(state_of(data)); }

UiControl* group(UiControl* parent, const char* title, UiControl* content) {
  UiControl* g = ui_new_group(title);
  ui_group_set_child(g, content);
  ui_box_append(parent, g, false);
  return content;
}

UiControl* check(LauncherState* s, LaunchCheck slot, const char* label, const char* tooltip) {
  UiControl* c = ui_new_check(label);
  ui_check_on_toggled(c, on_changed, s);
  if (tooltip) ui_control_set_tooltip(c, tooltip);
  s->checks[slot] = c;
  return c;
}

UiControl* spin(LauncherState* s, LaunchSpin slot, int minimum, int maximum) {
  UiControl* n = ui_new_spin(minimum, maximum);
  ui_spin_on_changed(n, on_changed, s);
  s->spins[slot] = n;
  return n;
}

// A row of a label that begins with blanks and a number box.
UiControl* indented_row(LauncherState* s, UiControl* box, const char* label, LaunchSpin slot,
                        int minimum, int maximum, const char* tooltip) {
  UiControl* row = ui_new_padded_hbox();
  ui_box_append(row, ui_new_label((std::string(kSevenBlanks) + label).c_str()), false);
  ui_box_append(row, spin(s, slot, minimum, maximum), false);
  ui_control_set_tooltip(row, tooltip);
  ui_box_append(box, row, false);
  return row;
}

UiControl* check_spin_row(LauncherState* s, UiControl* box, const char* label, int minimum,
                          int maximum, int initial, UiControl** check_slot,
                          UiControl** spin_slot, const char* tooltip) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* c = ui_new_check(label);
  ui_check_on_toggled(c, on_changed, s);
  UiControl* n = ui_new_spin(minimum, maximum);
  ui_spin_set_value(n, initial);
  ui_spin_on_changed(n, on_changed, s);
  ui_box_append(row, c, false);
  ui_box_append(row, n, false);
  ui_control_set_tooltip(row, tooltip);
  ui_box_append(box, row, false);
  *check_slot = c;
  *spin_slot = n;
  launch_add_dependency(s, n, c);
  return row;
}

UiControl* browse_row(LauncherState* s, UiControl* form, const char* label, UiHandler browse,
                      const char* tooltip) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* entry = ui_new_entry();
  ui_entry_on_changed(entry, on_changed, s);
  UiControl* button = ui_new_button("Browse...");
  ui_button_on_clicked(button, browse, s);
  ui_box_append(row, entry, true);
  ui_box_append(row, button, false);
  ui_control_set_tooltip(row, tooltip);
  ui_form_append(form, label, row, false);
  return entry;
}

UiControl* plain_entry(LauncherState* s, UiControl* form, const char* label, const char* tooltip) {
  UiControl* e = ui_new_entry();
  ui_entry_on_changed(e, on_changed, s);
  ui_control_set_tooltip(e, tooltip);
  ui_form_append(form, label, e, false);
  return e;
}

void browse_folder(LauncherState* s, UiControl* target) {
  std::string path;
  if (!ui_open_folder(s->window, &path)) return;
  ui_entry_set_text(target, path.c_str());
  launch_refresh_window(s);
}

void on_browse_script(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->script, LF_SCRIPT); }
void on_browse_archive(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->archive, LF_ARCHIVE); }
void on_browse_map(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->map, LF_MAP); }
void on_browse_data(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->data_file, LF_DATA); }
void on_browse_game_folder(UiControl*, void* d) { browse_folder(state_of(d), state_of(d)->game_folder); }
void on_browse_save_path(UiControl*, void* d) { browse_folder(state_of(d), state_of(d)->save_path); }

UiControl* game_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* form = ui_new_padded_form();
  s->script = browse_row(s, form, "Script (-QSC)", on_browse_script,
                         "The game's main script (.QSC) to run. Empty with an archive chosen: the "
                         "archive's own.");
  s->archive = browse_row(s, form, "Archive (-QAR)", on_browse_archive,
                          "The game's resource archive (.QAR), for games shipped as one file.");
  s->map = browse_row(s, form, "Map (-QLV)", on_browse_map,
                      "Loads this map instead of the one the game names.");
  s->data_file = browse_row(s, form, "Data file (-QBN)", on_browse_data,
                            "Reads this data file instead of DRAVO.QBN.");
  s->game_folder = browse_row(s, form, "Game folder", on_browse_game_folder,
                              "The game's folder. Filled in when you pick a file with Browse.");
  s->save_path = browse_row(s, form, "Save path (-DIR)", on_browse_save_path, "Where saved games go.");
  s->define = plain_entry(s, form, "Define (-D name,value)",
                          "Passes a setting to the game, as name,value. Only if a game's "
                          "instructions ask.");
  ui_box_append(page, form, false);
  check_spin_row(s, page, "Error limit (-E)", 0, 9999, 100, &s->checks[LC_USE_ERR],
                 &s->spins[LS_ERR_LIMIT],
                 "Keeps going past this many script errors instead of stopping at the first.");
  return page;
}

UiControl* devices_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* box = group(page, "Devices", ui_new_padded_vbox());
  struct Row {
    LaunchCheck slot;
    const char* label;
    const char* tooltip;
  };
  for (const Row& r : {Row{LC_NO_SOUND, "No sound (-OS)", "Turns off sound effects."},
                       Row{LC_NO_MUSIC, "No music (-OM)", "Turns off MIDI music."},
                       Row{LC_NO_CD, "No CD audio (-OCD)", "Turns off CD audio."},
                       Row{LC_NO_TIMED, "No audio at all (-OT)", "Turns off all sound and music at once."},
                       Row{LC_NO_JOY, "No joystick (-NJ)", "Ignores any joystick."},
                       Row{LC_NO_MOUSE, "No mouse (-NM)", "Ignores the mouse."}})
    ui_box_append(box, check(s, r.slot, r.label, r.tooltip), false);
  UiControl* form = group(page, "Volume", ui_new_padded_form());
  UiControl* sound = spin(s, LS_SOUND_VOL, 0, 400);
  ui_control_set_tooltip(sound, "Sound effects volume. The game's own volume settings still work.");
  ui_form_append(form, "Sound volume, percent (-SVOL)", sound, false);
  UiControl* music = spin(s, LS_MUSIC_VOL, 0, 400);
  ui_control_set_tooltip(music, "Music volume. 0 stops the music; raising it again resumes the track.");
  ui_form_append(form, "Music volume, percent (-MVOL)", music, false);
  return page;
}

UiControl* display_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  ui_box_append(page, check(s, LC_WINDOWED, "Start in a window (-WND)",
                            "Starts in a window instead of fullscreen. ALT+ENTER switches."), false);
  ui_box_append(page, check(s, LC_CONSOLE, "Show the console (-CONSOLE)",
                            "Opens a window with the engine's messages. Useful when reporting a "
                            "problem."), false);
  ui_box_append(page, check(s, LC_FULLSCREEN_EXCLUSIVE,
                            "Exclusive fullscreen, changes the display mode (-FSEXCL)",
                            "Fullscreen changes the monitor's resolution. Off: borderless, at "
                            "desktop resolution."), false);
  ui_box_append(page, check(s, LC_FULLSCREEN_WINDOW, "Fullscreen as a window (-FSWIN)",
                            "Fullscreen as a borderless window. Use it if the Windows Game Bar or "
                            "another overlay doesn't appear over the game."), false);
  ui_box_append(page, check(s, LC_NO_VSYNC, "No vsync (-NVSYNC)",
                            "Stops waiting for the display. Very high frame rates can break some "
                            "games."), false);
  check_spin_row(s, page, "Frame cap when vsync is off (-MAXFPS)", 0, 1000, 500,
                 &s->checks[LC_MAX_FPS_ON], &s->spins[LS_MAX_FPS],
                 "Limits the frame rate while vsync is off. 0 is no limit.");
  launch_add_dependency(s, s->checks[LC_MAX_FPS_ON], s->checks[LC_NO_VSYNC]);
  launch_add_dependency(s, s->spins[LS_MAX_FPS], s->checks[LC_NO_VSYNC]);
  UiControl* size = ui_new_padded_hbox();
  ui_box_append(size, ui_new_label("Window size (-RESW/-RESH)"), false);
  ui_box_append(size, spin(s, LS_RES_W, 160, 16384), false);
  ui_box_append(size, ui_new_label("x"), false);
  ui_box_append(size, spin(s, LS_RES_H, 160, 16384), false);
  ui_control_set_tooltip(size, "The window's size. The picture is scaled to fit it.");
  ui_box_append(page, size, false);
  return page;
}

UiControl* network_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  check_spin_row(s, page, "Node number (-NODE)", 0, 1, 0, &s->node_on, &s->node,
                 "Starts a two-player game. One player is node 0, the other node 1.");
  UiControl* form = ui_new_padded_form();
  s->player = plain_entry(s, form, "Player name (-PLAYER)", "Your name in a network game.");
  s->peer = plain_entry(s, form, "Peer address (-NETIP)",
                        "The other player's address. Leave empty to find them on the local network.");
  ui_box_append(page, form, false);
  check_spin_row(s, page, "Base port (-NETPORT)", 1, 65534, 2300, &s->port_on, &s->port,
                 "Node 0 uses this port and node 1 the next. Both players need the same value.");
  ui_box_append(page,
                ui_new_label("Two players: one picks node 0 and the other node 1. Enter the\nother "
                             "player's address, or leave it empty to find them on the\nlocal network."),
                false);
  return page;
}

UiControl* demo_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  s->demo = ui_new_radio();
  for (const char* t : {"Off", "Record a demo (-R)", "Replay a demo (-P)"}) ui_radio_append(s->demo, t);
  ui_radio_on_selected(s->demo, on_changed, s);
  group(page, "Demo tape", s->demo);
  return page;
}

UiControl* enhancements_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* gfx = group(page, "Graphics", ui_new_padded_vbox());
  auto add = [&](UiControl* box, LaunchCheck slot, const char* label, const char* tooltip) {
    ui_box_append(box, check(s, slot, label, tooltip), false);
    return s->checks[slot];
  };
  UiControl* gl = add(gfx, LC_OPENGL, "OpenGL renderer (-GL)",
                      "Draws with OpenGL instead of the original software renderer.");
  const char* fov_tip = "Sets the field of view. The game's own zoom effects stop working.";
  UiControl* fov = add(gfx, LC_FOV_OVERRIDE, "Override the field of view (-FOV)", fov_tip);
  launch_add_dependency(s, indented_row(s, gfx, "Degrees  (the game's own zoom stops working)",
                                        LS_FOV_DEGREES, 23, 143, fov_tip), fov);
  UiControl* ws = add(gfx, LC_WIDESCREEN, "Widescreen (-WS)",
                      "Fills the whole window instead of 4:3 with black bars.");
  launch_add_dependency(s, ws, gl);
  launch_add_dependency_pair(s, add(gfx, LC_STRETCH_HUD, "Stretch the HUD to the widescreen (-SHUD)",
                                    "Stretches the HUD across the wide view instead of keeping it 4:3."),
                             gl, ws);
  UiControl* ssao = add(gfx, LC_SSAO, "Ambient occlusion (-SSAO)",
                        "Darkens corners and creases for extra depth. Costs GPU time.");
  launch_add_dependency(s, ssao, gl);
  launch_add_dependency_pair(s, indented_row(s, gfx, "Radius", LS_SSAO_RADIUS, 1, 1000,
                                             "How far the shading reaches from each corner."),
                             gl, ssao);
  launch_add_dependency_pair(s, indented_row(s, gfx, "Strength %", LS_SSAO_STRENGTH, 0, 100,
                                             "How dark the shading gets."),
                             gl, ssao);
  launch_add_dependency(s, add(gfx, LC_MIPMAPS, "Smooth distant textures (-MIPMAPS)",
                               "Smooths distant textures and stops shimmering. Uses more memory."), gl);
  launch_add_dependency(s, add(gfx, LC_SMOOTH_FOG, "Smooth fog (-SMOOTHFOG)",
                               "Distant surfaces fade into darkness smoothly instead of in bands."), gl);
  add(gfx, LC_SHOW_FPS, "Show FPS (-FPS)", "Shows the frame rate in the corner of the view.");

  UiControl* input = group(page, "Input", ui_new_padded_vbox());
  UiControl* ml = add(input, LC_MOUSE_LOOK, "Mouse look (-ML)",
                      "Turns the view with the mouse. Some cutscenes that turn the camera may not work.");
  UiControl* sens = ui_new_padded_hbox();
  ui_box_append(sens, ui_new_label((std::string(kSevenBlanks) + "Sensitivity  X").c_str()), false);
  ui_box_append(sens, spin(s, LS_MOUSE_SENS_X, 1, 1000), false);
  ui_box_append(sens, ui_new_label("Y"), false);
  ui_box_append(sens, spin(s, LS_MOUSE_SENS_Y, 1, 1000), false);
  ui_control_set_tooltip(sens, "Mouse look speed for each axis, in percent.");
  ui_box_append(input, sens, false);
  launch_add_dependency(s, sens, ml);
  UiControl* mi = add(input, LC_MODERN_INPUT, "Modern WASD movement (-MI)",
                      "The keys on the Keys tab walk and sidestep, replacing the game's own movement.");
  UiControl* events = ui_new_padded_hbox();
  ui_box_append(events, ui_new_label("      "), false);
  ui_box_append(events, check(s, LC_MODERN_EVENTS, "Trigger WASD events (-MIEV)", nullptr), false);
  ui_control_set_tooltip(events, "The movement keys also reach the game, for cheats and keys it reads "
                                 "itself. Some games then do two things at once.");
  ui_box_append(input, events, false);
  launch_add_dependency(s, events, mi);
  add(input, LC_CURSOR_LOCK, "Pin the cursor to the view's centre (-CURLOCK)",
      "Keeps the cursor on the crosshair, so clicks hit what you face.");

  UiControl* timing = group(page, "Timing and physics", ui_new_padded_vbox());
  UiControl* det = add(timing, LC_DETERMINISTIC, "Fixed game speed (-DETERMINISTIC)",
                       "The game runs at a fixed rate, the same on every computer.");
  launch_add_dependency(s, indented_row(s, timing, "Steps per second (-SIMHZ)", LS_SIM_HZ, 1, 240,
                                        "16 is the speed the games were made for. 32 or more is "
                                        "smoother; keep the texture fix below on."), det);
  launch_add_dependency(s, add(timing, LC_INTERP,
                               (std::string(kSevenBlanks) + "Smooth movement between steps (-INTERP)").c_str(),
                               "Smooths movement between steps, for high refresh rates. Adds a tiny delay."),
                        det);
  add(timing, LC_FIXED_CYCLE, "Fix texture animation speed (-FCD)",
      "Animated textures run at their intended speed, not as fast as the frame rate.");
  UiControl* vz = add(timing, LC_FIX_VZ, "Fix jumps and falls (-FVZ)",
                      "Jumps and falls behave the same at any frame rate.");
  launch_add_dependency(s, indented_row(s, timing, "Jump and fall strength %", LS_VZ_SCALE, 1, 1000,
                                        "Jump height and fall speed. 400% matches the games running "
                                        "at 16 frames a second."), vz);
  add(timing, LC_FIX_WALL, "Fix walking through walls at corners (-FWALL)",
      "Stops the player slipping through walls or losing the ground at some corners.");

  UiControl* compat = group(page, "Compatibility", ui_new_padded_vbox());
  add(compat, LC_OGGCD, "CD music from .ogg files (-OGGCD)",
      "Plays track2.ogg, track3.ogg... from the game's folder instead of the CD.");
  add(compat, LC_PATCHES, "Load game patches (-PATCH)",
      "Uses fixed or replacement files from an velmorpatch folder.");
  add(compat, LC_INTERNAL_QSC, "Engine default keys (-IQSC)",
      "Adds the engine's default keys, such as F10 to quit. A game's own keys win.");
  add(compat, LC_COMPAT368, "Support games for engine V3.680 (-V368)",
      "Lets games made for the older V3.680 engine load.");
  add(compat, LC_COMPAT356, "Support games for engine V3.56 (-V356)",
      "Lets games made for the older V3.56 engine load.");
  add(compat, LC_V308, "Support games for engine V3.08 (-V308)",
      "Makes games made for the 1995 V3.08 engine version play correctly. Known ones turn it on; "
      "leave it off for others.");
  return page;
}

UiControl* key_combo_row(LauncherState* s, int k) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* combo = ui_new_combo();
  ui_combo_append(combo, "None");
  for (int n = 0; n < INPUT_KEY_NAME_ROWS; ++n) ui_combo_append(combo, input_key_names[n].name);
  ui_combo_on_selected(combo, on_changed, s);
  UiControl* capture = ui_new_button("...");
  ui_control_disable(capture);
  ui_box_append(row, combo, true);
  ui_box_append(row, capture, false);
  s->key_combos[k] = combo;
  s->key_captures[k] = capture;
  return row;
}

void on_add_rebind(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  if (s->rebind_count < kLaunchMaxRows) launch_add_rebind_row(s, 0, 0);
  launch_refresh_window(s);
}
void on_add_joybind(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  if (s->joybind_count < kLaunchMaxRows) launch_add_joybind_row(s, 0, 0, 0);
  launch_refresh_window(s);
}

// The box of a list's rows and the "+" row under it, both enabled by the check.
void row_list(LauncherState* s, UiControl* parent, UiControl* enable, UiHandler on_add, UiControl** rows,
              UiControl** add_row, UiControl** add, UiControl** count_label) {
  *rows = ui_new_padded_vbox();
  ui_box_append(parent, *rows, false);
  *add_row = ui_new_padded_hbox();
  *add = ui_new_button("+");
  ui_button_on_clicked(*add, on_add, s);
  *count_label = ui_new_label("");
  ui_box_append(*add_row, *add, false);
  ui_box_append(*add_row, *count_label, false);
  ui_box_append(parent, *add_row, false);
  launch_add_dependency(s, *rows, enable);
  launch_add_dependency(s, *add_row, enable);
}

UiControl* keys_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* top = ui_new_padded_form();
  ui_form_append(top, launch_key_rows[0].label, key_combo_row(s, 0), false);
  ui_box_append(page, top, false);
  s->wasd_form = group(page, "Modern WASD movement keys", ui_new_padded_form());
  for (int k = 1; k < kLaunchKeyCombos; ++k)
    ui_form_append(s->wasd_form, launch_key_rows[k].label, key_combo_row(s, k), false);
  launch_add_dependency(s, s->wasd_form, s->checks[LC_MODERN_INPUT]);

  UiControl* box = group(page, "Key rebinding", ui_new_padded_vbox());
  ui_box_append(box, check(s, LC_REBIND_ON, "Enable rebinds (-REBIND)",
                           "Each row makes the game treat the right key as the left one too. "
                           "Either can be a mouse button."), false);
  ui_box_append(box, ui_new_label("In each row, pressing the key on the RIGHT also presses the key on "
                                  "the LEFT."), false);
  ui_box_append(box, ui_new_label("The right key keeps doing what it did before."), false);
  row_list(s, box, s->checks[LC_REBIND_ON], on_add_rebind, &s->rebind_box, &s->rebind_add_row, &s->rebind_add,
           &s->rebind_count_label);
  return page;
}

UiControl* spin_form_row(LauncherState* s, UiControl* form, const char* label, LaunchSpin slot,
                         int minimum, int maximum, const char* tooltip) {
  UiControl* n = spin(s, slot, minimum, maximum);
  ui_control_set_tooltip(n, tooltip);
  ui_form_append(form, label, n, false);
  return n;
}

UiControl* joystick_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* look = group(page, "Joystick look", ui_new_padded_vbox());
  UiControl* jl = check(s, LC_JOY_LOOK, "Turn the view with the stick (-JL)",
                        "Turns the view with a second stick.");
  ui_box_append(look, jl, false);
  s->joy_look_form = ui_new_padded_form();
  const char* axis_tip =
      "Which axis turns the view. The in-game panel's Joystick tab shows the numbers.";
  const char* speed_tip = "100% is one full turn a second with the stick pushed all the way.";
  spin_form_row(s, s->joy_look_form, "Look axis X (-JLAX)", LS_JOY_AXIS_X, 0, 31, axis_tip);
  spin_form_row(s, s->joy_look_form, "Look axis Y (-JLAY)", LS_JOY_AXIS_Y, 0, 31, axis_tip);
  spin_form_row(s, s->joy_look_form, "Yaw speed % (-JLX)", LS_JOY_SENS_X, 1, 1000, speed_tip);
  spin_form_row(s, s->joy_look_form, "Pitch speed % (-JLY)", LS_JOY_SENS_Y, 1, 1000, speed_tip);
  spin_form_row(s, s->joy_look_form, "Deadzone % (-JLDZ)", LS_JOY_DEADZONE, 0, 90,
                "Ignores small stick movements near the centre.");
  ui_box_append(look, s->joy_look_form, false);
  UiControl* invert = check(s, LC_JOY_INVERT, "Invert pitch (-JLINV)", "Flips up and down.");
  ui_box_append(look, invert, false);
  ui_box_append(look, ui_new_label("100% speed is one full turn a second with the stick held right over."),
                false);
  launch_add_dependency(s, s->joy_look_form, jl);
  launch_add_dependency(s, invert, jl);

  UiControl* strafe = group(page, "Strafe", ui_new_padded_vbox());
  UiControl* js = check(s, LC_JOY_STRAFE, "Strafe instead of turning (-JSTRAFE)",
                        "Pushing the stick left or right sidesteps instead of turning.");
  ui_box_append(strafe, js, false);
  ui_box_append(strafe, ui_new_label("Left and right sidestep instead of turning, like A and D with "
                                     "modern WASD movement."), false);
  ui_box_append(strafe, ui_new_label("Use it with joystick look or mouse look, or only the arrow keys "
                                     "will turn you."), false);
  s->joy_strafe_form = ui_new_padded_form();
  spin_form_row(s, s->joy_strafe_form, "Strafe axis X (-JSAX)", LS_JOY_STRAFE_AXIS_X, 0, 31,
                "Which axis walks and sidesteps.");
  spin_form_row(s, s->joy_strafe_form, "Strafe axis Y (-JSAY)", LS_JOY_STRAFE_AXIS_Y, 0, 31,
                "Which axis walks and sidesteps.");
  ui_box_append(strafe, s->joy_strafe_form, false);
  launch_add_dependency(s, s->joy_strafe_form, js);

  UiControl* binds = group(page, "Buttons and triggers", ui_new_padded_vbox());
  UiControl* jb = check(s, LC_JOYBIND_ON, "Enable joystick bindings (-JBIND)",
                        "Each row makes a button or trigger press a key.");
  ui_box_append(binds, jb, false);
  ui_box_append(binds, ui_new_label("A trigger counts as an axis: pick Axis + and its number. To find "
                                    "the numbers, open"), false);
  ui_box_append(binds, ui_new_label("the in-game panel's Joystick tab, which shows each axis and "
                                    "button live."), false);
  row_list(s, binds, jb, on_add_joybind, &s->joybind_box, &s->joybind_add_row, &s->joybind_add,
           &s->joybind_count_label);
  return page;
}

UiControl* about_tab() {
  UiControl* page = ui_new_padded_vbox();
  ui_box_append(page,
                ui_new_markup_label(
                    "<b>VELMOR Orvane 0.2</b>\n\n"
                    "dravo runs games made for the VELMOR engine from their own files: scripts, "
                    "maps, archives, pictures, animations, sounds and music.\n\n"
                    "Pick the game's script or archive on the Game tab, set what you like on the "
                    "other tabs and press Run. The settings are kept in dravo.cfg beside the "
                    "program.\n\n"
                    "Built with SDL3 (zlib licence), Dear ImGui (MIT licence), GTK 3 and GLib "
                    "(LGPL 2.1 or later), FluidSynth (LGPL 2.1 or later) and libvorbis (BSD "
                    "licence).",
                    60),
                false);
  return page;
}

void add_tab(LauncherState* s, const char* name, UiControl* page) {
  ui_tab_append(s->tabs, name, ui_new_scroll_page(page));
}

void set_key_defaults(LauncherState* s) {
  for (int k = 0; k < kLaunchKeyCombos; ++k)
    ui_combo_set_selected(s->key_combos[k], launch_find_key_index(launch_key_rows[k].default_key) + 1);
}

// ---- Run, Cancel, the close box and the Reset dialog -----------------------

void on_run(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  LaunchValues v = launch_read_values(s);
  if (v.script.empty() && v.archive.empty()) return;
  ArgList list;
  std::string message;
  if (!launch_build_args(v, &list, &message)) {
    launch_free_args(&list);
    ui_error_box(s->window, "Cannot run with these settings", message.c_str());
    return;
  }
  s->game_folder_copy = v.game_folder;
  launch_free_args(&s->result);
  s->result = list;
  s->has_result = true;
  cfg_read_default();
  cfg_remove("args");
  launch_store_settings(s);
  // The game runs with these settings all the same; what is lost is said.
  if (!cfg_write()) msg_line("dravo: settings not saved: %s\n", cfg_write_error());
  ui_control_hide(s->window);
  ui_quit();
}

void on_cancel(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  launch_free_args(&s->result);
  s->has_result = false;
  ui_control_hide(s->window);
  ui_quit();
}

int on_closing(UiControl* w, void* d) {
  on_cancel(w, d);
  return 0;  // destroyed with the rest of the state
}

void close_reset_dialog(LauncherState* s, bool destroy) {
  ui_control_enable(s->window);
  UiControl* dialog = s->reset_dialog;
  s->reset_dialog = nullptr;
  if (destroy && dialog) {
    ui_control_hide(dialog);
    ui_control_destroy(dialog);
  }
}

void on_reset_cancel(UiControl*, void* d) { close_reset_dialog(state_of(d), true); }

int on_reset_closing(UiControl*, void* d) {
  close_reset_dialog(state_of(d), false);
  return 1;
}

void on_reset_confirm(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  close_reset_dialog(s, true);
  launch_apply_defaults(s);
  set_key_defaults(s);
  while (s->rebind_count) launch_remove_rebind_row(s, s->rebind_count - 1);
  launch_add_default_rebinds(s);
  while (s->joybind_count) launch_remove_joybind_row(s, s->joybind_count - 1);
  launch_add_default_joybinds(s);
  launch_refresh_window(s);
}

void on_open_reset(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  if (s->reset_dialog) return;
  UiControl* w = ui_new_window("Reset settings", 380, 110);
  ui_window_set_margined(w, true);
  ui_window_on_closing(w, on_reset_closing, s);
  UiControl* box = ui_new_padded_vbox();
  for (const char* t : {"Reset every setting to the launcher's defaults?",
                        "This includes key bindings, rebinds and joystick bindings.",
                        "The world files and the working directory are kept.",
                        "Nothing is saved until you press Run."})
    ui_box_append(box, ui_new_label(t), false);
  UiControl* row = ui_new_padded_hbox();
  ui_box_append(row, ui_new_label(""), true);
  UiControl* cancel = ui_new_button("Cancel");
  ui_button_on_clicked(cancel, on_reset_cancel, s);
  UiControl* reset = ui_new_button("Reset");
  ui_button_on_clicked(reset, on_reset_confirm, s);
  ui_box_append(row, cancel, false);
  ui_box_append(row, reset, false);
  ui_box_append(box, row, false);
  ui_window_set_child(w, box);
  s->reset_dialog = w;
  ui_control_disable(s->window);
  ui_window_center(w);
  ui_control_show(w);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string launch_read_entry_trimmed(UiControl* entry) {
  if (!entry) return "";
  std::string text = ui_entry_text(entry);
  size_t a = 0, b = text.size();
  while (a < b && is_blank(text[a])) ++a;
  while (b > a && is_blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

void launch_add_dependency(LauncherState* s, UiControl* dependent, UiControl* control) {
  EnableDependency* row = nullptr;
  for (int k = 0; k < s->dependency_count; ++k)
    if (s->dependencies[k].dependent == dependent) row = &s->dependencies[k];
  if (!row) {
    if (s->dependency_count == kLaunchMaxDependencies) return;
    row = &s->dependencies[s->dependency_count++];
    *row = EnableDependency{dependent, {}};
  }
  for (UiControl*& slot : row->controls) {
    if (slot == control) return;
    if (!slot) {
      slot = control;
      return;
    }
  }
}

void launch_add_dependency_pair(LauncherState* s, UiControl* dependent, UiControl* a, UiControl* b) {
  launch_add_dependency(s, dependent, a);
  launch_add_dependency(s, dependent, b);
}

LaunchValues launch_read_values(LauncherState* s) {
  LaunchValues v;
  v.script = launch_read_entry_trimmed(s->script);
  v.archive = launch_read_entry_trimmed(s->archive);
  v.map = launch_read_entry_trimmed(s->map);
  v.data_file = launch_read_entry_trimmed(s->data_file);
  v.game_folder = launch_read_entry_trimmed(s->game_folder);
  v.save_path = launch_read_entry_trimmed(s->save_path);
  v.define = launch_read_entry_trimmed(s->define);
  v.player = launch_read_entry_trimmed(s->player);
  v.peer = launch_read_entry_trimmed(s->peer);
  for (int k = 0; k < LAUNCH_CHECK_COUNT; ++k) v.checks[k] = s->checks[k] && ui_check_checked(s->checks[k]);
  for (int k = 0; k < LAUNCH_SPIN_COUNT; ++k) v.spins[k] = s->spins[k] ? ui_spin_value(s->spins[k]) : 0;
  v.demo = s->demo ? ui_radio_selected(s->demo) : 0;
  v.node_on = s->node_on && ui_check_checked(s->node_on);
  v.node = s->node ? ui_spin_value(s->node) : 0;
  v.port_on = s->port_on && ui_check_checked(s->port_on);
  v.port = s->port ? ui_spin_value(s->port) : 0;
  return v;
}

void launch_refresh_window(LauncherState* s) {
  for (int k = 0; k < s->dependency_count; ++k) {
    const EnableDependency& d = s->dependencies[k];
    bool enabled = true;
    for (UiControl* c : d.controls)
      if (c && !ui_check_checked(c)) enabled = false;
    ui_control_set_enabled(d.dependent, enabled);
  }
  LaunchValues v = launch_read_values(s);
  ui_control_set_enabled(s->run, !v.script.empty() || !v.archive.empty());
  ui_multiline_set_text(s->preview, launch_preview_text(v).c_str());
}

void launch_apply_defaults(LauncherState* s) {
  for (const LaunchDefault& row : launch_defaults) {
    for (int k = 0; k < LAUNCH_CHECK_COUNT; ++k)
      if (s->checks[k] && std::strcmp(launch_check_keys[k], row.key) == 0)
        ui_check_set_checked(s->checks[k], row.value != 0);
    for (int k = 0; k < LAUNCH_SPIN_COUNT; ++k)
      if (s->spins[k] && std::strcmp(launch_spin_keys[k], row.key) == 0) ui_spin_set_value(s->spins[k], row.value);
    if (s->demo && std::strcmp(kLaunchRadioKey, row.key) == 0) ui_radio_set_selected(s->demo, row.value);
  }
}

void launch_store_settings(LauncherState* s) {
  for (int k = 0; k < LAUNCH_CHECK_COUNT; ++k)
    if (s->checks[k]) cfg_set_int(launch_check_keys[k], ui_check_checked(s->checks[k]) ? 1 : 0);
  for (int k = 0; k < LAUNCH_SPIN_COUNT; ++k)
    if (s->spins[k]) cfg_set_int(launch_spin_keys[k], ui_spin_value(s->spins[k]));
  if (s->demo) cfg_set_int(kLaunchRadioKey, ui_radio_selected(s->demo));
  for (int k = 0; k < kLaunchKeyCombos; ++k) {
    int entry = ui_combo_selected(s->key_combos[k]);
    if (entry < 0) continue;
    cfg_set(launch_key_rows[k].key, entry == 0 ? "None" : ui_combo_item(s->key_combos[k], entry).c_str());
  }
  cfg_remove("rebind");
  cfg_set_int("rebind_none", s->rebind_count == 0 ? 1 : 0);
  cfg_set_int("rebind_enable", ui_check_checked(s->checks[LC_REBIND_ON]) ? 1 : 0);
  for (int k = 0; k < s->rebind_count; ++k) {
    const RebindRow& r = s->rebinds[k];
    int a = ui_combo_selected(r.left), b = ui_combo_selected(r.right);
    if (a < 0 || b < 0) continue;
    cfg_add("rebind", (ui_combo_item(r.left, a) + " " + ui_combo_item(r.right, b)).c_str());
  }
  cfg_remove("joybind");
  cfg_set_int("joybind_enable", ui_check_checked(s->checks[LC_JOYBIND_ON]) ? 1 : 0);
  for (int k = 0; k < s->joybind_count; ++k) {
    const JoybindRow& r = s->joybinds[k];
    int kind = ui_combo_selected(r.kind), target = ui_combo_selected(r.target);
    if (kind < 0 || target < 0) continue;
    char source[32];
    int n = ui_spin_value(r.number);
    if (kind == 0) std::snprintf(source, sizeof source, "BTN%d", n);
    else std::snprintf(source, sizeof source, "AXIS%d%c", n, kind == 1 ? '+' : '-');
    cfg_add("joybind", (std::string(source) + " " + ui_combo_item(r.target, target)).c_str());
  }
}

void launch_pick_file(LauncherState* s, UiControl* target, LaunchFileKind kind) {
  const FileKind& k = launch_file_kinds[kind];
  std::string pattern = launch_filter_pattern(k.extension);
  std::string path;
  if (!ui_open_file(s->window, k.filter_name, pattern.c_str(), &path) || path.empty()) return;
  size_t dot = path.rfind('.');
  bool right_kind = dot != std::string::npos &&
                    path.find_first_of("/\\", dot) == std::string::npos &&
                    strcasecmp(path.c_str() + dot + 1, k.extension) == 0;
  if (!right_kind) {
    char text[256];
    std::snprintf(text, sizeof text, "This box takes a .%s file.", k.extension);
    ui_error_box(s->window, "Wrong kind of file", text);
    return;
  }
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    if (ui_entry_text(s->game_folder).empty())
      ui_entry_set_text(s->game_folder, slash == 0 ? "/" : path.substr(0, slash).c_str());
    ui_entry_set_text(target, path.c_str() + slash + 1);
  } else {
    ui_entry_set_text(target, path.c_str());
  }
  launch_refresh_window(s);
}

LauncherState* launch_create_window() {
  auto* s = new LauncherState;
  s->window = ui_new_window("VELMOR ORVANE 0.2", 660, 520);
  ui_window_set_margined(s->window, true);
  ui_window_on_closing(s->window, on_closing, s);
  UiControl* main = ui_new_padded_vbox();
  s->tabs = ui_new_tab();
  add_tab(s, "Game", game_tab(s));
  add_tab(s, "Devices", devices_tab(s));
  add_tab(s, "Display", display_tab(s));
  add_tab(s, "Network", network_tab(s));
  add_tab(s, "Demo", demo_tab(s));
  add_tab(s, "Enhancements", enhancements_tab(s));
  add_tab(s, "Keys", keys_tab(s));
  add_tab(s, "Joystick", joystick_tab(s));
  add_tab(s, "About", about_tab());
  ui_box_append(main, s->tabs, true);
  ui_box_append(main, ui_new_label("Command line"), false);
  s->preview = ui_new_multiline(true);
  ui_multiline_set_read_only(s->preview, true);
  ui_box_append(main, s->preview, false);
  // A reason of any length keeps the window to its width.
  s->status = ui_new_fitting_label("");
  ui_box_append(main, s->status, false);
  UiControl* buttons = ui_new_padded_hbox();
  s->reset = ui_new_button("      Reset settings...      ");
  s->cancel = ui_new_button("      Cancel      ");
  s->run = ui_new_button("            Run            ");
  ui_button_on_clicked(s->reset, on_open_reset, s);
  ui_button_on_clicked(s->cancel, on_cancel, s);
  ui_button_on_clicked(s->run, on_run, s);
  ui_box_append(buttons, s->reset, false);
  ui_box_append(buttons, ui_new_label(""), true);
  ui_box_append(buttons, s->cancel, false);
  ui_box_append(buttons, s->run, false);
  ui_box_append(main, buttons, false);
  ui_window_set_child(s->window, main);

  set_key_defaults(s);
  launch_add_default_rebinds(s);
  launch_add_default_joybinds(s);
  launch_apply_defaults(s);
  return s;
}

void launch_load_settings(LauncherState* s) {
  char why[1200];
  std::string status;
  if (!cfg_check_writable(why, sizeof why)) status = std::string("Settings are not kept: ") + why;
  ui_label_set_text(s->status, status.c_str());
  cfg_read_default();
  for (int k = 0; k < LAUNCH_CHECK_COUNT; ++k)
    if (s->checks[k] && cfg_count(launch_check_keys[k]) > 0)
      ui_check_set_checked(s->checks[k], cfg_get_int(launch_check_keys[k], 0) != 0);
  for (int k = 0; k < LAUNCH_SPIN_COUNT; ++k)
    if (s->spins[k] && cfg_count(launch_spin_keys[k]) > 0)
      ui_spin_set_value(s->spins[k], cfg_get_int(launch_spin_keys[k], 0));
  // A demo value outside the three choices leaves the selection alone.
  if (s->demo && cfg_count(kLaunchRadioKey) > 0) {
    int demo = cfg_get_int(kLaunchRadioKey, 0);
    if (demo >= 0 && demo <= 2) ui_radio_set_selected(s->demo, demo);
  }
  launch_load_key_rows(s);
}

void launch_destroy_window(LauncherState* s) {
  if (!s) return;
  if (launch_capture.state == s) {
    launch_end_capture();
    launch_capture.state = nullptr;
  }
  if (s->reset_dialog) ui_control_destroy(s->reset_dialog);
  if (s->window) ui_control_destroy(s->window);
  launch_free_args(&s->result);
  delete s;
}

char** launch_run_window(const char* program_path, int* count) {
  std::string error;
  if (!ui_init(&error)) {
    msg_line("dravo: launcher unavailable (%s)\n", error.c_str());
    *count = -1;
    return nullptr;
  }
  LauncherState* s = launch_create_window();
  launch_load_settings(s);
  launch_refresh_window(s);
  ui_window_center(s->window);
  ui_control_show(s->window);
  ui_main();

  char** words = nullptr;
  *count = 0;
  if (s->has_result) {
    std::free(s->result.items[0]);
    s->result.items[0] = strdup(program_path ? program_path : "dravo");
    if (!s->game_folder_copy.empty() && chdir(s->game_folder_copy.c_str()) != 0)
      msg_line("dravo: cannot enter %s\n", s->game_folder_copy.c_str());
    words = s->result.items;
    *count = s->result.count;
    s->result = ArgList{};  // handed to the caller for the rest of the run
  }
  launch_destroy_window(s);
  return words;
}

char** launch_run(const char* program_path, int* count) { return launch_run_window(program_path, count); }
