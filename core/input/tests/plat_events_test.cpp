// The event pump and the input pass driven by synthetic SDL events under the
// offscreen driver: scan-code translation, the key matrices, the key queue,
// the mouse, the joystick and the forces after each frame.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"

namespace {

// Set-1 make codes by key position on a US keyboard, the cursor block sharing
// the keypad's codes and the right-hand modifiers the left ones'.
const std::map<SDL_Scancode, int> kDosCodes = {
    {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_1, 2},  {SDL_SCANCODE_2, 3},  {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},       {SDL_SCANCODE_5, 6},  {SDL_SCANCODE_6, 7},  {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},       {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11}, {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_RCTRL, 29}, {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33}, {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37}, {SDL_SCANCODE_L, 38}, {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47}, {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_RALT, 56}, {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_UP, 72}, {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_DOWN, 80}, {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_PAGEDOWN, 81}, {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_DELETE, 83}, {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
};

// Asked for anew on each push, because the fixture creates the window again for every test.
SDL_WindowID main_window() { return SDL_GetWindowID(plat_video().window); }

// Builds a key event from the scan code alone; the key code stays 0. Pushing an event does not
// change SDL's own keyboard state, so holding Alt in an earlier event does not set the modifier
// here: a test of Alt+Enter has to pass mod itself.
void push_key(SDL_Scancode sc, bool down, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = main_window();
  e.key.scancode = sc;
  e.key.down = down;
  e.key.repeat = repeat;
  e.key.mod = mod;
  // A failed assertion ends this helper but not the test that called it.
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

void push_text(const char* text) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = main_window();
  e.text.text = text;  // string literals outlive the queue
  ASSERT_TRUE(SDL_PushEvent(&e));
}

void push_button(Uint8 button, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = main_window();
  e.button.button = button;
  e.button.down = down;
  ASSERT_TRUE(SDL_PushEvent(&e));
}

// Just the relative motion is filled in, and it may be fractional; the absolute position stays 0.
void push_motion(float dx, float dy) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = main_window();
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  ASSERT_TRUE(SDL_PushEvent(&e));
}

// Runs the pump until it returns zero, so that all events pushed so far have reached the keyboard
// and mouse state before a test looks at it.
void pump() {
  while (plat_pump_events()) {
  }
}

// Panel stand-in: the pump asks it whether it is open.
int panel_state = 0;

// Opens a real window for each test, binds the force and mouse skills to its own members and sets
// the options these tests depend on. A test then pushes events, calls pump and, where the skills
// matter, input_frame.
class Events : public testing::Test {
 protected:
  void SetUp() override {
    // The options are global and many tests change them, so they are set here for every test
    // instead of being restored afterwards.
    eng_display_flags = 0;
    opt.res_w = 640;
    opt.res_h = 400;
    // 87 is F11, which therefore opens the panel unless a test sets this to 0.
    opt.key_panel = 87;
    opt.rebind_enable = 0;
    opt.joybind_enable = 1;
    opt.modern_input = 0;
    opt.modern_events = 1;
    opt.mouse_look = 0;
    opt.joy_strafe = 0;
    input_device_flags = 0x01;
    ASSERT_EQ(plat_video_init(), 1);
    ASSERT_EQ(plat_set_resolution(320, 200), 0);
    pump();  // the window's own start-up events
    // The resets follow the pump so that they also drop what the start-up events left in the
    // state.
    input_reset_state();
    plat_mouse_reset();
    input_keyq_reset(1);
    for (Fixed* cell : {&mickey_x, &mickey_y, &key_sense, &shift_sense, &key_shift, &ahead, &rot, &strafe, &tilt,
                        &up, &mouse_sense, &time_corr})
      *cell = 0;
    // Set after the loop has zeroed the members: KEY_SENSE caps the key forces, and at 0 no key
    // would move anything.
    key_sense = 1024;
    input_skill_mickey_x = &mickey_x;
    input_skill_mickey_y = &mickey_y;
    input_skill_key_sense = &key_sense;
    input_skill_shift_sense = &shift_sense;
    input_skill_key_shift = &key_shift;
    input_skill_force_ahead = &ahead;
    input_skill_force_rot = &rot;
    input_skill_force_strafe = &strafe;
    input_skill_force_tilt = &tilt;
    input_skill_force_up = &up;
    input_skill_mouse_sense = &mouse_sense;
    input_skill_time_corr = &time_corr;
  }
  void TearDown() override {
    for (Fixed** cell : {&input_skill_mickey_x, &input_skill_mickey_y, &input_skill_key_sense,
                         &input_skill_shift_sense, &input_skill_key_shift, &input_skill_force_ahead,
                         &input_skill_force_rot, &input_skill_force_strafe, &input_skill_force_tilt,
                         &input_skill_force_up, &input_skill_mouse_sense, &input_skill_time_corr})
      *cell = nullptr;
    // An empty panel and an empty renderer replace whatever a test installed, so no later test
    // calls into them.
    plat_set_panel(PlatPanel{});
    plat_set_gl_renderer(PlatRenderer{});
    plat_video_shutdown();
    plat_free_plane();
  }
  // Empties the key queue through the public read and returns the values as a script would get
  // them, an extended key as two of them.
  std::vector<uint32_t> drain_queue() {
    std::vector<uint32_t> codes;
    PlatKeyboard& kb = plat_keyboard();
    int saved = kb.text_input;
    kb.text_input = 0;  // get reads the queue in either mode
    // The loop ends by head and tail and not at a 0, because 0 is also the first half of an
    // extended key. The bound of 40 is above the 30 reads that a full queue of 15 extended keys
    // can take.
    for (int i = 0; i < 40 && kb.head != kb.tail; ++i) codes.push_back(input_keyq_get());
    kb.text_input = saved;
    return codes;
  }
  Fixed mickey_x, mickey_y, key_sense, shift_sense, key_shift, ahead, rot, strafe, tilt, up, mouse_sense, time_corr;
};

TEST_F(Events, EveryScanCodeTranslatesThroughThePump) {
  // Otherwise F11 would open the panel and not reach the key matrices.
  opt.key_panel = 0;
  // All scan codes are walked, not just the listed ones, so that a key without a code is shown to
  // press nothing.
  for (int sc = 0; sc < SDL_SCANCODE_COUNT; ++sc) {
    auto found = kDosCodes.find(static_cast<SDL_Scancode>(sc));
    int expected = found == kDosCodes.end() ? 0 : found->second;
    EXPECT_EQ(plat_dos_scan_code(sc), expected) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    push_key(static_cast<SDL_Scancode>(sc), true);
    pump();
    const PlatKeyboard& kb = plat_keyboard();
    // Ends as the code of the one key held, 0 for none, and -1 when more than one is down.
    int held = 0;
    for (int k = 0; k < 128; ++k)
      if (kb.held[k]) held = held ? -1 : k;
    EXPECT_EQ(held, expected) << "held after " << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    if (expected) {
      EXPECT_EQ(kb.pressed[expected], 1);
    }
    push_key(static_cast<SDL_Scancode>(sc), false);
    pump();
    // For a key without a code this looks at slot 0, which must stay clear as well.
    EXPECT_EQ(kb.held[expected], 0);
    // Releasing a key does not clear its press, and no input_frame runs here to take it. Keypad 7
    // and HOME share 71, so a leftover press from one would hide a missing one from the other.
    std::memset(plat_keyboard().pressed, 0, 128);
  }
  drain_queue();
  // A map silently drops a repeated scan code, so the size shows whether a row was entered twice.
  EXPECT_EQ(kDosCodes.size(), 95u);
}

TEST_F(Events, ExtendedKeysQueueScanCodeTimes256WhileALineIsTyped) {
  // UP has scan code 72, which is 0x48, and is queued as 0x4800. Keypad 8 shares that scan code
  // but has no extended code, so the lookup has to go by the SDL key and not by the translated
  // code. F11 has none either.
  const std::pair<SDL_Scancode, uint32_t> extended[] = {
      {SDL_SCANCODE_INSERT, 0x5200}, {SDL_SCANCODE_HOME, 0x4700},  {SDL_SCANCODE_PAGEUP, 0x4900},
      {SDL_SCANCODE_DELETE, 0x5300}, {SDL_SCANCODE_END, 0x4F00},   {SDL_SCANCODE_PAGEDOWN, 0x5100},
      {SDL_SCANCODE_RIGHT, 0x4D00},  {SDL_SCANCODE_LEFT, 0x4B00},  {SDL_SCANCODE_DOWN, 0x5000},
      {SDL_SCANCODE_UP, 0x4800},     {SDL_SCANCODE_F1, 0x3B00},    {SDL_SCANCODE_F10, 0x4400},
      {SDL_SCANCODE_F11, 0},         {SDL_SCANCODE_KP_8, 0},
  };
  opt.key_panel = 0;
  // While a line is typed, keys go to the queue and not to the matrices, which the checks in the
  // loop rely on.
  input_text_begin();
  for (const auto& [sc, code] : extended) {
    EXPECT_EQ(plat_extended_code(sc), code) << SDL_GetScancodeName(sc);
    push_key(sc, true);
    pump();
    std::vector<uint32_t> q = drain_queue();
    if (code) {
      // Read as on DOS: 0 and then the scan code.
      EXPECT_EQ(q, (std::vector<uint32_t>{0, code >> 8})) << SDL_GetScancodeName(sc);
    } else {
      EXPECT_TRUE(q.empty()) << SDL_GetScancodeName(sc);
    }
    // The lookup also covers F11 and keypad 8, which queue nothing and must not be held either.
    EXPECT_EQ(plat_keyboard().held[plat_dos_scan_code(sc)], 0) << "no key reaches the matrices";
    push_key(sc, false);
    pump();
  }
}

TEST_F(Events, TypedTextGoesToTheQueueAsCharacterCodes) {
  input_text_begin();
  // The two bytes C3 A9 decode to 0xE9, so one character of two bytes becomes the single code 233.
  push_text("a\xC3\xA9");            // a, U+00E9
  push_text("\xE2\x82\xAC");         // U+20AC: beyond 255, dropped
  // The literal is split after FF because the letter b would otherwise be read as a further hex
  // digit.
  push_text("\xFF" "b\x7F" "\xC3"); // a bad byte, b, DEL and a cut sequence
  push_key(SDL_SCANCODE_RETURN, true);
  push_key(SDL_SCANCODE_BACKSPACE, true, true);  // repeats still type
  pump();
  // Text and key events keep their common order: Enter adds 13 and Backspace 8 behind the
  // characters.
  EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{'a', 233, 'b', 13, 8}));
  // Inside a line an empty queue peeks as 0, which differs from the busy answer below.
  EXPECT_EQ(input_keyq_peek(), 0u);
  input_text_end();
  EXPECT_EQ(input_keyq_peek(), 1u) << "outside a line the queue reads as busy";
}

