/*
 * Describes the settings in one constant table and answers lookups by key, by position and by
 * order. The other orders are written as lists of keys; the compiler checks them against the table
 * and turns them into arrays of row pointers, so a misspelt, forgotten or repeated key stops the
 * build. A caller walks the table or one of the orders, reads the engine's present value of a row
 * if it needs it, and has a value turned into the option word that says it. Everything but those
 * engine values is fixed at compile time, so no set-up call is needed.
 */
#include "core/settings/settings_table.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "core/engine_state.h"
#include "core/input/input.h"

namespace {

using enum SettingKind;
using enum SettingTab;
using enum SettingApplies;

// A choice's position is the setting's value, so 2 selects the third entry and gives -P;
// reordering the entries would change what a saved number means. The demo row's upper bound of 2
// is the last position and has to follow the length of this list. A null word means that the
// choice gives no option word.
constexpr SettingChoice kDemoChoices[] = {
    {"Off", nullptr}, {"Record a demo (-R)", "-R"}, {"Replay a demo (-P)", "-P"}};

// This text and the six tooltips after it are each used by two rows, such as a switch and its
// number (fov_override and fov_degrees) or an X and a Y, so that both controls of a pair explain
// themselves in the same words.
constexpr const char* kFovTip = "Sets the field of view. The game's own zoom effects stop working.";
// The 0 promised here is why max_fps has a lower bound of 0, while most other counts and
// percentages that make no sense at 0 start at 1.
constexpr const char* kFrameCapTip = "Limits the frame rate while vsync is off. 0 is no limit.";
constexpr const char* kSizeTip = "The window's size. The picture is scaled to fit it.";
constexpr const char* kSensTip = "Mouse look speed for each axis, in percent.";
constexpr const char* kAxisTip = "Which axis turns the view. The in-game panel's Joystick tab shows the numbers.";
constexpr const char* kSpeedTip = "100% is one full turn a second with the stick pushed all the way.";
constexpr const char* kStrafeTip = "Which axis walks and sidesteps.";
// Names the section of both res_w and res_h and is also the label of res_w. The label of res_h is
// just "x", so the two read as one line, width x height.
constexpr const char* kWindowSize = "Window size (-RESW/-RESH)";

// In the order the launcher and the panel show them within a tab, section by
// section (the panel saves them in this order); the other orders that show
// are the lists below the table.
constexpr SettingRow kRows[] = {
    // Game
    {.key = "use_err", .number = "err_limit", .label = "Error limit (-E)",
     .tooltip = "Keeps going past this many script errors instead of stopping at the first.", .tab = Game,
     .applies = Launcher},
    {.key = "err_limit", .kind = Number, .on = "-E", .def = 100, .lo = 0, .hi = 9999,
     .read = [] { return eng_error_limit; }, .tab = Game, .applies = Launcher, .needs = {"use_err"},
     .flags = SETTING_BESIDE},

    // Display
    {.key = "windowed", .on = "-WND", .def = 1, .read = [] { return int32_t{(eng_display_flags & 0x01) == 0}; },
     .label = "Start in a window (-WND)", .tooltip = "Starts in a window instead of fullscreen. ALT+ENTER switches.",
     .tab = Display, .applies = AtStartup},
    {.key = "console", .on = "-CONSOLE", .label = "Show the console (-CONSOLE)",
     .tooltip = "Opens a window with the engine's messages. Useful when reporting a problem.", .tab = Display,
     .applies = Launcher},
    {.key = "fullscreen_exclusive", .on = "-FSEXCL", .off = "-NFSEXCL", .field = &OptionValues::fullscreen_exclusive,
     .label = "Exclusive fullscreen, changes the display mode (-FSEXCL)",
     .panel_label = "Exclusive fullscreen (-FSEXCL)",
     .tooltip = "Fullscreen changes the monitor's resolution. Off: borderless, at desktop resolution.", .tab = Display,
     .applies = OnFullscreen, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fullscreen_window", .on = "-FSWIN", .off = "-NFSWIN", .field = &OptionValues::fullscreen_window,
     .label = "Fullscreen as a window (-FSWIN)",
     .tooltip = "Fullscreen as a borderless window. Use it if the Windows Game Bar or another overlay doesn't appear "
                "over the game.",
     .tab = Display, .applies = OnFullscreen, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "no_vsync", .on = "-NVSYNC", .off = "-VSYNC", .field = &OptionValues::vsync, .inverse = true,
     .label = "No vsync (-NVSYNC)",
     .tooltip = "Stops waiting for the display. Very high frame rates can break some games.", .tab = Display,
     .applies = AtStartup, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "max_fps_on", .number = "max_fps", .label = "Frame cap when vsync is off (-MAXFPS)",
     .tooltip = kFrameCapTip, .tab = Display, .applies = Launcher, .needs = {"no_vsync"}},
    {.key = "max_fps", .kind = Number, .on = "-MAXFPS", .def = 500, .lo = 0, .hi = 1000,
     .field = &OptionValues::max_fps, .panel_label = "Frame cap when vsync is off (-MAXFPS)", .tooltip = kFrameCapTip,
     .tab = Display, .needs = {"max_fps_on", "no_vsync"}, .flags = SETTING_NO_UPPER_BOUND | SETTING_BESIDE},
    {.key = "res_w", .kind = Number, .on = "-RESW", .def = 1600, .lo = 160, .hi = 16384, .field = &OptionValues::res_w,
     .label = kWindowSize, .panel_label = "Width", .tooltip = kSizeTip, .tab = Display, .section = kWindowSize,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_PANEL_SECTION},
    {.key = "res_h", .kind = Number, .on = "-RESH", .def = 1200, .lo = 160, .hi = 16384, .field = &OptionValues::res_h,
     .label = "x", .panel_label = "Height", .tooltip = kSizeTip, .tab = Display, .section = kWindowSize,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_PANEL_SECTION | SETTING_BESIDE},

    // Devices
    {.key = "no_sound", .on = "-OS", .read = [] { return int32_t{eng_sound_request == 64}; },
     .label = "No sound (-OS)", .tooltip = "Turns off sound effects.", .tab = Devices, .section = "Devices",
     .applies = AtStartup},
    {.key = "no_music", .on = "-OM", .read = [] { return int32_t{eng_music_request == 128}; },
     .label = "No music (-OM)", .tooltip = "Turns off MIDI music.", .tab = Devices, .section = "Devices",
     .applies = AtStartup},
    {.key = "no_cd", .on = "-OCD", .field = &OptionValues::cd_audio, .inverse = true, .label = "No CD audio (-OCD)",
     .tooltip = "Turns off CD audio.", .tab = Devices, .section = "Devices", .applies = AtStartup},
    {.key = "no_timed", .on = "-OT", .read = [] { return int32_t{snd_timer_on == 0}; },
     .label = "No audio at all (-OT)", .tooltip = "Turns off all sound and music at once.", .tab = Devices,
     .section = "Devices", .applies = AtStartup},
    {.key = "no_joy", .on = "-NJ", .read = [] { return int32_t{(input_device_flags & 0x02) == 0}; },
     .label = "No joystick (-NJ)", .tooltip = "Ignores any joystick.", .tab = Devices, .section = "Devices",
     .applies = AtStartup},
    {.key = "no_mouse", .on = "-NM", .read = [] { return int32_t{(input_device_flags & 0x01) == 0}; },
     .label = "No mouse (-NM)", .tooltip = "Ignores the mouse.", .tab = Devices, .section = "Devices",
     .applies = AtStartup},
    {.key = "sound_vol", .kind = Number, .on = "-SVOL", .def = 100, .lo = 0, .hi = 400,
     .field = &OptionValues::sound_vol, .label = "Sound volume, percent (-SVOL)",
     .tooltip = "Sound effects volume. The game's own volume settings still work.", .tab = Devices,
     .section = "Volume",
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_FORM | SETTING_WIDE | SETTING_PERCENT},
    {.key = "music_vol", .kind = Number, .on = "-MVOL", .def = 100, .lo = 0, .hi = 400,
     .field = &OptionValues::music_vol, .label = "Music volume, percent (-MVOL)",
     .tooltip = "Music volume. 0 stops the music; raising it again resumes the track.", .tab = Devices,
     .section = "Volume",
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_FORM | SETTING_WIDE | SETTING_PERCENT},

    // Demo
    {.key = "demo", .kind = Choice, .hi = 2, .tab = Demo, .section = "Demo tape", .applies = Launcher,
     .choices = kDemoChoices},

    // Enhancements: Graphics
    {.key = "opengl", .on = "-GL", .off = "-SW", .def = 1, .field = &OptionValues::opengl,
     .label = "OpenGL renderer (-GL)", .tooltip = "Draws with OpenGL instead of the original software renderer.",
     .section = "Graphics", .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fov_override", .on = "-FOV", .off = "-NFOV", .number = "fov_degrees",
     .field = &OptionValues::fov_override, .label = "Override the field of view (-FOV)", .tooltip = kFovTip,
     .section = "Graphics"},
    {.key = "fov_degrees", .kind = Number, .on = "-FOV", .def = 90, .lo = 23, .hi = 143,
     .field = &OptionValues::fov_degrees, .label = "Degrees  (the game's own zoom stops working)", .tooltip = kFovTip,
     .section = "Graphics", .needs = {"fov_override"}, .flags = SETTING_VALUE_AFTER_EQ | SETTING_INDENT},
    {.key = "widescreen", .on = "-WS", .off = "-NWS", .def = 1, .field = &OptionValues::widescreen,
     .label = "Widescreen (-WS)", .tooltip = "Fills the whole window instead of 4:3 with black bars.",
     .section = "Graphics", .needs = {"opengl"}},
    {.key = "stretch_hud", .on = "-SHUD", .off = "-NSHUD", .def = 1, .field = &OptionValues::stretch_hud,
     .label = "Stretch the HUD to the widescreen (-SHUD)",
     .tooltip = "Stretches the HUD across the wide view instead of keeping it 4:3.", .section = "Graphics",
     .needs = {"opengl", "widescreen"}},
    {.key = "ssao", .on = "-SSAO", .off = "-NSSAO", .field = &OptionValues::ssao, .label = "Ambient occlusion (-SSAO)",
     .tooltip = "Darkens corners and creases for extra depth. Costs GPU time.", .section = "Graphics",
     .needs = {"opengl"}},
    {.key = "ssao_radius", .kind = Number, .on = "-SSAOR", .def = 2, .lo = 1, .hi = 1000,
     .field = &OptionValues::ssao_radius, .label = "Radius",
     .tooltip = "How far the shading reaches from each corner.", .section = "Graphics", .needs = {"opengl", "ssao"},
     .flags = SETTING_INDENT},
    {.key = "ssao_strength", .kind = Number, .on = "-SSAOS", .def = 90, .lo = 0, .hi = 100,
     .field = &OptionValues::ssao_strength, .label = "Strength %", .tooltip = "How dark the shading gets.",
     .section = "Graphics", .needs = {"opengl", "ssao"}, .flags = SETTING_INDENT},
    {.key = "mipmaps", .on = "-MIPMAPS", .off = "-NMIPMAPS", .def = 1, .field = &OptionValues::mipmaps,
     .label = "Smooth distant textures (-MIPMAPS)",
     .tooltip = "Smooths distant textures and stops shimmering. Uses more memory.", .section = "Graphics",
     .needs = {"opengl"}},
    {.key = "smooth_fog", .on = "-SMOOTHFOG", .off = "-NSMOOTHFOG", .def = 1, .field = &OptionValues::smooth_fog,
     .label = "Smooth fog (-SMOOTHFOG)",
     .tooltip = "Distant surfaces fade into darkness smoothly instead of in bands.", .section = "Graphics",
     .needs = {"opengl"}},
    {.key = "show_fps", .on = "-FPS", .off = "-NFPS", .field = &OptionValues::show_fps, .label = "Show FPS (-FPS)",
     .tooltip = "Shows the frame rate in the corner of the view.", .section = "Graphics"},

    // Enhancements: Input
    {.key = "mouse_look", .on = "-ML", .off = "-NML", .def = 1, .field = &OptionValues::mouse_look,
     .label = "Mouse look (-ML)",
     .tooltip = "Turns the view with the mouse. Some cutscenes that turn the camera may not work.", .section = "Input"},
    {.key = "mouse_sens_x", .kind = Number, .on = "-MLX", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::mouse_sens_x, .label = "Sensitivity  X", .panel_label = "Sensitivity X",
     .tooltip = kSensTip, .section = "Input", .needs = {"mouse_look"}, .flags = SETTING_INDENT | SETTING_WIDE},
    {.key = "mouse_sens_y", .kind = Number, .on = "-MLY", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::mouse_sens_y, .label = "Y", .panel_label = "Sensitivity Y", .tooltip = kSensTip,
     .section = "Input", .needs = {"mouse_look"}, .flags = SETTING_BESIDE | SETTING_WIDE},
    {.key = "modern_input", .on = "-MI", .off = "-NMI", .def = 1, .field = &OptionValues::modern_input,
     .label = "Modern WASD movement (-MI)",
     .tooltip = "The keys on the Keys tab walk and sidestep, replacing the game's own movement.", .section = "Input"},
    {.key = "modern_events", .on = "-MIEV", .off = "-NMIEV", .def = 1, .field = &OptionValues::modern_events,
     .label = "Trigger WASD events (-MIEV)",
     .tooltip = "The movement keys also reach the game, for cheats and keys it reads itself. Some games then do two "
                "things at once.",
     .section = "Input", .needs = {"modern_input"}, .flags = SETTING_OWN_ROW},
    {.key = "cursor_lock", .on = "-CURLOCK", .off = "-NCURLOCK", .field = &OptionValues::cursor_lock,
     .label = "Pin the cursor to the view's centre (-CURLOCK)",
     .tooltip = "Keeps the cursor on the crosshair, so clicks hit what you face.", .section = "Input"},

    // Enhancements: Timing and physics
    {.key = "deterministic", .on = "-DETERMINISTIC", .off = "-NDETERMINISTIC", .number = "sim_hz", .def = 1,
     .field = &OptionValues::deterministic, .label = "Fixed game speed (-DETERMINISTIC)",
     .tooltip = "The game runs at a fixed rate, the same on every computer.", .section = "Timing and physics"},
    {.key = "sim_hz", .kind = Number, .on = "-SIMHZ", .def = 32, .lo = 1, .hi = 240, .field = &OptionValues::sim_hz,
     .label = "Steps per second (-SIMHZ)",
     .tooltip = "16 is the speed the games were made for. 32 or more is smoother; keep the texture fix below on.",
     .section = "Timing and physics", .needs = {"deterministic"}, .flags = SETTING_INDENT},
    {.key = "interp", .on = "-INTERP", .off = "-NINTERP", .def = 1, .field = &OptionValues::interp,
     .label = "Smooth movement between steps (-INTERP)",
     .tooltip = "Smooths movement between steps, for high refresh rates. Adds a tiny delay.",
     .section = "Timing and physics", .needs = {"deterministic"}, .flags = SETTING_INDENT | SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fixed_cycle", .on = "-FCD", .off = "-NFCD", .def = 1, .field = &OptionValues::fixed_cycle,
     .label = "Fix texture animation speed (-FCD)",
     .tooltip = "Animated textures run at their intended speed, not as fast as the frame rate.",
     .section = "Timing and physics"},
    {.key = "fix_vz", .on = "-FVZ", .off = "-NFVZ", .field = &OptionValues::fix_vz,
     .label = "Fix jumps and falls (-FVZ)", .tooltip = "Jumps and falls behave the same at any frame rate.",
     .section = "Timing and physics"},
    {.key = "vz_scale", .kind = Number, .on = "-FVZS", .def = 400, .lo = 1, .hi = 1000,
     .field = &OptionValues::vz_scale, .label = "Jump and fall strength %",
     .tooltip = "Jump height and fall speed. 400% matches the games running at 16 frames a second.",
     .section = "Timing and physics", .needs = {"fix_vz"}, .flags = SETTING_INDENT},
    {.key = "fix_wall", .on = "-FWALL", .off = "-NFWALL", .def = 1, .field = &OptionValues::fix_wall,
     .label = "Fix walking through walls at corners (-FWALL)",
     .tooltip = "Stops the player slipping through walls or losing the ground at some corners.",
     .section = "Timing and physics"},

    // Enhancements: Compatibility
    {.key = "oggcd", .on = "-OGGCD", .off = "-NOGGCD", .def = 1, .field = &OptionValues::oggcd,
     .label = "CD music from .ogg files (-OGGCD)",
     .tooltip = "Plays track2.ogg, track3.ogg... from the game's folder instead of the CD.",
     .section = "Compatibility"},
    {.key = "patches", .on = "-PATCH", .off = "-NOPATCH", .def = 1, .field = &OptionValues::patches,
     .label = "Load game patches (-PATCH)", .tooltip = "Uses fixed or replacement files from an velmorpatch folder.",
     .section = "Compatibility", .applies = NextLevel, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "internal_qsc", .on = "-IQSC", .off = "-NIQSC", .def = 1, .field = &OptionValues::internal_qsc,
     .label = "Engine default keys (-IQSC)",
     .tooltip = "Adds the engine's default keys, such as F10 to quit. A game's own keys win.",
     .section = "Compatibility", .applies = NextLevel, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "compat368", .on = "-V368", .off = "-NV368", .def = 1, .field = &OptionValues::compat368,
     .label = "Support games for engine V3.680 (-V368)",
     .tooltip = "Lets games made for the older V3.680 engine load.", .section = "Compatibility", .applies = AtStartup},
    {.key = "compat356", .on = "-V356", .off = "-NV356", .def = 1, .field = &OptionValues::compat356,
     .label = "Support games for engine V3.56 (-V356)", .tooltip = "Lets games made for the older V3.56 engine load.",
     .section = "Compatibility", .applies = AtStartup},
    // The option parser's own words for it also set the three flags that go with it.
    {.key = "v308", .on = "-V308", .off = "-NV308", .field = &OptionValues::v308,
     .label = "Support games for engine V3.08 (-V308)",
     .tooltip = "Makes games made for the 1995 V3.08 engine version play correctly. Known ones turn it on; leave it "
                "off for others.",
     .section = "Compatibility", .applies = AtStartup},

    // Keys
    {.key = "rebind_on", .def = 1, .field = &OptionValues::rebind_enable, .label = "Enable rebinds (-REBIND)",
     .tooltip = "Each row makes the game treat the right key as the left one too. Either can be a mouse button.",
     .note = "In each row, pressing the key on the RIGHT also presses the key on the LEFT.\nThe right key keeps doing "
             "what it did before.",
     .tab = Keys, .section = "Key rebinding", .flags = SETTING_WITH_ROWS},

    // Joystick
    {.key = "joy_look", .on = "-JL", .off = "-NJL", .field = &OptionValues::joy_look,
     .label = "Turn the view with the stick (-JL)", .tooltip = "Turns the view with a second stick.", .tab = Joystick,
     .section = "Joystick look"},
    {.key = "joy_axis_x", .kind = Number, .on = "-JLAX", .def = 3, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_axis_x, .label = "Look axis X (-JLAX)", .tooltip = kAxisTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .flags = SETTING_FORM},
    {.key = "joy_axis_y", .kind = Number, .on = "-JLAY", .def = 4, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_axis_y, .label = "Look axis Y (-JLAY)", .tooltip = kAxisTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .flags = SETTING_FORM},
    {.key = "joy_sens_x", .kind = Number, .on = "-JLX", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::joy_sens_x, .label = "Yaw speed % (-JLX)", .tooltip = kSpeedTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .flags = SETTING_FORM},
    {.key = "joy_sens_y", .kind = Number, .on = "-JLY", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::joy_sens_y, .label = "Pitch speed % (-JLY)", .tooltip = kSpeedTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .flags = SETTING_FORM},
    {.key = "joy_deadzone", .kind = Number, .on = "-JLDZ", .def = 8, .lo = 0, .hi = 90,
     .field = &OptionValues::joy_deadzone, .label = "Deadzone % (-JLDZ)",
     .tooltip = "Ignores small stick movements near the centre.", .tab = Joystick, .section = "Joystick look",
     .needs = {"joy_look"}, .flags = SETTING_FORM},
    {.key = "joy_invert", .on = "-JLINV", .off = "-NJLINV", .field = &OptionValues::joy_invert,
     .label = "Invert pitch (-JLINV)", .tooltip = "Flips up and down.",
     .note = "100% speed is one full turn a second with the stick held right over.", .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}},
    {.key = "joy_strafe", .on = "-JSTRAFE", .off = "-NJSTRAFE", .field = &OptionValues::joy_strafe,
     .label = "Strafe instead of turning (-JSTRAFE)",
     .tooltip = "Pushing the stick left or right sidesteps instead of turning.",
     .note = "Left and right sidestep instead of turning, like A and D with modern WASD movement.\nUse it with "
             "joystick look or mouse look, or only the arrow keys will turn you.",
     .tab = Joystick, .section = "Strafe"},
    {.key = "joy_strafe_axis_x", .kind = Number, .on = "-JSAX", .def = 0, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_strafe_axis_x, .label = "Strafe axis X (-JSAX)", .tooltip = kStrafeTip,
     .tab = Joystick, .section = "Strafe", .needs = {"joy_strafe"}, .flags = SETTING_FORM},
    {.key = "joy_strafe_axis_y", .kind = Number, .on = "-JSAY", .def = 1, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_strafe_axis_y, .label = "Strafe axis Y (-JSAY)", .tooltip = kStrafeTip,
     .tab = Joystick, .section = "Strafe", .needs = {"joy_strafe"}, .flags = SETTING_FORM},
    {.key = "joybind_on", .field = &OptionValues::joybind_enable, .label = "Enable joystick bindings (-JBIND)",
     .tooltip = "Each row makes a button or trigger press a key.", .tab = Joystick, .section = "Buttons and triggers",
     .flags = SETTING_WITH_ROWS},
};
// setting_index gives a position below the number of rows, so with this bound an array of
// SETTING_MAX elements can be indexed by it for any row.
static_assert(std::size(kRows) <= SETTING_MAX, "the launcher and the panel keep room for every row");

