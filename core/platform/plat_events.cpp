// The event pump: SDL3 events become the DOS keyboard the games expect (set-1
// scan codes in held and pressed matrices, typed text in the key queue), the
// DOS-style mouse cells and the joystick state. It also handles quitting,
// window resizing, ALT+ENTER, the panel key and the renderer toggle.
#include "core/platform/plat_events.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>

#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_internal.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"

namespace {

// One row pairs an SDL scancode with the make code the games see. Several rows may share a dos
// value, but each sdl value has a single row, so the lookup from SDL to DOS has one answer while
// the way back has to choose.
struct ScanRow {
  SDL_Scancode sdl;
  uint8_t dos;
};

// Make codes of PC keyboard set 1 for the key in the same place on a US
// keyboard, without the E0 prefix: the cursor block shares the keypad's codes
// and the right Ctrl and Alt share the left ones'.
constexpr ScanRow kScanRows[] = {
    {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},             {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},             {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},             {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},             {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},            {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},       {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},          {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},            {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},            {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},            {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},            {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},            {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},        {SDL_SCANCODE_RCTRL, 29},
    {SDL_SCANCODE_A, 30},            {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},            {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},            {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},            {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},            {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},   {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},            {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},            {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},            {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},            {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},       {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},         {SDL_SCANCODE_RALT, 56},
    {SDL_SCANCODE_SPACE, 57},        {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},           {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},           {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},           {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},           {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},           {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_KP_7, 71},         {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_KP_8, 72},         {SDL_SCANCODE_UP, 72},
    {SDL_SCANCODE_KP_9, 73},         {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_KP_MINUS, 74},     {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_LEFT, 75},         {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},         {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_KP_PLUS, 78},      {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_END, 79},          {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_DOWN, 80},         {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_PAGEDOWN, 81},     {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_INSERT, 82},       {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_DELETE, 83},       {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
};
// Trips when a row is added or lost by accident; a deliberate change to the table has to update
// the number too.
static_assert(sizeof kScanRows / sizeof kScanRows[0] == 95);

PlatKeyboard keyboard = {{}, {}, {}, 0, {}, 0, 0, 1};

// Mouse: summed motion (with its fractions), buttons and press latches.
double mouse_sum_x = 0, mouse_sum_y = 0;
// Buttons down right now: bit 0 left, bit 1 right, bit 2 middle.
uint32_t mouse_buttons = 0;
// Set by a press and left alone by the release, so a click that begins and ends within one pump is
// still seen. Cleared by plat_mouse_latch_take and plat_mouse_reset. Button events use entries 0
// to 2; entry 3 is reached only through plat_mouse_latch_set.
uint16_t mouse_latches[4];
// Snapshots taken by plat_mouse_poll; they keep their values until the next poll or reset, however
// much motion arrives in between.
int32_t motion_cell = 0;
int32_t button_cell = 0;
// The panel state at the end of the last pump, kept to notice a panel opened or closed by
// something other than toggle_panel.
bool panel_was_open = false;
bool renderer_toggle_pending = false;

SDL_Joystick* joystick = nullptr;
// Remembers the attempt, not its success: a failed open is not repeated until plat_joy_forget.
bool joystick_tried = false;
int joystick_cursor = 0;

// The panel's hooks may be null; without is_open the panel counts as closed.
bool panel_open() { return plat_panel().is_open && plat_panel().is_open(); }

// Brings SDL's text input in line with keyboard.text_input: 0 wants typed text, 1 wants it off,
// and other values leave it as it is. Nothing is changed while the panel is open, so the panel can
// run text input its own way.
void sync_text_input() {
  SDL_Window* window = plat_video().window;
  if (!window || panel_open()) return;
  bool active = SDL_TextInputActive(window);
  if (keyboard.text_input == 0 && !active) SDL_StartTextInput(window);
  if (keyboard.text_input == 1 && active) SDL_StopTextInput(window);
}

bool is_main_window(SDL_WindowID id) {
  SDL_Window* window = plat_video().window;
  return window && SDL_GetWindowID(window) == id;
}

// Takes a new window size over into the resolution options. Sizes that come from fullscreen,
// minimizing or maximizing are passed over, so the options keep the last ordinary windowed size.
// Each side must lie within 160 to 16384, or neither option changes.
void handle_resize(const SDL_WindowEvent& e) {
  SDL_Window* window = plat_video().window;
  if (!is_main_window(e.windowID)) return;
  if (plat_video().fullscreen_state != PLAT_WINDOWED) return;
  SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  if (e.data1 < 160 || e.data1 > 16384 || e.data2 < 160 || e.data2 > 16384) return;
  opt.res_w = e.data1;
  opt.res_h = e.data2;
}

void toggle_panel() {
  const PlatPanel& h = plat_panel();
  // The state is read again after set_open, since the hook may be null or may leave the panel as
  // it was; what follows goes by the real state, not the wished one.
  bool before = panel_open();
  if (h.set_open) h.set_open(before ? 0 : 1);
  bool after = panel_open();
  if (after != before && after) {
    // While the panel is open handle_event swallows key releases, so a key held at this moment
    // would stay held in the matrix after closing. The consumed marks go for the same reason: a
    // stale one would block its key until the next release.
    std::memset(keyboard.held, 0, sizeof keyboard.held);
    std::memset(keyboard.pressed, 0, sizeof keyboard.pressed);
    std::memset(keyboard.consumed, 0, sizeof keyboard.consumed);
  }
  plat_set_relative_mouse(!after);
}

// The flag bit is flipped first, since the new value tells which way to switch, and flipped back
// when the switch is refused, so that it keeps matching the window.
void toggle_fullscreen(int dos) {
  eng_display_flags ^= 0x01;
  int on = eng_display_flags & 0x01;
  if (plat_set_fullscreen(on)) {
    plat_log("ALT+ENTER -- %s", on ? "fullscreen" : "windowed");
  } else {
    plat_log("fullscreen toggle refused (%s)", SDL_GetError());
    eng_display_flags ^= 0x01;
  }
  // Keeps the Enter still held down out of the held matrix while it repeats; its release clears
  // the mark. Keypad Enter has no DOS code here and needs no mark.
  if (dos) keyboard.consumed[dos] = 1;
}

void handle_key_down(const SDL_KeyboardEvent& e) {
  int dos = plat_dos_scan_code(e.scancode);
  bool enter = e.scancode == SDL_SCANCODE_RETURN || e.scancode == SDL_SCANCODE_KP_ENTER;
  // Either sign of ALT will do: SDL's modifier state, or code 56, which both Alt keys share. In
  // text mode key presses do not reach the held matrix, so there the modifier state has to carry
  // it.
  bool alt = (e.mod & SDL_KMOD_ALT) || keyboard.held[56];
  if (enter && alt && !e.repeat) {
    toggle_fullscreen(dos);
    return;
  }
  // These keys yield no SDL text event, so their control characters are queued here, in both
  // keyboard modes and on repeats too.
  switch (e.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: plat_keyq_push(13); break;
    case SDL_SCANCODE_ESCAPE: plat_keyq_push(27); break;
    case SDL_SCANCODE_BACKSPACE: plat_keyq_push(8); break;
    case SDL_SCANCODE_TAB: plat_keyq_push(9); break;
    default: break;
  }
  // In text mode the matrices are left alone: printable characters come through handle_text, and
  // only the cursor block and F1 to F10 are queued from here.
  if (keyboard.text_input == 0) {
    uint32_t code = plat_extended_code(e.scancode);
    if (code) plat_keyq_push(code);
    return;
  }
  if (dos == 0 || keyboard.consumed[dos]) return;
  keyboard.held[dos] = 1;
  // A repeat renews held but not pressed, so one long press counts as a single press.
  if (!e.repeat) {
    keyboard.pressed[dos] = 1;
    keyboard.any_key = 1;
  }
}

// Decodes UTF-8 and queues the characters that fit in one byte. The two bytes C3 A9 give 3 from
// the lead byte, then 3 * 64 + 41 = 233, which is queued; a character above 255, such as the euro
// sign, is dropped.
void handle_text(const char* text) {
  if (!text) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) {
      ++p;  // a stray continuation or invalid lead byte
      continue;
    }
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
    bool good = true;
    for (int i = 1; i < length; ++i) {
      // The terminating zero fails this test as well, so a sequence cut short at the end of the
      // text is never read past it.
      if ((p[i] & 0xC0) != 0x80) {
        good = false;
        break;
      }
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (!good) {
      // Only the lead byte is skipped, so a valid character right after a broken sequence is still
      // decoded.
      ++p;
      continue;
    }
    p += length;
    if (code >= 32 && code <= 255 && code != 127) plat_keyq_push(code);
  }
}

// Order matters here. The panel's hook sees every event first; quitting and window events work
// whether or not the panel is open; then come the keys that toggle the panel, which have to be
// tested before the check that withholds keys and buttons from the game while it is open.
void handle_event(const SDL_Event& e) {
  const PlatPanel& h = plat_panel();
  if (h.handle_event) h.handle_event(&e);
  switch (e.type) {
    // Only the running bit is cleared; the other bits of the run state stay.
    case SDL_EVENT_QUIT: eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING); return;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED: eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING); return;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      if (is_main_window(e.window.windowID) && h.start_banner) h.start_banner();
      return;
    case SDL_EVENT_WINDOW_RESIZED: handle_resize(e.window); return;
    default: break;
  }
  // The test for 0 is needed: unmapped keys also translate to 0, so without it each of them would
  // toggle the panel when the option is set to none.
  if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat && opt.key_panel != 0 &&
      plat_dos_scan_code(e.key.scancode) == opt.key_panel) {
    toggle_panel();
    return;
  }
  // ESC leaves the open panel the usual way; it does not reach the game, so a
  // second ESC does what it always does.
  if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat && e.key.scancode == SDL_SCANCODE_ESCAPE && panel_open()) {
    toggle_panel();
    return;
  }
  // Mouse motion is not in this list because its own case below checks the panel.
  bool input_event = e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP || e.type == SDL_EVENT_TEXT_INPUT ||
                     e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP;
  if (input_event && panel_open()) return;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN: handle_key_down(e.key); break;
    case SDL_EVENT_KEY_UP: {
      int dos = plat_dos_scan_code(e.key.scancode);
      // The pressed matrix is not touched, so a short tap stays visible there after the release.
      if (dos) keyboard.held[dos] = keyboard.consumed[dos] = 0;
      break;
    }
    case SDL_EVENT_TEXT_INPUT: handle_text(e.text.text); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      int bit = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      if (bit < 0) break;
      if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        mouse_latches[bit] = 1;
        mouse_buttons |= 1u << bit;
      } else {
        mouse_buttons &= ~(1u << bit);
      }
      break;
    }
    case SDL_EVENT_MOUSE_MOTION:
      // The events' relative motion is the same sum SDL's relative mouse state keeps.
      if (!panel_open()) {
        mouse_sum_x += e.motion.xrel;
        mouse_sum_y += e.motion.yrel;
      }
      break;
    default: break;
  }
}