TEST_F(Events, FullQueueDropsNewCodes) {
  // Of the 20 codes, A to O stay and the last five are lost; a full queue keeps the older ones.
  for (int i = 0; i < 20; ++i) plat_keyq_push(static_cast<uint32_t>('A' + i));
  std::vector<uint32_t> q = drain_queue();
  ASSERT_EQ(q.size(), 15u);
  EXPECT_EQ(q.front(), uint32_t{'A'});
  EXPECT_EQ(q.back(), uint32_t{'A' + 14});
}

// One frame of the table: the events, then what the input pass gives.
struct FrameStep {
  // Pushed in this order, followed by one pump and one input_frame.
  std::vector<std::pair<SDL_Scancode, int>> keys;  // 1 down, 2 repeat, 0 up
  std::vector<int> held;                          // every held key of the frame
  std::vector<int> pressed;
  // The skills as they must stand after the frame.
  Fixed ahead, rot, strafe, key_shift;
  std::vector<uint32_t> queue;
};

// The frames form one run: held keys and forces carry over from row to row, so a row cannot be
// moved or taken out without changing those after it. The second row shows that a repeat does not
// count as a new press, while the force still grows.
TEST_F(Events, InputPassTable) {
  constexpr int kDown = 1, kRepeat = 2, kUp = 0;
  const FrameStep frames[] = {
      // The keyboard's acceleration, one step per frame, up to KEY_SENSE.
      {{{SDL_SCANCODE_UP, kDown}}, {72}, {72}, 256, 0, 0, 0, {}},
      {{{SDL_SCANCODE_UP, kRepeat}}, {72}, {}, 512, 0, 0, 0, {}},
      {{}, {72}, {}, 768, 0, 0, 0, {}},
      {{}, {72}, {}, 1024, 0, 0, 0, {}},
      {{}, {72}, {}, 1024, 0, 0, 0, {}},
      // Reversing starts at one step the other way.
      {{{SDL_SCANCODE_UP, kUp}, {SDL_SCANCODE_DOWN, kDown}}, {80}, {80}, -256, 0, 0, 0, {}},
      {{{SDL_SCANCODE_DOWN, kUp}}, {}, {}, 0, 0, 0, 0, {}},
      // A key pressed and released between two frames still counts once.
      {{{SDL_SCANCODE_LEFT, kDown}, {SDL_SCANCODE_LEFT, kUp}}, {}, {75}, 0, 204, 0, 0, {}},
      {{}, {}, {}, 0, 0, 0, 0, {}},
      // Alt turns rotation into strafing; the keypad shares the cursor codes.
      {{{SDL_SCANCODE_RALT, kDown}, {SDL_SCANCODE_KP_4, kDown}}, {56, 75}, {56, 75}, 0, 0, 204, 0, {}},
      {{{SDL_SCANCODE_RALT, kUp}, {SDL_SCANCODE_KP_4, kUp}}, {}, {}, 0, 0, 0, 0, {}},
      // Shift with a cursor key, then the cursor key alone.
      {{{SDL_SCANCODE_LSHIFT, kDown}}, {42}, {42}, 0, 0, 0, 1024, {}},
      {{{SDL_SCANCODE_COMMA, kDown}}, {42, 51}, {51}, 0, 0, 512, 1024, {}},  // 256 x SHIFT_SENSE 2048
      {{{SDL_SCANCODE_COMMA, kUp}, {SDL_SCANCODE_LSHIFT, kUp}}, {}, {}, 0, 0, 0, 0, {}},
      // Enter and Escape reach both the queue and the matrices.
      {{{SDL_SCANCODE_RETURN, kDown}, {SDL_SCANCODE_ESCAPE, kDown}}, {1, 28}, {1, 28}, 0, 0, 0, 0, {13, 27}},
      {{{SDL_SCANCODE_RETURN, kUp}, {SDL_SCANCODE_ESCAPE, kUp}}, {}, {}, 0, 0, 0, 0, {}},
  };
  // Set to 2.0, so that Shift doubles the step of 256 to the 512 the table expects.
  shift_sense = 2048;
  int n = 0;
  for (const FrameStep& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(n++));
    // A repeat is pushed as a key going down with the repeat mark, which is how SDL reports it.
    for (const auto& [sc, what] : f.keys) push_key(sc, what != kUp, what == kRepeat);
    pump();
    ASSERT_EQ(input_frame(), 0);
    std::vector<int> held, pressed;
    for (int k = 0; k < 128; ++k) {
      if (input_held[k]) held.push_back(k);
      if (input_pressed[k]) pressed.push_back(k);
      // A key counts as on for scripts if it is held or was pressed since the last frame, which
      // lets a short tap be seen. Slot 0 stays at 0, because it stands for no key.
      EXPECT_EQ(input_key_values[k], (k && (input_held[k] || input_pressed[k])) ? 1024 : 0) << k;
    }
    EXPECT_EQ(held, f.held);
    EXPECT_EQ(pressed, f.pressed);
    EXPECT_EQ(input_any_input, f.pressed.empty() && f.held.empty() ? 0 : 1024);
    EXPECT_EQ(ahead, f.ahead);
    EXPECT_EQ(rot, f.rot);
    EXPECT_EQ(strafe, f.strafe);
    EXPECT_EQ(key_shift, f.key_shift);
    // Emptied on each frame, so codes from one row cannot turn up in the next.
    EXPECT_EQ(drain_queue(), f.queue);
  }
}