// Walks the table from the top and gives the first row with the key, so keys must be unique: a
// second row with the same key would never be found. The key must not be null, because a
// string_view cannot be made from a null pointer; setting_find tests for that before it calls
// here.
constexpr const SettingRow* find(const char* key) {
  // The comparison is of the text, exact in case, and not of the pointers. It goes through
  // string_view because that works in constant evaluation, which the compile-time checks below
  // depend on.
  for (const SettingRow& row : kRows)
    if (std::string_view(row.key) == key) return &row;
  // Null is what the checks below turn into a build error, so a misspelt key in a row or in an
  // order never gets as far as a running program.
  return nullptr;
}

// Every row a row names is in the table, and a switch that stands with a
// number names a number.
constexpr bool rows_hold_together() {
  for (const SettingRow& row : kRows) {
    // A switch that names a number borrows that row's word, so the row must exist and be a Number:
    // fov_override names fov_degrees, whose -FOV is then followed by the degrees.
    if (row.number && (!find(row.number) || find(row.number)->kind != Number)) return false;
    // Unused places in the list of needs are null and are skipped. What a row depends on has to be
    // a Switch, something that is either on or off.
    for (const char* need : row.needs)
      if (need && (!find(need) || find(need)->kind != Switch)) return false;
  }
  return true;
}
// Because this holds, a row with a number always gets a row back from setting_number_of, and the
// lookup needs no failure case of its own.
static_assert(rows_hold_together(), "a row names a setting that is not in the table");