// With a GL context at hand only the choice of renderer flips. Without one, hardware is chosen and
// the window opened anew, which may give a context; if that fails, the former choice is put back
// and the window opened once more.
void carry_out_renderer_toggle() {
  renderer_toggle_pending = false;
  const PlatformVideo& v = plat_video();
  if (v.width <= 0 || v.height <= 0) return;
  const PlatRenderer& gl = plat_gl_renderer();
  bool chosen = gl.world_chosen && gl.world_chosen();
  if (gl.has_context && gl.has_context()) {
    if (gl.set_world_chosen) gl.set_world_chosen(chosen ? 0 : 1);
    plat_log("%s renderer", chosen ? "software" : "hardware");
    return;
  }
  if (gl.set_world_chosen) gl.set_world_chosen(1);
  if (plat_open_window(v.width, v.height)) {
    // Asked again after the reopening, because the window can open without a context, and then the
    // software renderer is what runs.
    plat_log("%s renderer", gl.has_context && gl.has_context() ? "hardware" : "software");
    return;
  }
  if (gl.set_world_chosen) gl.set_world_chosen(chosen ? 1 : 0);
  if (!plat_open_window(v.width, v.height)) plat_log("no window after the renderer toggle (%s)", SDL_GetError());
}

}  // namespace

PlatKeyboard& plat_keyboard() { return keyboard; }

