// Keyboard, mouse and joystick input as the engine sees it each frame.
#pragma once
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