// The right Alt has the left one's code 56, so it completes the combination as well. Two of the
// three keys give 0; with Delete added, input_frame returns 1.
TEST_F(Events, CtrlAltDelEndsThePass) {
  push_key(SDL_SCANCODE_LCTRL, true);
  push_key(SDL_SCANCODE_RALT, true);
  pump();
  EXPECT_EQ(input_frame(), 0);
  push_key(SDL_SCANCODE_DELETE, true);
  pump();
  EXPECT_EQ(input_frame(), 1);
}

TEST_F(Events, AltEnterSwitchesFullscreenWithoutTheGameSeeingEnter) {
  // With both fullscreen options off the test starts windowed, and the first Alt+Enter has to set
  // the bit.
  opt.fullscreen_window = 0;
  opt.fullscreen_exclusive = 0;
  push_key(SDL_SCANCODE_LALT, true);
  push_key(SDL_SCANCODE_RETURN, true, false, SDL_KMOD_LALT);
  // The notice goes to stderr while the event is handled, so the capture has to surround the pump.
  testing::internal::CaptureStderr();
  pump();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(eng_display_flags & 0x01, 0x01);
  EXPECT_NE(err.find("dravo: ALT+ENTER -- fullscreen\n"), std::string::npos) << err;
  // The first press switched the mode and was consumed. Its repeats must not put Enter into the
  // matrices either, but they do type: the queue holds a single 13, which comes from the repeat.
  push_key(SDL_SCANCODE_RETURN, true, true, SDL_KMOD_LALT);  // auto-repeat of the consumed key
  pump();
  input_frame();
  EXPECT_EQ(input_held[28], 0);
  EXPECT_EQ(input_pressed[28], 0);
  EXPECT_EQ(drain_queue(), std::vector<uint32_t>{13}) << "only the repeat types";
  // The release ends the consumed state. The press that follows comes without Alt and is an
  // ordinary Enter.
  push_key(SDL_SCANCODE_RETURN, false);
  push_key(SDL_SCANCODE_LALT, false);
  push_key(SDL_SCANCODE_RETURN, true);
  pump();
  input_frame();
  EXPECT_EQ(input_pressed[28], 1) << "Enter counts again once released";
  push_key(SDL_SCANCODE_RETURN, false);
  push_key(SDL_SCANCODE_RALT, true);
  // The keypad's Enter with the right Alt switches too, although that key has no scan code in the
  // table above.
  push_key(SDL_SCANCODE_KP_ENTER, true, false, SDL_KMOD_RALT);
  pump();
  EXPECT_EQ(eng_display_flags & 0x01, 0) << "back to windowed";
}

