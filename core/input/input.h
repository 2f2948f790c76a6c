// Keyboard, mouse and joystick input as the engine sees it each frame: the
// key-name table, the frame's key matrices and values, the key queue, the
// movement forces, key aliases, joystick bindings, mouse and joystick look.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

// Device flags: 0x01 mouse, 0x02 joystick (cleared by -NM and -NJ).
extern int32_t input_device_flags;

// ---- Key names ------------------------------------------------------------

// One row of the key-name table: a name and its DOS set-1 scan code.
struct KeyName {
  const char* name;
  int32_t code;
};
constexpr int INPUT_KEY_NAME_ROWS = 81;
// 81 rows and a closing null row; where two names share a code the first wins.
extern const KeyName input_key_names[INPUT_KEY_NAME_ROWS + 1];

// Mouse buttons as key codes.
constexpr int INPUT_MOUSE_LEFT = 128;
constexpr int INPUT_MOUSE_RIGHT = 129;
constexpr int INPUT_MOUSE_MIDDLE = 130;

// Code of a key name (any case), -1 when the name is unknown.
int input_key_code(const char* name);
// "None" for 0, the first name of the code, null when it has none.
const char* input_key_name(int code);
const char* input_mouse_button_name(int code);
int input_mouse_button_code(const char* name);

// What a rebind or a joystick binding can press, listed as the launcher and
// the panel offer it: the key names in table order, then the mouse buttons.
// An entry is a place in that list.
constexpr int INPUT_TARGET_ROWS = INPUT_KEY_NAME_ROWS + 3;
constexpr int INPUT_TARGET_MOUSE_LEFT = INPUT_KEY_NAME_ROWS;  // the first mouse entry
// The entry's name, null outside the list.
const char* input_target_name(int entry);
// The entry of a name ignoring ASCII case, -1 for none.
int input_target_find(const char* name);
// The first entry of a key or mouse-button code, -1 for a code no entry has.
int input_target_entry(uint32_t code);
// The entry's key code, or 128 to 130 for the mouse buttons; 0 outside the list.
uint32_t input_target_code(int entry);

// ---- Frame-side state (what scripts and the scheduler read) ---------------

extern uint8_t input_held[128];
extern uint8_t input_pressed[128];
extern Fixed input_key_values[128];    // 1024 while held or pressed this frame
extern Fixed input_mouse_values[3];    // left, right, middle: 1024 while held
extern Fixed input_key_joy4;           // the KEY_JOY4 cell (nothing writes it)
extern int32_t input_any_value;
extern uint8_t input_clicks;           // bit 0 left, 1 right, 2 middle: clicked this frame
extern Fixed input_any_input;          // KEY_ANY: 1024 when anything was pressed or clicked
extern uint8_t input_any_key;          // the frame's copy of the any-key byte
extern int32_t input_mouse_dx, input_mouse_dy;  // the frame's mouse motion (raw counts)
extern uint8_t input_mouse_buttons;    // buttons held at the last read

// Forces carried from frame to frame (from keys) and recomputed each frame (devices).
struct InputForces {
  int32_t ahead, rotation, up, tilt, strafe;
  int32_t mouse_ahead, mouse_rotation, joy_ahead, joy_rotation;
  int32_t shift_latch;
};
extern InputForces input_forces;

// Engine cells of the predefined skills that the input layer reads or writes;
// null until the skill table binds them (read as 0, written only when bound).
// The time, player and screen cells are bound to the same skills as the
// cells of their owners.
extern Fixed* input_skill_mickey_x;
extern Fixed* input_skill_mickey_y;
extern Fixed* input_skill_mouse_moving;
extern Fixed* input_skill_mouse_calm;
extern Fixed* input_skill_mouse_time;
extern Fixed* input_skill_mouse_mode;
extern Fixed* input_skill_mouse_sense;
extern Fixed* input_skill_joy_sense;
extern Fixed* input_skill_key_sense;
extern Fixed* input_skill_shift_sense;
extern Fixed* input_skill_key_shift;
extern Fixed* input_skill_force_ahead;
extern Fixed* input_skill_force_rot;
extern Fixed* input_skill_force_strafe;
extern Fixed* input_skill_force_tilt;
extern Fixed* input_skill_force_up;
extern Fixed* input_skill_mouse_x;
extern Fixed* input_skill_mouse_y;
extern Fixed* input_skill_time_corr;
extern Fixed* input_skill_player_angle;
extern Fixed* input_skill_player_tilt;
extern Fixed* input_skill_screen_x;
extern Fixed* input_skill_screen_y;
extern Fixed* input_skill_screen_width;
extern Fixed* input_skill_screen_hgt;