// Gives 0 for keys without a DOS code and for scancodes outside the 256-entry table. Before the
// video is ready the rows are searched directly, so the translation works without the table.
int plat_dos_scan_code(int sdl_scancode) {
  if (sdl_scancode < 0 || sdl_scancode > 255) return 0;
  if (plat_video().ready) return plat_video().scan_table[sdl_scancode];
  for (const ScanRow& row : kScanRows)
    if (row.sdl == sdl_scancode) return row.dos;
  return 0;
}

// The table must have room for 256 bytes; entries left at 0 mean no DOS code.
void plat_fill_scan_table(uint8_t* table) {
  std::memset(table, 0, 256);
  for (const ScanRow& row : kScanRows) table[row.sdl] = row.dos;
}

// Where keys share a code the earlier row wins, so the order of kScanRows counts: 29 gives the
// left Ctrl, and 71 gives keypad 7 rather than Home. -1 means that no key has the code.
int plat_first_scancode_of(int dos) {
  for (const ScanRow& row : kScanRows)
    if (row.dos == dos) return row.sdl;
  return -1;
}

// The high byte is the key's set-1 make code and the low byte is zero, which keeps these codes
// apart from typed characters, all of them below 256. F1 (59) gives 0x3B00 and F10 (68) gives
// 0x4400; F11 and F12 give 0.
uint32_t plat_extended_code(int sdl_scancode) {
  switch (sdl_scancode) {
    case SDL_SCANCODE_INSERT: return 0x5200;
    case SDL_SCANCODE_HOME: return 0x4700;
    case SDL_SCANCODE_PAGEUP: return 0x4900;
    case SDL_SCANCODE_DELETE: return 0x5300;
    case SDL_SCANCODE_END: return 0x4F00;
    case SDL_SCANCODE_PAGEDOWN: return 0x5100;
    case SDL_SCANCODE_RIGHT: return 0x4D00;
    case SDL_SCANCODE_LEFT: return 0x4B00;
    case SDL_SCANCODE_DOWN: return 0x5000;
    case SDL_SCANCODE_UP: return 0x4800;
    default: break;
  }
  if (sdl_scancode >= SDL_SCANCODE_F1 && sdl_scancode <= SDL_SCANCODE_F10)
    return static_cast<uint32_t>(0x3B00 + (sdl_scancode - SDL_SCANCODE_F1) * 0x100);
  return 0;
}