TEST_F(Events, PanelKeyTogglesThePanelAndLeavesNoKeyStuck) {
  PlatPanel h{};
  // Set back by hand, since the variable outlives the test. It sits at namespace scope because the
  // two lambdas capture nothing.
  panel_state = 0;
  h.is_open = [] { return panel_state; };
  h.set_open = [](int open) { panel_state = open; };
  plat_set_panel(h);
  // W goes down first, so it is held at the moment the panel opens.
  push_key(SDL_SCANCODE_W, true);
  push_key(SDL_SCANCODE_F11, true);
  pump();
  EXPECT_EQ(panel_state, 1);
  // This release goes to the panel, and the game never learns of it. Had opening not cleared the
  // keys, W would stay held for good.
  push_key(SDL_SCANCODE_W, false);  // the panel takes it
  push_key(SDL_SCANCODE_A, true);
  push_text("x");
  push_button(SDL_BUTTON_LEFT, true);
  pump();
  // The panel key works on a press, so it has to be released before it can close the panel again.
  push_key(SDL_SCANCODE_F11, false);
  push_key(SDL_SCANCODE_F11, true);
  pump();
  EXPECT_EQ(panel_state, 0);
  input_frame();
  EXPECT_EQ(input_held[17], 0) << "W was cleared as the panel opened";
  EXPECT_EQ(input_held[30], 0);
  EXPECT_EQ(input_held[87], 0) << "the panel key goes no further";
  // The left button went down while the panel was open and must not count as a click afterwards.
  EXPECT_EQ(input_clicks, 0);
}