// The orders other than the table's, by key. Each holds every row it must
// once (checked below): the store and the defaults every row, the argument
// list and the option words the rows that give words there.

// The launcher's argument list.
constexpr const char* kLaunchOrder[] = {
    "use_err", "no_sound", "no_music", "max_fps_on", "patches", "internal_qsc", "no_cd", "no_timed", "no_joy",
    "no_mouse", "windowed", "console", "fullscreen_exclusive", "fullscreen_window", "no_vsync", "demo",
    "fixed_cycle", "deterministic", "interp", "opengl", "mouse_look", "mouse_sens_x", "mouse_sens_y", "joy_look",
    "joy_axis_x", "joy_axis_y", "joy_sens_x", "joy_sens_y", "joy_deadzone", "joy_invert", "joy_strafe",
    "joy_strafe_axis_x", "joy_strafe_axis_y", "modern_input", "modern_events", "fix_vz", "vz_scale", "fix_wall",
    "widescreen", "stretch_hud", "oggcd", "cursor_lock", "mipmaps", "smooth_fog", "ssao", "ssao_radius",
    "ssao_strength", "res_w", "res_h", "sound_vol", "music_vol", "fov_override", "show_fps", "compat368",
    "compat356", "v308"};
// The launcher's save of its controls: the check boxes, the number boxes,
// then the radio buttons.
constexpr const char* kStoreOrder[] = {
    "no_cd", "no_sound", "no_music", "max_fps_on", "patches", "internal_qsc", "deterministic", "interp", "no_timed",
    "no_joy", "no_mouse", "windowed", "no_vsync", "console", "fullscreen_exclusive", "fullscreen_window", "use_err",
    "fixed_cycle", "opengl", "mouse_look", "modern_input", "modern_events", "fix_vz", "fix_wall", "widescreen",
    "stretch_hud", "ssao", "mipmaps", "smooth_fog", "oggcd", "cursor_lock", "fov_override", "show_fps", "compat368",
    "compat356", "v308", "rebind_on", "joy_look", "joy_invert", "joy_strafe", "joybind_on",
    "err_limit", "mouse_sens_x", "mouse_sens_y", "vz_scale", "max_fps", "sim_hz", "ssao_radius", "ssao_strength",
    "fov_degrees", "sound_vol", "music_vol", "res_w", "res_h", "joy_axis_x", "joy_axis_y", "joy_strafe_axis_x",
    "joy_strafe_axis_y", "joy_sens_x", "joy_sens_y", "joy_deadzone",
    "demo"};
