// Window events: the pump that the main loop runs before each frame, the DOS
// keyboard it fills (set-1 scan codes, held and pressed matrices, the key
// queue), the DOS-style mouse cells and the joystick.
#pragma once
#include <cstdint>

// Key queue: equal indices mean empty, so at most 15 codes wait unread.
constexpr int PLAT_KEYQ_SIZE = 16;

// The event side of the keyboard, indexed by DOS scan code 1 to 127.
struct PlatKeyboard {
  uint8_t held[128];
  uint8_t pressed[128];   // set when a key goes down; cleared by the input pass
  uint8_t consumed[128];  // a key used by ALT+ENTER, ignored until released
  uint8_t any_key;
  uint32_t queue[PLAT_KEYQ_SIZE];
  uint8_t head, tail;     // written at the head, read at the tail
  int32_t text_input;     // 0 while the script reads a line, 1 otherwise
};
PlatKeyboard& plat_keyboard();

// Handles every event waiting in SDL's queue; 1 when it handled at least one
// event, else 0 (0 also before video is initialised).
int plat_pump_events();
int plat_event_seen(int previous, uint32_t event_type);

// DOS set-1 scan code of an SDL scan code, 0 for a key without one.
int plat_dos_scan_code(int sdl_scancode);
// The key-queue code of an extended key (scan code x 256), 0 for other keys.
uint32_t plat_extended_code(int sdl_scancode);
// Appends a code to the key queue; dropped when 15 already wait.
void plat_keyq_push(uint32_t code);

void plat_read_mouse(int32_t* dx, int32_t* dy, int32_t* buttons);
void plat_mouse_poll();
// The DOS-style cells that plat_mouse_poll fills.
int32_t plat_mouse_motion_cell();  // dx in the high 16 bits, dy in the low 16 bits
int32_t plat_mouse_button_cell();  // bit 0 left, bit 1 right, bit 2 middle
int plat_mouse_latch_take(int n);
void plat_mouse_latch_set(int n);
// Clears the summed motion, the buttons and the latches.
void plat_mouse_reset();
void plat_set_relative_mouse(int on);

void plat_request_renderer_toggle();

int plat_joy_open();
void plat_joy_update();
// The next axis of the frame, -128 to 128.
int plat_joy_next_axis();
// Raw axis values (up to min(count, axes)) and, when asked, 32 button bits;
// gives the number of axes stored, 0 without a joystick.
int plat_joy_read(int32_t* values, int count, uint32_t* buttons);
const char* plat_joy_name();