TEST_F(Events, QuitAndCloseClearTheRunBitAndResizeSetsTheWindowSize) {
  // One window event and what it must leave behind: the window size in the options and the run
  // bit.
  struct Case {
    Uint32 type;
    int data1, data2;
    int32_t w, h;
    uint8_t running;
  } cases[] = {
      {SDL_EVENT_QUIT, 0, 0, 640, 400, 0},
      {SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0, 0, 640, 400, 0},
      {SDL_EVENT_WINDOW_RESIZED, 800, 600, 800, 600, ENG_RUNNING},
      {SDL_EVENT_WINDOW_RESIZED, 100, 600, 640, 400, ENG_RUNNING},  // below 160: ignored
  };
  for (const Case& c : cases) {
    // Run bit and size are set again for each row, so the rows do not depend on one another.
    eng_run_state = ENG_RUNNING;
    opt.res_w = 640;
    opt.res_h = 400;
    SDL_Event e;
    SDL_zero(e);
    e.type = c.type;
    e.window.windowID = main_window();
    e.window.data1 = c.data1;
    e.window.data2 = c.data2;
    SDL_PushEvent(&e);
    pump();
    // Quit and close both leave the bit clear, while a resize, accepted or ignored, keeps it.
    EXPECT_EQ(eng_run_state & ENG_RUNNING, c.running) << c.type;
    EXPECT_EQ(opt.res_w, c.w) << c.type;
    EXPECT_EQ(opt.res_h, c.h) << c.type;
  }
  // The run state is global, so it goes back to 0 for the tests that follow.
  eng_run_state = 0;
}