// The launcher's defaults as they fill the settings store.
constexpr const char* kDefaultsOrder[] = {
    "windowed", "console", "fullscreen_exclusive", "fullscreen_window", "no_vsync", "max_fps_on", "max_fps", "res_w",
    "res_h", "no_sound", "no_music", "no_cd", "no_timed", "no_joy", "no_mouse", "sound_vol", "music_vol", "use_err",
    "err_limit", "demo", "opengl", "fov_override", "fov_degrees", "widescreen", "stretch_hud", "ssao", "ssao_radius",
    "ssao_strength", "mipmaps", "show_fps", "smooth_fog", "mouse_look", "mouse_sens_x", "mouse_sens_y",
    "modern_input", "cursor_lock", "modern_events", "deterministic", "sim_hz", "interp", "fixed_cycle", "fix_vz",
    "vz_scale", "fix_wall", "oggcd", "patches", "internal_qsc", "compat368", "compat356", "v308", "rebind_on",
    "joy_look", "joy_invert", "joy_axis_x", "joy_axis_y", "joy_sens_x", "joy_sens_y", "joy_deadzone", "joy_strafe",
    "joy_strafe_axis_x", "joy_strafe_axis_y", "joybind_on"};
// The option words the settings file becomes: the switches, the numbers,
// then the switches that stand with a number or are said by their own
// words for both states.
constexpr const char* kWordsOrder[] = {
    "no_sound", "no_music", "no_cd", "no_timed", "no_joy", "no_mouse", "windowed", "console", "fullscreen_exclusive",
    "fullscreen_window", "no_vsync", "opengl", "widescreen", "stretch_hud", "mipmaps", "smooth_fog", "show_fps",
    "modern_input", "modern_events", "cursor_lock", "interp", "fixed_cycle", "fix_wall", "oggcd", "patches",
    "internal_qsc", "compat368", "compat356", "v308", "joy_invert",
    "res_w", "res_h", "sound_vol", "music_vol", "mouse_sens_x", "mouse_sens_y", "vz_scale", "ssao_radius",
    "ssao_strength", "joy_axis_x", "joy_axis_y", "joy_sens_x", "joy_sens_y", "joy_deadzone", "joy_strafe_axis_x",
    "joy_strafe_axis_y",
    "use_err", "max_fps_on", "deterministic", "mouse_look", "fix_vz", "ssao", "fov_override", "joy_look",
    "joy_strafe"};

