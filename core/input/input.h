// Keyboard, mouse and joystick input as the engine sees it each frame.
#pragma once
#include <cstddef>
#include <cstdint>

// Device flags: 0x01 mouse, 0x02 joystick (cleared by -NM and -NJ).
extern int32_t input_device_flags;

void input_clear_keys();
void input_keyq_reset(int text_input_off);
// Looks for the devices allowed by the flags; clears the bit of a device that is absent.
void input_query_devices(int32_t* flags);
// One input pass; nonzero when Ctrl, Alt and Del are held together.
int input_frame();
// The five default key aliases.
void input_alias_defaults();
// Scan code of a key name, 0 when the name is unknown.
int input_key_code(const char* name);

// Key aliases and joystick bindings.
constexpr int INPUT_MAX_ALIASES = 16;
constexpr int INPUT_MAX_JOYBINDS = 16;

// The target (1 to 130) is pressed whenever the source is.
struct KeyAlias {
  uint32_t target;
  uint32_t source;
};

int input_mouse_button_code(const char* name);
int input_alias_add(uint32_t target, uint32_t source);
void input_alias_remove(int index);
void input_alias_clear();
int input_alias_count();
const KeyAlias* input_alias_at(int index);  // null outside the list
int input_joybind_add(uint32_t source_kind, uint32_t source, uint32_t target_kind, uint32_t target);
void input_joybind_clear();
int input_joybind_parse(const char* text, uint32_t* kind, uint32_t* number);