TEST_F(Events, MouseMotionAndClicksBecomeSkills) {
  // With 64 the forces are easy to follow, since the shift by 6 cancels it: 3 counts across give
  // -3 and -2 counts down the other axis give 2.
  mouse_sense = 64;
  push_motion(3.0f, -2.0f);
  // The sum across is 3.5 counts. The skill takes the whole 3, and the half is kept for a later
  // frame.
  push_motion(0.5f, 0.0f);
  push_button(SDL_BUTTON_LEFT, true);
  pump();
  ASSERT_EQ(input_frame(), 0);
  EXPECT_EQ(mickey_x, 3 * 1024);
  EXPECT_EQ(mickey_y, -2 * 1024);
  // Bit 0 of the clicks is the left button and bit 1 the right one, so 1 means left alone; the
  // right click further down gives 2.
  EXPECT_EQ(input_clicks, 1);
  EXPECT_EQ(input_mouse_values[0], 1024);
  EXPECT_EQ(input_any_input, 1024);
  // Mouse forces: rotation (dx x -m) >> 6, ahead (dy x -m) >> 6 within -2m..2m.
  EXPECT_EQ(rot, -3);
  EXPECT_EQ(ahead, 2);
  push_motion(0.5f, 0.0f);  // the half count left over adds up
  pump();
  input_frame();
  EXPECT_EQ(mickey_x, 1024);
  EXPECT_EQ(input_clicks, 0) << "a click counts once";
  EXPECT_EQ(input_mouse_values[0], 1024) << "still held";
  push_button(SDL_BUTTON_LEFT, false);
  push_button(SDL_BUTTON_RIGHT, true);
  // Down and up arrive in one pump, so the button is no longer held when input_frame runs; the
  // click has to be remembered apart from the held state.
  push_button(SDL_BUTTON_RIGHT, false);
  pump();
  input_frame();
  EXPECT_EQ(input_mouse_values[0], 0);
  EXPECT_EQ(input_clicks, 2) << "a click between two frames is not lost";
  // From here on motion must give no forces, even though 10 counts would otherwise turn by -10.
  opt.mouse_look = 1;
  push_motion(10, 10);
  pump();
  input_frame();
  EXPECT_EQ(rot, 0) << "mouse look owns the mouse";
  EXPECT_EQ(ahead, 0);
}

TEST_F(Events, ModernKeysDriveMovementAndCanHideThemselves) {
  opt.modern_input = 1;
  // Scan codes of W, S, A and D in this order.
  opt.key_forward = 17;
  opt.key_back = 31;
  opt.key_left = 30;
  opt.key_right = 32;
  push_key(SDL_SCANCODE_W, true);
  push_key(SDL_SCANCODE_D, true);
  pump();
  input_frame();
  EXPECT_EQ(ahead, 256);
  // Moving right is the negative direction of strafing.
  EXPECT_EQ(strafe, -256);
  EXPECT_EQ(input_held[17], 1) << "scripts still see W";
  opt.modern_events = 0;
  // No event is pushed: W and D are still down from before. The movement goes on with its second
  // step to 512, while scripts now read both keys as up.
  input_frame();
  EXPECT_EQ(ahead, 512);
  EXPECT_EQ(input_held[17], 0);
  EXPECT_EQ(input_key_values[17], 0);
  EXPECT_EQ(input_key_values[32], 0);
}