// The way back from a number to the switch that names it: fov_degrees leads to fov_override,
// err_limit to use_err. This follows the number field and not needs. max_fps needs both max_fps_on
// and no_vsync, yet its switch is max_fps_on; vz_scale needs fix_vz but has no switch in this
// sense, so it speaks for itself.
constexpr const SettingRow* switch_of(const SettingRow& row) {
  // The first match is taken, so a number should be named by one switch only. Rows that name no
  // number are passed over before the comparison, which could not take a null.
  for (const SettingRow& r : kRows)
    if (r.number && std::string_view(r.number) == row.key) return &r;
  // Null marks a number that stands alone, such as res_w, and is also the answer for rows that are
  // not numbers.
  return nullptr;
}

// Whether a row can give words: a switch by its own words or its number's,
// a number that stands alone by its word, a choice (the launcher's only) by
// the word of one of its choices.
constexpr bool gives_words(const SettingRow& row, SettingWords whose) {
  switch (row.kind) {
    // One of the three is enough, since a switch may have a word for just one of its states:
    // console has only -CONSOLE. rebind_on and joybind_on have none of them, so they belong in
    // neither order of words; their effect comes from the settings store itself.
    case Switch: return row.on || row.off || row.number;
    // A number named by a switch is left out although it has a word, because the switch gives that
    // word with the number attached. Counting both would say the same setting twice.
    case Number: return row.on && !switch_of(row);
    case Choice:
      // Recording or replaying a demo is asked for by the launcher for one start, so the words
      // made from the settings file leave choices out.
      if (whose != SettingWords::Launcher) return false;
      // One choice with a word is enough, as the resting choice has none: "Off" in the demo list
      // is null.
      for (const SettingChoice& c : row.choices)
        if (c.word) return true;
      return false;
  }
  return false;
}