void plat_keyq_push(uint32_t code) {
  // A full queue drops new codes rather than overrun the unread ones.
  uint8_t next = static_cast<uint8_t>((keyboard.head + 1) % PLAT_KEYQ_SIZE);
  // One slot always stays free, since equal head and tail have to mean an empty queue; it holds at
  // most PLAT_KEYQ_SIZE - 1 codes.
  if (next == keyboard.tail) return;
  keyboard.queue[keyboard.head % PLAT_KEYQ_SIZE] = code;
  keyboard.head = next;
}

// SDL's sentinel only marks the end of a polling round, so it does not count as input; once a real
// event was seen the result stays 1.
int plat_event_seen(int previous, uint32_t event_type) {
  return event_type != SDL_EVENT_POLL_SENTINEL ? 1 : previous;
}

int plat_pump_events() {
  if (!plat_video().ready) return 0;
  sync_text_input();
  int handled = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    handled = plat_event_seen(handled, e.type);
    handle_event(e);
  }
  plat_note_frame_alive();
  // A stop requested from outside the event queue ends the run through the same bit as a quit
  // event.
  if (plat_stop_requested()) eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
  bool open = panel_open();
  // toggle_panel sets the mouse mode itself; this catches the changes made elsewhere, for instance
  // by the panel's own event hook.
  if (open != panel_was_open) {
    panel_was_open = open;
    plat_set_relative_mouse(!open);
  }
  // Releases are swallowed while the panel is open, so a button held as it opened would otherwise
  // stay down after closing.
  if (open) mouse_buttons = 0;
  // Done after the event loop because it may reopen the window, which should not happen while
  // events are still being handled.
  if (renderer_toggle_pending) carry_out_renderer_toggle();
  return handled;
}

// Hands out whole steps and keeps the fractions: a sum of 2.75 gives 2 and leaves 0.75, and a
// further 0.5 then gives 1 and leaves 0.25. Truncation is toward zero, so both directions behave
// alike. The steps are used up even where the pointer is null.
void plat_read_mouse(int32_t* dx, int32_t* dy, int32_t* buttons) {
  double ix = std::trunc(mouse_sum_x);
  double iy = std::trunc(mouse_sum_y);
  mouse_sum_x -= ix;
  mouse_sum_y -= iy;
  if (dx) *dx = static_cast<int32_t>(ix);
  if (dy) *dy = static_cast<int32_t>(iy);
  if (buttons) *buttons = panel_open() ? 0 : static_cast<int32_t>(mouse_buttons & 7);
}

void plat_mouse_poll() {
  int32_t dx, dy, buttons;
  plat_read_mouse(&dx, &dy, &buttons);
  // dx goes in the high half and dy in the low half, each cut to 16 bits: dx 3 and dy -2 give
  // 0x0003FFFE. The unsigned casts keep the sign of dy from spilling into dx.
  motion_cell = static_cast<int32_t>((static_cast<uint32_t>(dx) << 16) | (static_cast<uint32_t>(dy) & 0xFFFF));
  button_cell = buttons;
}

int32_t plat_mouse_motion_cell() { return motion_cell; }
int32_t plat_mouse_button_cell() { return button_cell; }

// Reading clears the latch, so each is reported to one caller only; n wraps to 0 to 3.
int plat_mouse_latch_take(int n) {
  n &= 3;
  int value = mouse_latches[n];
  mouse_latches[n] = 0;
  return value;
}