// Where the 3D view lies in the plane, in pixels: SCREEN_WIDTH and SCREEN_HGT
// (0 for the whole plane) kept to the plane, SCREEN_X and SCREEN_Y kept so
// that the view lies inside it; the skills keep what the script gave them.
// The drawers, the pick and the cursor lock all place the view by it.
struct ViewRect {
  int32_t x, y, width, height;
};
ViewRect input_view_rect();
// SCREEN_WIDTH or SCREEN_HGT (`skill`) as the view takes it, as a Fixed: 0
// (or no skill) is the plane's whole side, never more than that.
int64_t input_view_side(const Fixed* skill, int plane_side);

// ---- The input pass -------------------------------------------------------

// One input pass; 1 when Ctrl, Alt and Del are held together (the engine quits).
int input_frame();
int input_ctrl_alt_del();
void input_read_devices();
void input_read_mouse();
int32_t input_key_force(int32_t force, int plus_key, int minus_key, int32_t step);
// In deterministic mode the keyboard forces step once a tick instead of once a
// frame: the frame's pass latches the keys, and each tick steps the forces
// from the keys down since the last tick and sets the force skills.
void input_tick_forces();

// Clears both sides' held and pressed matrices and the any-key byte.
void input_clear_keys();
void input_clear_key_values();
// At world opening: keeps the mouse bit only with video, the joystick bit only
// with a joystick.
void input_query_devices(int32_t* flags);
// Clears the forces, the shift latch, the mouse ring and the alias and binding
// states (test and engine reset).
void input_reset_state();

// ---- Key queue ------------------------------------------------------------

// Empties the key queue and sets the text-input flag (0: a line is being read).
void input_keyq_reset(int text_input);
void input_text_begin();
void input_text_end();
uint32_t input_keyq_get();
uint32_t input_keyq_peek();

// ---- Key aliases and joystick bindings ------------------------------------

constexpr int INPUT_MAX_ALIASES = 16;
constexpr int INPUT_MAX_JOYBINDS = 16;

// The target (1 to 130) is pressed whenever the source is.
struct KeyAlias {
  uint32_t target;
  uint32_t source;
};

// Source kinds and target kinds of a joystick binding.
enum JoySourceKind { JOY_SRC_BUTTON = 1, JOY_SRC_AXIS_POS = 2, JOY_SRC_AXIS_NEG = 3 };
enum JoyTargetKind { JOY_TGT_KEY = 0, JOY_TGT_MOUSE = 1 };

struct JoyBinding {
  uint32_t source_kind;
  uint32_t source;       // 0 to 31
  uint32_t target_kind;
  uint32_t target;       // key code 1 to 127, or mouse button 0 left, 1 right, 2 middle
};

int input_alias_add(uint32_t target, uint32_t source);
void input_alias_remove(int index);
void input_alias_clear();
void input_alias_defaults();
int input_alias_count();
const KeyAlias* input_alias_at(int index);  // null outside the list
// Settings rows: "rebind" value "<target> <source>" by key or mouse-button names;
// appends the alias, 0 when the text or the list refuses it.
int input_alias_set(const char* text);
void input_alias_apply_keys();
void input_alias_apply_mouse();

int input_joybind_add(uint32_t source_kind, uint32_t source, uint32_t target_kind, uint32_t target);
void input_joybind_remove(int index);
void input_joybind_clear();
int input_joybind_count();
const JoyBinding* input_joybind_at(int index);
int input_joybind_active(int index);
// "BTN%d", "AXIS%d+", "AXIS%d-", or "-" for another kind.
void input_joybind_name(uint32_t kind, uint32_t number, char* buffer, size_t size);
int input_joybind_parse(const char* text, uint32_t* kind, uint32_t* number);
// The one reader of the settings' "joybind" value "<source> <target>" (e.g.
// "BTN0 SPACE", "AXIS1- MOUSE_LEFT"; words after the second do not count),
// for the engine and the launcher alike: 1 with the binding it stands for, or
// 0 for a value that binds nothing.
int input_joybind_read(const char* text, JoyBinding* binding);
// Reads the value and appends its binding; 0 when either refuses it.
int input_joybind_set(const char* text);
void input_joybind_apply();

// ---- Mouse look, joystick look and cursor lock (once per tick) -----------

void input_mouse_look();
void input_joy_look();
void input_center_cursor();
// The mouse-look and joystick-look options (pointers to them, so that this
// header needs no options).
extern const int32_t* const input_mouse_look_on;
extern const int32_t* const input_joy_look_on;
// 1 while a look is on and the cell is PLAYER_ANGLE's or PLAYER_TILT's value
// (inline: the interpreter asks before every store of a number).
inline int input_look_owns_var(const Fixed* cell) {
  if (!cell || (cell != input_skill_player_angle && cell != input_skill_player_tilt)) return 0;
  return *input_mouse_look_on || *input_joy_look_on ? 1 : 0;
}