// Ties a list of keys to the test for the rows that belong in it. The test works both ways: a row
// that passes must be in the list, and a row that fails must not be.
struct OrderOf {
  // Only a view of one of the constant key lists above, which last as long as the program.
  std::span<const char* const> keys;
  bool (*holds)(const SettingRow&);  // the rows it must hold
};
// By SettingOrder.
constexpr OrderOf kOrderKeys[] = {
    {kLaunchOrder, [](const SettingRow& r) { return gives_words(r, SettingWords::Launcher); }},
    {kStoreOrder, [](const SettingRow&) { return true; }},
    {kDefaultsOrder, [](const SettingRow&) { return true; }},
    {kWordsOrder, [](const SettingRow& r) { return gives_words(r, SettingWords::File); }},
};
// The enumerator is used directly as an index, so the entries of kOrderKeys must stand in the
// order of SettingOrder. The Store and Defaults lists both hold the whole table, so the checks
// below would accept those two exchanged; their places have to be kept right by hand.
constexpr const OrderOf& order_keys(SettingOrder order) { return kOrderKeys[static_cast<int>(order)]; }

// Every key of the order names a row it must hold, and every such row is in
// it exactly once.
constexpr bool holds_its_rows(SettingOrder order) {
  const OrderOf& o = order_keys(order);
  // Catches what the count below cannot see: a key that is in no row. The null test comes first
  // because the order's own test needs a row to look at.
  for (const char* key : o.keys)
    if (!find(key) || !o.holds(*find(key))) return false;
  for (const SettingRow& row : kRows) {
    // Counts how often the row's key stands in the list; a comparison that holds adds 1.
    int times = 0;
    for (const char* key : o.keys) times += std::string_view(key) == row.key;
    // The count must be exactly 1 for a row that belongs and 0 for one that does not. A forgotten
    // row gives 0 against 1, a repeated one 2 against 1, and fov_degrees put into an order of
    // words gives 1 against 0, since its switch speaks for it.
    if (times != (o.holds(row) ? 1 : 0)) return false;
  }
  return true;
}
// Of the 62 rows, 56 belong here: the four numbers that a switch names and the two switches
// without words are left out.
static_assert(holds_its_rows(SettingOrder::Launch),
              "the launcher's argument list misses a row that gives it words, or holds one twice");
