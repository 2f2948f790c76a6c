/*
 * Keeps one constant table of the settings that the launcher and the in-game panel show, together
 * with the lookups that work on it. The compiler checks the table: names that one row uses must
 * exist in another, and places within an order must not clash. The four sorted views are built
 * then too, as pointers into the table, so a row's address also serves as its identity. At run
 * time setting_engine_value reads a row's present value from the engine, and setting_word turns a
 * value into an option word. The table never changes, so these functions need no set-up and no
 * order of calls.
 */
#include "core/engine/settings_table.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/engine_state.h"
#include "core/input/input.h"

namespace {

using enum SettingKind;
using enum SettingTab;
using enum SettingApplies;

// The position in this list is the value of the demo row: 0 is off and has no word, 1 gives -R and
// 2 gives -P. A new entry must go at the end to keep the meaning of saved values, and the row's
// .hi, now 2, has to stay the last position.
constexpr SettingChoice kDemoChoices[] = {
    {"Off", nullptr}, {"Record a demo (-R)", "-R"}, {"Replay a demo (-P)", "-P"}};

// Shared by the fov_override switch and its fov_degrees number, so that both controls give the
// same warning about zoom.
constexpr const char* kFovTip = "Sets the field of view. The game's own zoom effects stop working.";
// Shared by the max_fps_on switch and the max_fps number. Both rows also need no_vsync, which is
// why the text speaks of vsync being off.
constexpr const char* kFrameCapTip = "Limits the frame rate while vsync is off. 0 is no limit.";
// Shared by res_w and res_h, two separate rows that together make one size.
constexpr const char* kSizeTip = "The window's size. The picture is scaled to fit it.";
// Shared by mouse_sens_x and mouse_sens_y. Each has its own percentage from 1 to 1000, so neither
// axis can be brought to a standstill through its range.
constexpr const char* kSensTip = "Mouse look speed for each axis, in percent.";
// Shared by the two look axes, whose numbers run from 0 to 31 and start at 3 and 4. The strafe
// axes start at 0 and 1, so with the default numbers looking and strafing do not compete for an
// axis.
constexpr const char* kAxisTip = "Which axis turns the view. The in-game panel's Joystick tab shows the numbers.";
constexpr const char* kSpeedTip = "100% is one full turn a second with the stick pushed all the way.";
// Shared by joy_strafe_axis_x and joy_strafe_axis_y, which both depend on the joy_strafe switch.
constexpr const char* kStrafeTip = "Which axis walks and sidesteps.";
// Used in two roles: as the label of res_w and as the section name of both size rows. The section
// text has to be the same in both rows for them to belong together, which one constant guarantees.
// res_h is labelled just "x", so that the pair can read as width x height.
constexpr const char* kWindowSize = "Window size (-RESW/-RESH)";

// In the order the launcher and the panel show them within a tab, section by
// section (the panel saves them in this order); the other orders that show
// are each row's own numbers.
constexpr SettingRow kRows[] = {
    // Game
    {.key = "use_err", .number = "err_limit", .label = "Error limit (-E)",
     .tooltip = "Keeps going past this many script errors instead of stopping at the first.", .tab = Game,
     .applies = Launcher, .launch_order = 1, .store_order = 17, .defaults_order = 18, .words_order = 47},
    {.key = "err_limit", .kind = Number, .on = "-E", .def = 100, .lo = 0, .hi = 9999,
     .read = [] { return eng_error_limit; }, .tab = Game, .applies = Launcher, .needs = {"use_err"}, .store_order = 42,
     .defaults_order = 19, .flags = SETTING_BESIDE},

    // Display
    {.key = "windowed", .on = "-WND", .def = 1, .read = [] { return int32_t{(eng_display_flags & 0x01) == 0}; },
     .label = "Start in a window (-WND)", .tooltip = "Starts in a window instead of fullscreen. ALT+ENTER switches.",
     .tab = Display, .applies = AtStartup, .launch_order = 11, .store_order = 12, .defaults_order = 1,
     .words_order = 7},
    {.key = "console", .on = "-CONSOLE", .label = "Show the console (-CONSOLE)",
     .tooltip = "Opens a window with the engine's messages. Useful when reporting a problem.", .tab = Display,
     .applies = Launcher, .launch_order = 12, .store_order = 14, .defaults_order = 2, .words_order = 8},
    {.key = "fullscreen_exclusive", .on = "-FSEXCL", .off = "-NFSEXCL", .field = &OptionValues::fullscreen_exclusive,
     .label = "Exclusive fullscreen, changes the display mode (-FSEXCL)",
     .panel_label = "Exclusive fullscreen (-FSEXCL)",
     .tooltip = "Fullscreen changes the monitor's resolution. Off: borderless, at desktop resolution.", .tab = Display,
     .applies = OnFullscreen, .launch_order = 13, .store_order = 15, .defaults_order = 3, .words_order = 9,
     .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fullscreen_window", .on = "-FSWIN", .off = "-NFSWIN", .field = &OptionValues::fullscreen_window,
     .label = "Fullscreen as a window (-FSWIN)",
     .tooltip = "Fullscreen as a borderless window. Use it if the Windows Game Bar or another overlay doesn't appear "
                "over the game.",
     .tab = Display, .applies = OnFullscreen, .launch_order = 14, .store_order = 16, .defaults_order = 4,
     .words_order = 10, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "no_vsync", .on = "-NVSYNC", .off = "-VSYNC", .field = &OptionValues::vsync, .inverse = true,
     .label = "No vsync (-NVSYNC)",
     .tooltip = "Stops waiting for the display. Very high frame rates can break some games.", .tab = Display,
     .applies = AtStartup, .launch_order = 15, .store_order = 13, .defaults_order = 5, .words_order = 11,
     .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "max_fps_on", .number = "max_fps", .label = "Frame cap when vsync is off (-MAXFPS)",
     .tooltip = kFrameCapTip, .tab = Display, .applies = Launcher, .needs = {"no_vsync"}, .launch_order = 4,
     .store_order = 4, .defaults_order = 6, .words_order = 48},
    {.key = "max_fps", .kind = Number, .on = "-MAXFPS", .def = 500, .lo = 0, .hi = 1000,
     .field = &OptionValues::max_fps, .panel_label = "Frame cap when vsync is off (-MAXFPS)", .tooltip = kFrameCapTip,
     .tab = Display, .needs = {"max_fps_on", "no_vsync"}, .store_order = 46, .defaults_order = 7,
     .flags = SETTING_NO_UPPER_BOUND | SETTING_BESIDE},
    {.key = "res_w", .kind = Number, .on = "-RESW", .def = 1600, .lo = 160, .hi = 16384, .field = &OptionValues::res_w,
     .label = kWindowSize, .panel_label = "Width", .tooltip = kSizeTip, .tab = Display, .section = kWindowSize,
     .launch_order = 48, .store_order = 53, .defaults_order = 8, .words_order = 31,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_PANEL_SECTION},
    {.key = "res_h", .kind = Number, .on = "-RESH", .def = 1200, .lo = 160, .hi = 16384, .field = &OptionValues::res_h,
     .label = "x", .panel_label = "Height", .tooltip = kSizeTip, .tab = Display, .section = kWindowSize,
     .launch_order = 49, .store_order = 54, .defaults_order = 9, .words_order = 32,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_PANEL_SECTION | SETTING_BESIDE},

    // Devices
    {.key = "no_sound", .on = "-OS", .read = [] { return int32_t{eng_sound_request == 64}; }, .label = "No sound (-OS)",
     .tooltip = "Turns off sound effects.", .tab = Devices, .section = "Devices", .applies = AtStartup,
     .launch_order = 2, .store_order = 2, .defaults_order = 10, .words_order = 1},
    {.key = "no_music", .on = "-OM", .read = [] { return int32_t{eng_music_request == 128}; },
     .label = "No music (-OM)", .tooltip = "Turns off MIDI music.", .tab = Devices, .section = "Devices",
     .applies = AtStartup, .launch_order = 3, .store_order = 3, .defaults_order = 11, .words_order = 2},
    {.key = "no_cd", .on = "-OCD", .field = &OptionValues::cd_audio, .inverse = true, .label = "No CD audio (-OCD)",
     .tooltip = "Turns off CD audio.", .tab = Devices, .section = "Devices", .applies = AtStartup, .launch_order = 7,
     .store_order = 1, .defaults_order = 12, .words_order = 3},
    {.key = "no_timed", .on = "-OT", .read = [] { return int32_t{snd_timer_on == 0}; },
     .label = "No audio at all (-OT)", .tooltip = "Turns off all sound and music at once.", .tab = Devices,
     .section = "Devices", .applies = AtStartup, .launch_order = 8, .store_order = 9, .defaults_order = 13,
     .words_order = 4},
    {.key = "no_joy", .on = "-NJ", .read = [] { return int32_t{(input_device_flags & 0x02) == 0}; },
     .label = "No joystick (-NJ)", .tooltip = "Ignores any joystick.", .tab = Devices, .section = "Devices",
     .applies = AtStartup, .launch_order = 9, .store_order = 10, .defaults_order = 14, .words_order = 5},
    {.key = "no_mouse", .on = "-NM", .read = [] { return int32_t{(input_device_flags & 0x01) == 0}; },
     .label = "No mouse (-NM)", .tooltip = "Ignores the mouse.", .tab = Devices, .section = "Devices",
     .applies = AtStartup, .launch_order = 10, .store_order = 11, .defaults_order = 15, .words_order = 6},
    {.key = "sound_vol", .kind = Number, .on = "-SVOL", .def = 100, .lo = 0, .hi = 400,
     .field = &OptionValues::sound_vol, .label = "Sound volume, percent (-SVOL)",
     .tooltip = "Sound effects volume. The game's own volume settings still work.", .tab = Devices, .section = "Volume",
     .launch_order = 50, .store_order = 51, .defaults_order = 16, .words_order = 33,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_FORM | SETTING_WIDE | SETTING_PERCENT},
    {.key = "music_vol", .kind = Number, .on = "-MVOL", .def = 100, .lo = 0, .hi = 400,
     .field = &OptionValues::music_vol, .label = "Music volume, percent (-MVOL)",
     .tooltip = "Music volume. 0 stops the music; raising it again resumes the track.", .tab = Devices,
     .section = "Volume", .launch_order = 51, .store_order = 52, .defaults_order = 17, .words_order = 34,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_LAUNCH_NO_DEFAULT | SETTING_FORM | SETTING_WIDE | SETTING_PERCENT},

    // Demo
    {.key = "demo", .kind = Choice, .hi = 2, .tab = Demo, .section = "Demo tape", .applies = Launcher,
     .launch_order = 16, .store_order = 62, .defaults_order = 20, .choices = kDemoChoices},

    // Enhancements: Graphics
    {.key = "opengl", .on = "-GL", .off = "-SW", .def = 1, .field = &OptionValues::opengl,
     .label = "OpenGL renderer (-GL)", .tooltip = "Draws with OpenGL instead of the original software renderer.",
     .section = "Graphics", .launch_order = 20, .store_order = 19, .defaults_order = 21, .words_order = 12,
     .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fov_override", .on = "-FOV", .off = "-NFOV", .number = "fov_degrees", .field = &OptionValues::fov_override,
     .label = "Override the field of view (-FOV)", .tooltip = kFovTip, .section = "Graphics", .launch_order = 52,
     .store_order = 32, .defaults_order = 22, .words_order = 53},
    {.key = "fov_degrees", .kind = Number, .on = "-FOV", .def = 90, .lo = 23, .hi = 143,
     .field = &OptionValues::fov_degrees, .label = "Degrees  (the game's own zoom stops working)", .tooltip = kFovTip,
     .section = "Graphics", .needs = {"fov_override"}, .store_order = 50, .defaults_order = 23,
     .flags = SETTING_VALUE_AFTER_EQ | SETTING_INDENT},
    {.key = "widescreen", .on = "-WS", .off = "-NWS", .def = 1, .field = &OptionValues::widescreen,
     .label = "Widescreen (-WS)", .tooltip = "Fills the whole window instead of 4:3 with black bars.",
     .section = "Graphics", .needs = {"opengl"}, .launch_order = 39, .store_order = 25, .defaults_order = 24,
     .words_order = 13},
    {.key = "stretch_hud", .on = "-SHUD", .off = "-NSHUD", .def = 1, .field = &OptionValues::stretch_hud,
     .label = "Stretch the HUD to the widescreen (-SHUD)",
     .tooltip = "Stretches the HUD across the wide view instead of keeping it 4:3.", .section = "Graphics",
     .needs = {"opengl", "widescreen"}, .launch_order = 40, .store_order = 26, .defaults_order = 25, .words_order = 14},
    {.key = "ssao", .on = "-SSAO", .off = "-NSSAO", .field = &OptionValues::ssao, .label = "Ambient occlusion (-SSAO)",
     .tooltip = "Darkens corners and creases for extra depth. Costs GPU time.", .section = "Graphics",
     .needs = {"opengl"}, .launch_order = 45, .store_order = 27, .defaults_order = 26, .words_order = 52},
    {.key = "ssao_radius", .kind = Number, .on = "-SSAOR", .def = 2, .lo = 1, .hi = 1000,
     .field = &OptionValues::ssao_radius, .label = "Radius", .tooltip = "How far the shading reaches from each corner.",
     .section = "Graphics", .needs = {"opengl", "ssao"}, .launch_order = 46, .store_order = 48, .defaults_order = 27,
     .words_order = 38, .flags = SETTING_INDENT},
    {.key = "ssao_strength", .kind = Number, .on = "-SSAOS", .def = 90, .lo = 0, .hi = 100,
     .field = &OptionValues::ssao_strength, .label = "Strength %", .tooltip = "How dark the shading gets.",
     .section = "Graphics", .needs = {"opengl", "ssao"}, .launch_order = 47, .store_order = 49, .defaults_order = 28,
     .words_order = 39, .flags = SETTING_INDENT},
    {.key = "mipmaps", .on = "-MIPMAPS", .off = "-NMIPMAPS", .def = 1, .field = &OptionValues::mipmaps,
     .label = "Smooth distant textures (-MIPMAPS)",
     .tooltip = "Smooths distant textures and stops shimmering. Uses more memory.", .section = "Graphics",
     .needs = {"opengl"}, .launch_order = 43, .store_order = 28, .defaults_order = 29, .words_order = 15},
    {.key = "smooth_fog", .on = "-SMOOTHFOG", .off = "-NSMOOTHFOG", .def = 1, .field = &OptionValues::smooth_fog,
     .label = "Smooth fog (-SMOOTHFOG)", .tooltip = "Distant surfaces fade into darkness smoothly instead of in bands.",
     .section = "Graphics", .needs = {"opengl"}, .launch_order = 44, .store_order = 29, .defaults_order = 31,
     .words_order = 16},
    {.key = "show_fps", .on = "-FPS", .off = "-NFPS", .field = &OptionValues::show_fps, .label = "Show FPS (-FPS)",
     .tooltip = "Shows the frame rate in the corner of the view.", .section = "Graphics", .launch_order = 53,
     .store_order = 33, .defaults_order = 30, .words_order = 17},

    // Enhancements: Input
    {.key = "mouse_look", .on = "-ML", .off = "-NML", .def = 1, .field = &OptionValues::mouse_look,
     .label = "Mouse look (-ML)",
     .tooltip = "Turns the view with the mouse. Some cutscenes that turn the camera may not work.", .section = "Input",
     .launch_order = 21, .store_order = 20, .defaults_order = 32, .words_order = 50},
    {.key = "mouse_sens_x", .kind = Number, .on = "-MLX", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::mouse_sens_x, .label = "Sensitivity  X", .panel_label = "Sensitivity X",
     .tooltip = kSensTip, .section = "Input", .needs = {"mouse_look"}, .launch_order = 22, .store_order = 43,
     .defaults_order = 33, .words_order = 35, .flags = SETTING_INDENT | SETTING_WIDE},
    {.key = "mouse_sens_y", .kind = Number, .on = "-MLY", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::mouse_sens_y, .label = "Y", .panel_label = "Sensitivity Y", .tooltip = kSensTip,
     .section = "Input", .needs = {"mouse_look"}, .launch_order = 23, .store_order = 44, .defaults_order = 34,
     .words_order = 36, .flags = SETTING_BESIDE | SETTING_WIDE},
    {.key = "modern_input", .on = "-MI", .off = "-NMI", .def = 1, .field = &OptionValues::modern_input,
     .label = "Modern WASD movement (-MI)",
     .tooltip = "The keys on the Keys tab walk and sidestep, replacing the game's own movement.", .section = "Input",
     .launch_order = 34, .store_order = 21, .defaults_order = 35, .words_order = 18},
    {.key = "modern_events", .on = "-MIEV", .off = "-NMIEV", .def = 1, .field = &OptionValues::modern_events,
     .label = "Trigger WASD events (-MIEV)",
     .tooltip = "The movement keys also reach the game, for cheats and keys it reads itself. Some games then do two "
                "things at once.",
     .section = "Input", .needs = {"modern_input"}, .launch_order = 35, .store_order = 22, .defaults_order = 37,
     .words_order = 19, .flags = SETTING_OWN_ROW},
    {.key = "cursor_lock", .on = "-CURLOCK", .off = "-NCURLOCK", .field = &OptionValues::cursor_lock,
     .label = "Pin the cursor to the view's centre (-CURLOCK)",
     .tooltip = "Keeps the cursor on the crosshair, so clicks hit what you face.", .section = "Input",
     .launch_order = 42, .store_order = 31, .defaults_order = 36, .words_order = 20},

    // Enhancements: Timing and physics
    {.key = "deterministic", .on = "-DETERMINISTIC", .off = "-NDETERMINISTIC", .number = "sim_hz", .def = 1,
     .field = &OptionValues::deterministic, .label = "Fixed game speed (-DETERMINISTIC)",
     .tooltip = "The game runs at a fixed rate, the same on every computer.", .section = "Timing and physics",
     .launch_order = 18, .store_order = 7, .defaults_order = 38, .words_order = 49},
    {.key = "sim_hz", .kind = Number, .on = "-SIMHZ", .def = 32, .lo = 1, .hi = 240, .field = &OptionValues::sim_hz,
     .label = "Steps per second (-SIMHZ)",
     .tooltip = "16 is the speed the games were made for. 32 or more is smoother; keep the texture fix below on.",
     .section = "Timing and physics", .needs = {"deterministic"}, .store_order = 47, .defaults_order = 39,
     .flags = SETTING_INDENT},
    {.key = "interp", .on = "-INTERP", .off = "-NINTERP", .def = 1, .field = &OptionValues::interp,
     .label = "Smooth movement between steps (-INTERP)",
     .tooltip = "Smooths movement between steps, for high refresh rates. Adds a tiny delay.",
     .section = "Timing and physics", .needs = {"deterministic"}, .launch_order = 19, .store_order = 8,
     .defaults_order = 40, .words_order = 21, .flags = SETTING_INDENT | SETTING_LAUNCH_NO_DEFAULT},
    {.key = "fixed_cycle", .on = "-FCD", .off = "-NFCD", .def = 1, .field = &OptionValues::fixed_cycle,
     .label = "Fix texture animation speed (-FCD)",
     .tooltip = "Animated textures run at their intended speed, not as fast as the frame rate.",
     .section = "Timing and physics", .launch_order = 17, .store_order = 18, .defaults_order = 41, .words_order = 22},
    {.key = "fix_vz", .on = "-FVZ", .off = "-NFVZ", .field = &OptionValues::fix_vz,
     .label = "Fix jumps and falls (-FVZ)", .tooltip = "Jumps and falls behave the same at any frame rate.",
     .section = "Timing and physics", .launch_order = 36, .store_order = 23, .defaults_order = 42, .words_order = 51},
    {.key = "vz_scale", .kind = Number, .on = "-FVZS", .def = 400, .lo = 1, .hi = 1000,
     .field = &OptionValues::vz_scale, .label = "Jump and fall strength %",
     .tooltip = "Jump height and fall speed. 400% matches the games running at 16 frames a second.",
     .section = "Timing and physics", .needs = {"fix_vz"}, .launch_order = 37, .store_order = 45, .defaults_order = 43,
     .words_order = 37, .flags = SETTING_INDENT},
    {.key = "fix_wall", .on = "-FWALL", .off = "-NFWALL", .def = 1, .field = &OptionValues::fix_wall,
     .label = "Fix walking through walls at corners (-FWALL)",
     .tooltip = "Stops the player slipping through walls or losing the ground at some corners.",
     .section = "Timing and physics", .launch_order = 38, .store_order = 24, .defaults_order = 44, .words_order = 23},

    // Enhancements: Compatibility
    {.key = "oggcd", .on = "-OGGCD", .off = "-NOGGCD", .def = 1, .field = &OptionValues::oggcd,
     .label = "CD music from .ogg files (-OGGCD)",
     .tooltip = "Plays track2.ogg, track3.ogg... from the game's folder instead of the CD.", .section = "Compatibility",
     .launch_order = 41, .store_order = 30, .defaults_order = 45, .words_order = 24},
    {.key = "patches", .on = "-PATCH", .off = "-NOPATCH", .def = 1, .field = &OptionValues::patches,
     .label = "Load game patches (-PATCH)", .tooltip = "Uses fixed or replacement files from an velmorpatch folder.",
     .section = "Compatibility", .applies = NextLevel, .launch_order = 5, .store_order = 5, .defaults_order = 46,
     .words_order = 25, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "internal_qsc", .on = "-IQSC", .off = "-NIQSC", .def = 1, .field = &OptionValues::internal_qsc,
     .label = "Engine default keys (-IQSC)",
     .tooltip = "Adds the engine's default keys, such as F10 to quit. A game's own keys win.",
     .section = "Compatibility", .applies = NextLevel, .launch_order = 6, .store_order = 6, .defaults_order = 47,
     .words_order = 26, .flags = SETTING_LAUNCH_NO_DEFAULT},
    {.key = "compat368", .on = "-V368", .off = "-NV368", .def = 1, .field = &OptionValues::compat368,
     .label = "Support games for engine V3.680 (-V368)", .tooltip = "Lets games made for the older V3.680 engine load.",
     .section = "Compatibility", .applies = AtStartup, .launch_order = 54, .store_order = 34, .defaults_order = 48,
     .words_order = 27},
    {.key = "compat356", .on = "-V356", .off = "-NV356", .def = 1, .field = &OptionValues::compat356,
     .label = "Support games for engine V3.56 (-V356)", .tooltip = "Lets games made for the older V3.56 engine load.",
     .section = "Compatibility", .applies = AtStartup, .launch_order = 55, .store_order = 35, .defaults_order = 49,
     .words_order = 28},
    // The option parser's own words for it also set the three flags that go with it.
    {.key = "v308", .on = "-V308", .off = "-NV308", .field = &OptionValues::v308,
     .label = "Support games for engine V3.08 (-V308)",
     .tooltip = "Makes games made for the 1995 V3.08 engine version play correctly. Known ones turn it on; leave it "
                "off for others.",
     .section = "Compatibility", .applies = AtStartup, .launch_order = 56, .store_order = 36, .defaults_order = 50,
     .words_order = 29},

    // Keys
    {.key = "rebind_on", .def = 1, .field = &OptionValues::rebind_enable, .label = "Enable rebinds (-REBIND)",
     .tooltip = "Each row makes the game treat the right key as the left one too. Either can be a mouse button.",
     .note = "In each row, pressing the key on the RIGHT also presses the key on the LEFT.\nThe right key keeps doing "
             "what it did before.",
     .tab = Keys, .section = "Key rebinding", .store_order = 37, .defaults_order = 51, .flags = SETTING_WITH_ROWS},

    // Joystick
    {.key = "joy_look", .on = "-JL", .off = "-NJL", .field = &OptionValues::joy_look,
     .label = "Turn the view with the stick (-JL)", .tooltip = "Turns the view with a second stick.", .tab = Joystick,
     .section = "Joystick look", .launch_order = 24, .store_order = 38, .defaults_order = 52, .words_order = 54},
    {.key = "joy_axis_x", .kind = Number, .on = "-JLAX", .def = 3, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_axis_x, .label = "Look axis X (-JLAX)", .tooltip = kAxisTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .launch_order = 25, .store_order = 55, .defaults_order = 54,
     .words_order = 40, .flags = SETTING_FORM},
    {.key = "joy_axis_y", .kind = Number, .on = "-JLAY", .def = 4, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_axis_y, .label = "Look axis Y (-JLAY)", .tooltip = kAxisTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .launch_order = 26, .store_order = 56, .defaults_order = 55,
     .words_order = 41, .flags = SETTING_FORM},
    {.key = "joy_sens_x", .kind = Number, .on = "-JLX", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::joy_sens_x, .label = "Yaw speed % (-JLX)", .tooltip = kSpeedTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .launch_order = 27, .store_order = 59, .defaults_order = 56,
     .words_order = 42, .flags = SETTING_FORM},
    {.key = "joy_sens_y", .kind = Number, .on = "-JLY", .def = 100, .lo = 1, .hi = 1000,
     .field = &OptionValues::joy_sens_y, .label = "Pitch speed % (-JLY)", .tooltip = kSpeedTip, .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .launch_order = 28, .store_order = 60, .defaults_order = 57,
     .words_order = 43, .flags = SETTING_FORM},
    {.key = "joy_deadzone", .kind = Number, .on = "-JLDZ", .def = 8, .lo = 0, .hi = 90,
     .field = &OptionValues::joy_deadzone, .label = "Deadzone % (-JLDZ)",
     .tooltip = "Ignores small stick movements near the centre.", .tab = Joystick, .section = "Joystick look",
     .needs = {"joy_look"}, .launch_order = 29, .store_order = 61, .defaults_order = 58, .words_order = 44,
     .flags = SETTING_FORM},
    {.key = "joy_invert", .on = "-JLINV", .off = "-NJLINV", .field = &OptionValues::joy_invert,
     .label = "Invert pitch (-JLINV)", .tooltip = "Flips up and down.",
     .note = "100% speed is one full turn a second with the stick held right over.", .tab = Joystick,
     .section = "Joystick look", .needs = {"joy_look"}, .launch_order = 30, .store_order = 39, .defaults_order = 53,
     .words_order = 30},
    {.key = "joy_strafe", .on = "-JSTRAFE", .off = "-NJSTRAFE", .field = &OptionValues::joy_strafe,
     .label = "Strafe instead of turning (-JSTRAFE)",
     .tooltip = "Pushing the stick left or right sidesteps instead of turning.",
     .note = "Left and right sidestep instead of turning, like A and D with modern WASD movement.\nUse it with "
             "joystick look or mouse look, or only the arrow keys will turn you.",
     .tab = Joystick, .section = "Strafe", .launch_order = 31, .store_order = 40, .defaults_order = 59,
     .words_order = 55},
    {.key = "joy_strafe_axis_x", .kind = Number, .on = "-JSAX", .def = 0, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_strafe_axis_x, .label = "Strafe axis X (-JSAX)", .tooltip = kStrafeTip,
     .tab = Joystick, .section = "Strafe", .needs = {"joy_strafe"}, .launch_order = 32, .store_order = 57,
     .defaults_order = 60, .words_order = 45, .flags = SETTING_FORM},
    {.key = "joy_strafe_axis_y", .kind = Number, .on = "-JSAY", .def = 1, .lo = 0, .hi = 31,
     .field = &OptionValues::joy_strafe_axis_y, .label = "Strafe axis Y (-JSAY)", .tooltip = kStrafeTip,
     .tab = Joystick, .section = "Strafe", .needs = {"joy_strafe"}, .launch_order = 33, .store_order = 58,
     .defaults_order = 61, .words_order = 46, .flags = SETTING_FORM},
    {.key = "joybind_on", .field = &OptionValues::joybind_enable, .label = "Enable joystick bindings (-JBIND)",
     .tooltip = "Each row makes a button or trigger press a key.", .tab = Joystick, .section = "Buttons and triggers",
     .store_order = 41, .defaults_order = 62, .flags = SETTING_WITH_ROWS},
};
// The table has 62 rows. Adding rows beyond SETTING_MAX stops the build here; the limit has to be
// raised first, because other code sizes its storage by it.
static_assert(std::size(kRows) <= SETTING_MAX, "the launcher and the panel keep room for every row");

// Walks the table from the top and returns the address of the first row with this key, so the
// result points into kRows and stays valid for the whole run. The key must not be null, since it
// is compared as a string; setting_find makes that check for outside callers.
constexpr const SettingRow* find(const char* key) {
  // The comparison goes through string_view because it works in constant expressions, where
  // std::strcmp does not. The checks below call this function while compiling.
  for (const SettingRow& row : kRows)
    if (std::string_view(row.key) == key) return &row;
  // Null means that no row has the key. The compile-time checks rely on this to catch a misspelt
  // name.
  return nullptr;
}

// Every row a row names is in the table, and a switch that stands with a
// number names a number.
constexpr bool rows_hold_together() {
  // Runs only inside the static_assert below, so the nested searches cost nothing when the program
  // runs.
  for (const SettingRow& row : kRows) {
    // The lookup is tested for null before its kind is read. For example, deterministic names
    // sim_hz, which exists and is a Number, so it passes; naming interp instead would fail,
    // because that is a Switch. setting_word depends on this when it takes the option word from
    // the number's row.
    if (row.number && (!find(row.number) || find(row.number)->kind != Number)) return false;
    // The list has a fixed size and unused entries are null, so those are skipped. A need has to
    // be a Switch, something that is either on or off: ssao_radius needs opengl and ssao, and both
    // qualify. Rows that leave out .kind count as switches.
    for (const char* need : row.needs)
      if (need && (!find(need) || find(need)->kind != Switch)) return false;
  }
  return true;
}
// A renamed key must be changed in .number and .needs of other rows as well; this stops the build
// until they agree.
static_assert(rows_hold_together(), "a row names a setting that is not in the table");

// Gives a row's place in one of the four orders. Places count from 1, and 0 means that the row has
// none there: err_limit, for instance, has no launch or words place but is 42nd in the store
// order.
constexpr uint8_t place_in(const SettingRow& row, SettingOrder order) {
  switch (order) {
    case SettingOrder::Launch: return row.launch_order;
    case SettingOrder::Store: return row.store_order;
    case SettingOrder::Defaults: return row.defaults_order;
    case SettingOrder::Words: return row.words_order;
  }
  // Reached only by a value outside the four cases above. It answers as though the row had no
  // place, which rows_in would turn into plain table order.
  return 0;
}

// Compares each pair of rows once and fails on the first two that share a place. Gaps in the
// numbering are accepted.
constexpr bool places_differ(SettingOrder order) {
  // The inner loop starts after a, so a row is never compared with itself. Rows at place 0 are let
  // through, because several of them share it: sim_hz and rebind_on both lack a launch place, and
  // that is not a clash.
  for (size_t a = 0; a < std::size(kRows); ++a)
    for (size_t b = a + 1; b < std::size(kRows); ++b)
      if (place_in(kRows[a], order) && place_in(kRows[a], order) == place_in(kRows[b], order)) return false;
  return true;
}
// To insert a row in the middle of an order, the later places have to be moved up by hand. This
// catches a number that was used twice on the way.
static_assert(places_differ(SettingOrder::Launch) && places_differ(SettingOrder::Store) &&
                  places_differ(SettingOrder::Defaults) && places_differ(SettingOrder::Words),
              "two rows have the same place in an order");

using RowOrder = std::array<const SettingRow*, std::size(kRows)>;

// The rows placed, by their place, then the others in table order.
constexpr RowOrder rows_in(SettingOrder order) {
  // Begins with null pointers. The two passes below take each row exactly once, by a place from 1
  // to 255 or by place 0, so no null is left at the end.
  RowOrder out{};
  // Next free slot, carried over from the first pass into the second so that the unplaced rows
  // follow directly after the placed ones.
  size_t n = 0;
  // Scans the whole table once for each possible place, which is slow but simple and happens while
  // compiling. The bound is 255 because places are uint8_t. The launch order comes out as use_err
  // (1), no_sound (2), no_music (3), max_fps_on (4) and so on up to 56.
  for (int place = 1; place <= 255; ++place)
    for (const SettingRow& row : kRows)
      if (place_in(row, order) == place) out[n++] = &row;
  // Without this pass, rows with no place would be missing and leave null pointers in the array.
  // In the launch order it adds err_limit, max_fps, fov_degrees, sim_hz, rebind_on and joybind_on,
  // in that order, after the 56 placed rows.
  for (const SettingRow& row : kRows)
    if (!place_in(row, order)) out[n++] = &row;
  return out;
}
// setting_rows_in uses the enum's number as the index here, so these entries must stand in the
// same sequence as the enumerators. A new order needs an entry here, a case in place_in and a
// places_differ check.
constexpr RowOrder kOrders[] = {rows_in(SettingOrder::Launch), rows_in(SettingOrder::Store),
                                rows_in(SettingOrder::Defaults), rows_in(SettingOrder::Words)};

}  // namespace