void plat_mouse_latch_set(int n) { mouse_latches[n & 3] = 1; }

void plat_mouse_reset() {
  mouse_sum_x = mouse_sum_y = 0;
  mouse_buttons = 0;
  std::memset(mouse_latches, 0, sizeof mouse_latches);
  motion_cell = button_cell = 0;
}

void plat_set_relative_mouse(int on) {
  SDL_Window* window = plat_video().window;
  if (window) SDL_SetWindowRelativeMouseMode(window, on != 0);
}

// A second request before the next pump cancels the first.
void plat_request_renderer_toggle() { renderer_toggle_pending = !renderer_toggle_pending; }

// Opens the first joystick SDL lists. Later calls return the first attempt's result, so one
// plugged in afterwards is not found until plat_joy_forget allows a new try.
int plat_joy_open() {
  if (joystick_tried) return joystick ? 1 : 0;
  joystick_tried = true;
  bool started = SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  if (!started) {
    plat_log("joystick subsystem unavailable (%s)", SDL_GetError());
    return 0;
  }
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (!ids) {
    plat_log("joystick enumeration failed (%s)", SDL_GetError());
    return 0;
  }
  if (count <= 0) {
    // SDL hands the list over to the caller, so it is freed on this path too, even though it is
    // empty.
    SDL_free(ids);
    plat_log("no joystick attached");
    return 0;
  }
  joystick = SDL_OpenJoystick(ids[0]);
  SDL_free(ids);
  if (!joystick) {
    plat_log("cannot open joystick (%s)", SDL_GetError());
    return 0;
  }
  const char* name = SDL_GetJoystickName(joystick);
  plat_log("joystick '%s', %d axes, %d buttons%s", name ? name : "", SDL_GetNumJoystickAxes(joystick),
           SDL_GetNumJoystickButtons(joystick), count > 1 ? " (first of several)" : "");
  return 1;
}

// Drops the pointer without closing the device, so it belongs with SDL's shutdown and not in the
// middle of a run.
void plat_joy_forget() {
  // SDL closes the joystick as it quits; the next run may open one again.
  joystick = nullptr;
  joystick_tried = false;
  joystick_cursor = 0;
}

// Call before each round of plat_joy_next_axis: it refreshes the state and starts again at the
// first axis.
void plat_joy_update() {
  if (joystick) SDL_UpdateJoysticks();
  joystick_cursor = 0;
}

// Each call moves on to the next axis, even when it returns 0, so callers must keep to a fixed
// order. With joy_strafe on, the first two calls read the configured strafe axes instead of axes 0
// and 1.
int plat_joy_next_axis() {
  int n = joystick_cursor++;
  if (opt.joy_strafe) {
    if (n == 0) n = opt.joy_strafe_axis_x;
    else if (n == 1) n = opt.joy_strafe_axis_y;
  }
  if (!joystick || n < 0 || n >= SDL_GetNumJoystickAxes(joystick)) return 0;
  int v = SDL_GetJoystickAxis(joystick, n);
  int magnitude = v < 0 ? -v : v;
  if (magnitude <= 2599) return 0;
  // Scales what lies beyond the dead zone to 0 to 128: 2600 gives 0, 2836 is the first to give 1,
  // and 32767 gives 30167 * 128 / 30167 = 128. The negative end, -32768, also comes out as -128.
  int r = (magnitude - 2600) * 128 / 30167;
  return v < 0 ? -r : r;
}

// Raw axis values, without the dead zone, scaling or strafe mapping of plat_joy_next_axis, and
// without moving its cursor. Returns how many values were written; entries past that are left
// untouched.
int plat_joy_read(int32_t* values, int count, uint32_t* buttons) {
  if (buttons) *buttons = 0;
  if (!joystick) return 0;
  SDL_UpdateJoysticks();
  int axes = SDL_GetNumJoystickAxes(joystick);
  if (axes < 0) axes = 0;
  int n = values ? (count < axes ? count : axes) : 0;
  for (int i = 0; i < n; ++i) values[i] = SDL_GetJoystickAxis(joystick, i);
  if (buttons) {
    int total = SDL_GetNumJoystickButtons(joystick);
    // The mask has 32 bits, so further buttons are left out.
    for (int i = 0; i < total && i < 32; ++i)
      if (SDL_GetJoystickButton(joystick, i)) *buttons |= 1u << i;
  }
  return n;
}

const char* plat_joy_name() { return joystick ? SDL_GetJoystickName(joystick) : nullptr; }