// A new row in the table has to be added to the Store and Defaults lists in every case, and to the
// Launch and Words lists when gives_words holds for it. Until then the build stops at one of these
// four checks.
static_assert(holds_its_rows(SettingOrder::Store), "the launcher's save misses a row or holds one twice");
static_assert(holds_its_rows(SettingOrder::Defaults), "the launcher's defaults miss a row or hold one twice");
// These are the rows of the Launch order without demo, 55 in all. Each row gives at most one word,
// so they stay within the 96 words that CfgOptionWords has room for.
static_assert(holds_its_rows(SettingOrder::Words), "the option words miss a row that gives words, or hold one twice");

// The launcher saves its check boxes, then its number boxes, then its radio buttons.
constexpr bool stored_by_kind() {
  // Remembers the highest kind met so far. The check compares the enumerators' numbers, so it
  // rests on SettingKind declaring Switch, Number and Choice in that order.
  int last = 0;
  for (const char* key : kStoreOrder) {
    // The row is used without a null test because the check of the Store order has already
    // required every key in this list to be in the table.
    const int kind = static_cast<int>(find(key)->kind);
    // Equal kinds may follow one another and a step up is allowed; only a step back fails. The
    // list goes from joybind_on (Switch) to err_limit (Number) and ends with demo (Choice), so a
    // switch placed after err_limit would be refused.
    if (kind < last) return false;
    last = kind;
  }
  return true;
}
// The order within a kind is left free: moving one check box past another is accepted here, though
// it changes the order in which they are saved.
static_assert(stored_by_kind(), "the launcher's save takes a row out of its kind's turn");

// An order with its keys already looked up, so that walking it at run time needs no search.
struct RowOrder {
  // Sized for the whole table, which is enough because an order holds a row at most once. Places
  // from count onwards stay null and must not be read.
  std::array<const SettingRow*, std::size(kRows)> rows{};
  size_t count = 0;
};
// Looks up each key of the list in turn and keeps the list's order. It needs no test of its own
// for unknown or repeated keys, as the checks above have ruled both out.
constexpr RowOrder rows_in(SettingOrder order) {
  RowOrder out;
  for (const char* key : order_keys(order).keys) out.rows[out.count++] = find(key);
  return out;
}
// Built by the compiler and indexed by SettingOrder like kOrderKeys, so the four calls must keep
// the order of the enumerators.
constexpr RowOrder kOrders[] = {rows_in(SettingOrder::Launch), rows_in(SettingOrder::Store),
                                rows_in(SettingOrder::Defaults), rows_in(SettingOrder::Words)};

}  // namespace

// Gives the rows in the order of the table, the one that setting_index counts in. The rows are
// constant and live as long as the program, so pointers and references to them may be kept.
std::span<const SettingRow> setting_rows() { return kRows; }