// The span views the constant table itself, so callers may keep it, and the addresses of its rows,
// for as long as the program runs.
std::span<const SettingRow> setting_rows() { return kRows; }

// Returns pointers to the same rows that setting_rows gives, only sorted, so a row reached this
// way can be passed to setting_index. The span also includes rows without a place in the order, at
// its end; a caller that wants only placed rows has to look at the row's own number.
std::span<const SettingRow* const> setting_rows_in(SettingOrder order) {
  return kOrders[static_cast<int>(order)];
}

// Accepts a null key and answers null, as it does for an unknown one. The check has to come before
// find, which would read through the pointer.
const SettingRow* setting_find(const char* key) { return key ? find(key) : nullptr; }

// The index is the distance from the start of the table: use_err is 0, err_limit 1, windowed 2.
// The argument must therefore be a reference to a row in the table. A copy of a row has another
// address and would give a meaningless number.
int setting_index(const SettingRow& row) { return static_cast<int>(&row - kRows); }

// Goes from a switch to the number it stands with, such as from max_fps_on to max_fps. Null means
// that the row names no number; a name that does not match is ruled out by the compile-time check.
const SettingRow* setting_number_of(const SettingRow& row) { return row.number ? find(row.number) : nullptr; }

// The reverse of setting_number_of. Only the switch stores the link, so this searches for the row
// whose .number is this row's key: for sim_hz it finds deterministic, and for res_w it finds
// nothing and returns null.
const SettingRow* setting_switch_of(const SettingRow& row) {
  // If two switches named the same number, the first in the table would be returned.
  for (const SettingRow& r : kRows)
    if (r.number && std::strcmp(r.number, row.key) == 0) return &r;
  return nullptr;
}