TEST_F(Events, KeyAliasesPressTheirTargetsWithoutChaining) {
  opt.rebind_enable = 1;
  // In these pairs the first key is pressed by the second: 57 by 18, 18 by 33 and 71 by 57.
  input_alias_defaults();  // SPACE from E, E from F, ...
  ASSERT_EQ(input_alias_add(INPUT_MOUSE_LEFT, 57), 1);  // SPACE clicks the left button
  // F would reach E, E would reach SPACE, and SPACE the left button if aliases fed one another.
  // Just the first link may act, as aliases look at the real keys alone.
  push_key(SDL_SCANCODE_F, true);
  pump();
  input_frame();
  EXPECT_EQ(input_pressed[18], 1) << "F presses E";
  EXPECT_EQ(input_pressed[57], 0) << "but not SPACE through E";
  EXPECT_EQ(input_clicks, 0);
  push_key(SDL_SCANCODE_F, false);
  push_key(SDL_SCANCODE_SPACE, true);
  pump();
  input_frame();
  // A key may be the source of several aliases: SPACE holds HOME and clicks the left button at the
  // same time.
  EXPECT_EQ(input_held[71], 1) << "SPACE holds HOME";
  EXPECT_EQ(input_clicks, 1);
  EXPECT_EQ(input_mouse_values[0], 1024);
  opt.rebind_enable = 0;
  push_key(SDL_SCANCODE_SPACE, false);
  push_key(SDL_SCANCODE_F, true);
  pump();
  input_frame();
  EXPECT_EQ(input_pressed[18], 0) << "without -REBIND no alias works";
  // Drops the alias onto the mouse button, since the list outlives the test.
  input_alias_defaults();
}

// A virtual joystick stands in for a real one.
class Joystick : public Events {
 protected:
  // The order matters: SDL is started by the base SetUp, and the virtual pad has to be attached
  // before plat_joy_open looks for one.
  void SetUp() override {
    Events::SetUp();
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK));
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // With six axes and four buttons, the axis number 31 used below is one the pad does not have.
    desc.naxes = 6;
    desc.nbuttons = 4;
    desc.name = "Test pad";
    id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    ASSERT_EQ(plat_joy_open(), 1);
    // A handle of the test's own, through which it moves axes and buttons. SDL counts the
    // openings, so it is closed apart from the engine's.
    pad = SDL_OpenJoystick(id);
    ASSERT_NE(pad, nullptr);
    input_joybind_clear();
  }
  void TearDown() override {
    input_joybind_clear();
    // Closed while SDL is still up, before the base TearDown shuts the video side down.
    SDL_CloseJoystick(pad);
    Events::TearDown();
  }
  // SDL applies the value at its next joystick update, not at once.
  void axis(int n, int16_t v) { SDL_SetJoystickVirtualAxis(pad, n, v); }
  SDL_JoystickID id = 0;
  SDL_Joystick* pad = nullptr;
};

TEST_F(Joystick, AxesReadPastTheDeadZoneAsMinus128To128) {
  // The range past the dead zone of 2600 is spread over 128 steps: 32767 - 2600 = 30167, or about
  // 235.7 per step. So 236 past the edge gives 1, and 17684 gives 15084 / 235.7 = 64. Results are
  // cut towards zero, and -32768 comes out as -128.
  const std::pair<int16_t, int> cases[] = {{0, 0},       {2599, 0},      {2601, 0},    {-2601, 0},
                                           {2600 + 236, 1}, {32767, 128}, {-32768, -128}, {17684, 64}};
  for (const auto& [raw, expected] : cases) {
    axis(0, raw);
    // The update also takes the cursor back to the first axis, so the read that follows returns
    // axis 0.
    plat_joy_update();
    EXPECT_EQ(plat_joy_next_axis(), expected) << raw;
  }
  // The cursor walks the axes; with strafing the first two come from -JSAX and -JSAY.
  axis(0, 32767);
  axis(1, -32768);
  axis(4, 32767);
  plat_joy_update();
  EXPECT_EQ(plat_joy_next_axis(), 128);
  EXPECT_EQ(plat_joy_next_axis(), -128);
  opt.joy_strafe = 1;
  opt.joy_strafe_axis_x = 4;
  // A missing axis reads as 0. It does not fall back to axis 1, which stands at full deflection
  // here.
  opt.joy_strafe_axis_y = 31;  // beyond the pad's axes
  plat_joy_update();
  EXPECT_EQ(plat_joy_next_axis(), 128);
  EXPECT_EQ(plat_joy_next_axis(), 0);
  opt.joy_strafe = 0;
}