std::span<const SettingRow* const> setting_rows_in(SettingOrder order) {
  const RowOrder& o = kOrders[static_cast<int>(order)];
  // Covers only the filled places, so a caller never meets the null pointers behind them.
  return {o.rows.data(), o.count};
}

// The way in for keys from outside, such as a line of the settings file: a null key or one the
// table does not know gives null, and the caller has to test for it.
const SettingRow* setting_find(const char* key) { return key ? find(key) : nullptr; }

// Works by the distance from the start of the table, so the row must be the table's own element,
// as the lookups here give it. A copy of a row has another address and no meaningful index.
int setting_index(const SettingRow& row) { return static_cast<int>(&row - kRows); }

// Null means that the row names no number; a name that leads nowhere cannot occur, since the build
// checks it.
const SettingRow* setting_number_of(const SettingRow& row) { return row.number ? find(row.number) : nullptr; }

const SettingRow* setting_switch_of(const SettingRow& row) { return switch_of(row); }

// Gives the engine's present value in the row's own sense, so that it can be compared with a
// stored value directly.
int32_t setting_engine_value(const SettingRow& row, bool* kept) {
  // Tells a real 0 from having nothing to read. use_err, console, max_fps_on and demo have neither
  // a field nor a reader; they give 0 with kept false. The pointer may be null when the caller
  // does not care.
  if (kept) *kept = row.field || row.read;
  if (row.field) {
    const int32_t v = opt.*row.field;
    // An inverse row says the opposite of its field: no_vsync is 1 when opt.vsync is 0, and 0 for
    // any other value.
    return row.inverse ? int32_t{v == 0} : v;
  }
  // Readers already answer in the row's sense, as no_mouse does by testing for a cleared bit, so
  // inverse is not applied to them.
  return row.read ? row.read() : 0;
}

// Writes the one option word that says the value and gives 1, or gives 0 when there is nothing to
// say. The number argument counts only for a switch that names a number. Values are written as
// they come: the row's lo and hi are not applied here, so any limiting has to happen before the
// call.
int setting_word(const SettingRow& row, int32_t value, int32_t number, SettingWords whose, char* out, size_t size) {
  // Every way out that gives 0 leaves an empty string behind, not the word of an earlier call.
  // With a size of 0 nothing is written at all, here or below.
  if (size) out[0] = 0;
  const bool launcher = whose == SettingWords::Launcher;
  // A fresh set of options, holding what the engine starts with when no word is given. It is not
  // the same thing as a row's def, which is the launcher's default, and the two may differ.
  const OptionValues defaults{};
  const char* word = nullptr;
  bool joined = false;
  int32_t joined_value = 0;
  switch (row.kind) {
    case SettingKind::Switch: {
      const SettingRow* with = setting_number_of(row);
      // A switch that is on and names a number is said by the number's word alone: deterministic
      // with 32 gives -SIMHZ32 and not -DETERMINISTIC, use_err with 100 gives -E100. When off it
      // takes the other branch, where deterministic gives -NDETERMINISTIC and use_err, having no
      // off word, gives nothing.
      if (value != 0 && with) {
        word = with->on;
        joined = true;
        joined_value = number;
      } else {
        word = value != 0 ? row.on : row.off;
        // Turns the row's value into what the field would hold, so that it can be compared with
        // the engine's default. For no_vsync, which is inverse, on gives 0 and off gives 1; for
        // opengl, on gives 1.
        const int32_t sets = (value != 0) != row.inverse ? 1 : 0;
        // The launcher drops a word that would only repeat what the engine starts with, for the
        // rows that ask for it. Words for the settings file are kept even then, so the state is
        // said outright wherever the row has a word for it.
        if (launcher && (row.flags & SETTING_LAUNCH_NO_DEFAULT) && row.field && sets == defaults.*row.field)
          word = nullptr;
      }
      break;
    }
    case SettingKind::Number:
      if (setting_switch_of(row)) return 0;  // its switch says it
      word = row.on;
      joined = true;
      joined_value = value;
      // The same saving for numbers: a volume equal to the engine's starting value adds nothing to
      // the launcher's argument list, while the settings file's words still name it.
      if (launcher && (row.flags & SETTING_LAUNCH_NO_DEFAULT) && row.field && value == defaults.*row.field)
        word = nullptr;
      break;
    case SettingKind::Choice:
      // The value is tested against both ends before it is used as an index, so a number outside
      // the list gives no word. For demo, 1 gives -R, 2 gives -P, and 0 finds a null word.
      if (launcher && value >= 0 && static_cast<size_t>(value) < row.choices.size()) word = row.choices[value].word;
      break;
  }
  // Covers a state without a word, such as windowed at 0, as well as a word dropped as a default
  // and a choice that is not the launcher's.
  if (!word) return 0;
  // The number follows the word directly, with no blank or equals sign: res_w at 1600 becomes
  // -RESW1600. The longest results, -NDETERMINISTIC with 15 characters and -MAXFPS with an
  // 11-character number, fit the 23 characters of a CfgOptionWords word; snprintf would cut
  // anything longer than the buffer.
  if (joined)
    std::snprintf(out, size, "%s%d", word, joined_value);
  else
    std::snprintf(out, size, "%s", word);
  return 1;
}