// Reads what the engine is using now, in the sense in which the row shows it. A 0 can mean either
// off or that the engine keeps no such value, and only kept tells these apart. The caller may pass
// null for it.
int32_t setting_engine_value(const SettingRow& row, bool* kept) {
  // Rows with neither a field nor a read function, such as use_err, console, max_fps_on and demo,
  // report false here and then 0 as their value.
  if (kept) *kept = row.field || row.read;
  // A field takes precedence over a read function if a row should have both.
  if (row.field) {
    const int32_t v = opt.*row.field;
    // Inverse rows are worded as the opposite of their field. no_vsync shows 1 when opt.vsync is
    // 0, and shows 0 for any other value of it. Number rows in the table are not inverse, so their
    // values pass through unchanged.
    return row.inverse ? int32_t{v == 0} : v;
  }
  // The inverse flag is not applied on this path, so a read function has to return the row's own
  // sense. windowed does so by testing that its display flag is clear.
  return row.read ? row.read() : 0;
}

// Writes the option word that expresses a value and returns 1, or returns 0 when there is nothing
// to say. The number argument matters only for a switch that stands with a number, and is the
// value of that other row. The launcher leaves out words for some defaults and is the only one to
// get words for choices.
int setting_word(const SettingRow& row, int32_t value, int32_t number, SettingWords whose, char* out, size_t size) {
  // Done before anything else so that a return of 0 leaves an empty string and not old text. With
  // a size of 0 the buffer is not touched.
  if (size) out[0] = 0;
  const bool launcher = whose == SettingWords::Launcher;
  // A fresh set of options, not the live opt. The comparisons below ask whether the engine would
  // start with this value anyway, whatever it is using at the moment.
  const OptionValues defaults{};
  const char* word = nullptr;
  // Set when a value has to follow the word, which then decides the format used at the end.
  bool joined = false;
  int32_t joined_value = 0;
  switch (row.kind) {
    case SettingKind::Switch: {
      // Null for a plain switch. The table has four switches with a number: use_err, max_fps_on,
      // fov_override and deterministic.
      const SettingRow* with = setting_number_of(row);
      // A switch that is on speaks through its number's word, which turns the feature on and sets
      // the amount together. With deterministic on and number 32 the result is -SIMHZ32, not
      // -DETERMINISTIC. This path does not look at defaults, so the word is written even for a
      // default amount.
      if (value != 0 && with) {
        word = with->on;
        joined = true;
        joined_value = number;
      } else {
        // Also used when a switch with a number is off, so fov_override at 0 gives -NFOV. Some
        // rows have no off word, such as console, and then nothing is written for off.
        word = value != 0 ? row.on : row.off;
        // Works out what the word would store in the row's field, so that it can be compared with
        // the field's default. For no_vsync at 1 the two sides are equal and the result is 0,
        // meaning vsync off; for opengl, which is not inverse, 1 gives 1.
        const int32_t sets = (value != 0) != row.inverse ? 1 : 0;
        // Drops a word that would only restate the engine's default. Rows without the flag are
        // always spelled out, and so is any row when the words are not for the launcher.
        if (launcher && (row.flags & SETTING_LAUNCH_NO_DEFAULT) && row.field && sets == defaults.*row.field)
          word = nullptr;
      }
      break;
    }
    case SettingKind::Number:
      // Applies whether the switch is on or off. With it on, writing here too would repeat the
      // word, for example -FOV90 twice; with it off, the number has no effect to express and stays
      // unsaid.
      if (setting_switch_of(row)) return 0;  // its switch says it
      word = row.on;
      joined = true;
      joined_value = value;
      // The comparison is with the default in OptionValues, not with the row's .def. If the two
      // differ, a value equal to .def is still written, because the engine would not arrive at it
      // without the word.
      if (launcher && (row.flags & SETTING_LAUNCH_NO_DEFAULT) && row.field && value == defaults.*row.field)
        word = nullptr;
      break;
    case SettingKind::Choice:
      // The range is checked before the list is indexed, so a value outside it, perhaps from an
      // old or edited store, gives no word. Choice 0 of the demo row is in range but has a null
      // word, with the same outcome.
      if (launcher && value >= 0 && static_cast<size_t>(value) < row.choices.size()) word = row.choices[value].word;
      break;
  }
  // Several paths meet here: a default the launcher leaves out, a switch with no word for its
  // state, as rebind_on, and a choice with no word. The output is still the empty string set at
  // the top.
  if (!word) return 0;
  // The value follows the word with no space between them, so sound_vol at 75 becomes -SVOL75.
  // Text that does not fit is cut short and still ended with a zero, so the caller has to bring
  // enough room: -NDETERMINISTIC alone takes 16 bytes with its terminator.
  if (joined)
    std::snprintf(out, size, "%s%d", word, joined_value);
  else
    std::snprintf(out, size, "%s", word);
  // Means that a word was chosen. It does not tell the caller whether the whole word fitted into
  // the buffer.
  return 1;
}