// An axis switches on above 8192 and off only below 4915. Each frame depends on the one before:
// 5000 is on when it follows 9000, while 6000 is off when it follows 4000.
TEST_F(Joystick, AxisBindingHasHysteresisAndButtonBindingClicksOnce) {
  ASSERT_EQ(input_joybind_add(JOY_SRC_AXIS_POS, 1, JOY_TGT_KEY, 57), 1);
  ASSERT_EQ(input_joybind_add(JOY_SRC_BUTTON, 2, JOY_TGT_MOUSE, 0), 1);
  input_device_flags = 0;  // bindings work without the device forces
  // The pad's position for one frame and the state of key 57 and the left button after it.
  const struct {
    int16_t axis;
    bool button;
    uint8_t held, pressed, clicks;
    Fixed left;
  } frames[] = {
      {9000, false, 1, 1, 0, 0},  // past 8192: active, pressed once
      {5000, false, 1, 0, 0, 0},  // still past 4915: held
      {4000, true, 0, 0, 1, 1024},
      {6000, true, 0, 0, 0, 1024},  // below 8192 again: not active; the button stays held
      {-9000, false, 0, 0, 0, 0},
  };
  int n = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(n++);
    axis(1, f.axis);
    SDL_SetJoystickVirtualButton(pad, 2, f.button);
    // No pump is needed: input_frame picks up the pad's new state itself.
    input_frame();
    EXPECT_EQ(input_held[57], f.held);
    EXPECT_EQ(input_pressed[57], f.pressed);
    EXPECT_EQ(input_clicks & 1, f.clicks);
    EXPECT_EQ(input_mouse_values[0], f.left);
  }
}

// Full deflection is used because its squared response is exactly 1024, so the expected turn
// follows from the sensitivity alone.
TEST_F(Joystick, JoystickLookTurnsWithASquaredResponse) {
  Fixed angle = 100, player_tilt = 0;
  input_skill_player_angle = &angle;
  input_skill_player_tilt = &player_tilt;
  opt.joy_look = 1;
  opt.joy_axis_x = 3;
  opt.joy_axis_y = 31;  // no such axis: pitch does nothing
  opt.joy_deadzone = 8;
  opt.joy_sens_x = 100;
  opt.joy_invert = 0;
  // 1.0, so the turn is neither stretched nor shortened.
  time_corr = 1024;
  // 8 x 32767 / 100 is 2621, and a value equal to the dead zone still counts as inside it.
  axis(3, 2621);  // inside the 8% dead zone
  input_joy_look();
  EXPECT_EQ(angle, 100);
  axis(3, 32767);  // full: 100 x 1024 x 1024 / 262144 = 400
  input_joy_look();
  // 100 - 400 = -300 wraps to 6133; the full turn is added first because the remainder of a
  // negative number would be negative.
  EXPECT_EQ(angle, (100 - 400 + 6433) % 6433);
  opt.joy_axis_y = 4;
  // Back to the centre, so that this call changes the tilt alone.
  axis(3, 0);
  axis(4, -32768);
  input_joy_look();
  // The response is -1024, and without invert it is subtracted, which raises the tilt. The 400
  // needs joy_sens_y to stand at 100, a value this test does not set itself.
  EXPECT_EQ(player_tilt, 400) << "stick pulled back tilts up without invert";
  // Both lead to locals of this test, and the base TearDown does not clear them.
  input_skill_player_angle = input_skill_player_tilt = nullptr;
  opt.joy_look = 0;
  // The fixture does not set these axis options, so the test leaves them at fixed values for those
  // that follow.
  opt.joy_axis_x = 3;
  opt.joy_axis_y = 4;
}

}  // namespace
