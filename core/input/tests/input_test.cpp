// Key names, key forces, the key queue, aliases, joystick bindings and their
// texts, mouse look and the cursor lock, without any events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"

namespace {

// The input functions are called directly here, with plain variables standing in for the script's
// skills and expected values worked out by hand. The fixtures point the input_skill_ pointers at
// their own members, or a test points them at its locals, and both are set back to null before
// later tests run. The alias list, the binding list, the options and the keyboard state are
// global, so the tests that change them clear or restore them. Fixed values count 1024 as 1.0.
TEST(KeyNames, LookupsBothWays) {
  EXPECT_EQ(input_key_code("cuu"), 72);
  EXPECT_EQ(input_key_code("Pause"), 69);
  EXPECT_EQ(input_key_code("MOUSE_LEFT"), -1) << "the mouse buttons are not key names";
  EXPECT_EQ(input_key_code(""), -1);
  EXPECT_EQ(input_key_code(nullptr), -1);
  // Codes 52, 13, 26, 27, 51 and 53 each stand in two rows, and the name expected is that of the
  // earlier row. 0 has no named row and is answered apart.
  const std::pair<int, const char*> names[] = {{52, "CAR"}, {13, "APO"},  {26, "UE"}, {27, "PLUS"},
                                               {51, "CAL"}, {53, "MINUS"}, {0, "None"}, {87, "F11"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(input_key_name(code), name) << code;
  EXPECT_EQ(input_key_name(42), nullptr) << "left Shift has no name";
  EXPECT_EQ(input_key_name(128), nullptr);
  // 81 rows and the closing row; every name finds a code that names a key.
  int rows = 0;
  while (input_key_names[rows].name) ++rows;
  EXPECT_EQ(rows, INPUT_KEY_NAME_ROWS);
  // The way back is checked for some name, not for the same one: EQUALS gives 13, and 13 gives
  // APO.
  for (int i = 0; i < rows; ++i) EXPECT_NE(input_key_name(input_key_code(input_key_names[i].name)), nullptr);
}

TEST(KeyNames, MouseButtons) {
  EXPECT_EQ(input_mouse_button_code("MOUSE_LEFT"), 128);
  EXPECT_EQ(input_mouse_button_code("mouse_right"), 129);
  EXPECT_EQ(input_mouse_button_code("Mouse_Middle"), 130);
  // One letter too many and, below, a bare prefix: a match needs both strings to end together.
  EXPECT_EQ(input_mouse_button_code("MOUSE_LEFTX"), -1);
  EXPECT_EQ(input_mouse_button_code("MOUSE"), -1);
  EXPECT_EQ(input_mouse_button_code(nullptr), -1);
  EXPECT_STREQ(input_mouse_button_name(129), "MOUSE_RIGHT");
  EXPECT_EQ(input_mouse_button_name(127), nullptr);
  EXPECT_EQ(input_mouse_button_name(131), nullptr);
}

// The launcher's and the panel's target list: the 81 key names, then the buttons.
TEST(KeyNames, TargetListEntriesNamesAndCodes) {
  struct Row {
    int entry;
    const char* name;
    uint32_t code;
  };
  // APO and EQUALS share code 13 but keep separate entries, so name and entry map one to one while
  // code and entry do not.
  const Row rows[] = {{0, "BKSP", 14},   {58, "APO", 13},          {62, "EQUALS", 13},     {80, "PAUSE", 69},
                      {81, "MOUSE_LEFT", 128}, {82, "MOUSE_RIGHT", 129}, {83, "MOUSE_MIDDLE", 130}};
  for (const Row& r : rows) {
    EXPECT_STREQ(input_target_name(r.entry), r.name) << r.entry;
    EXPECT_EQ(input_target_code(r.entry), r.code) << r.entry;
    EXPECT_EQ(input_target_find(r.name), r.entry) << r.name;
  }
  EXPECT_EQ(input_target_find("equals"), 62) << "a name finds its own place, not its code's first";
  EXPECT_EQ(input_target_find("mouse_middle"), 83);
  EXPECT_EQ(input_target_entry(13), 58) << "a shared code finds its first name";
  EXPECT_EQ(input_target_entry(130), 83);
  // 0 is also the code of the table's closing row, which must not be found; 127 and 131 lie just
  // outside the mouse buttons.
  for (uint32_t code : {0u, 42u, 127u, 131u}) EXPECT_EQ(input_target_entry(code), -1) << code;
  for (int entry : {-1, INPUT_TARGET_ROWS}) {
    EXPECT_EQ(input_target_name(entry), nullptr);
    EXPECT_EQ(input_target_code(entry), 0u);
  }
  EXPECT_EQ(input_target_find("MOUSE"), -1);
  EXPECT_EQ(input_target_find(nullptr), -1);
}

// Gives the force functions a KEY_SENSE of 1.0 with no Shift, and starts each test from a reset
// input state.
class Forces : public testing::Test {
 protected:
  void SetUp() override {
    input_reset_state();
    input_skill_key_sense = &key_sense;
    input_skill_key_shift = &key_shift;
    input_skill_shift_sense = &shift_sense;
  }
  void TearDown() override {
    // The pointers lead into this fixture object, which is gone after the test.
    input_skill_key_sense = input_skill_key_shift = input_skill_shift_sense = nullptr;
    input_clear_key_values();
  }
  Fixed key_sense = 1024, key_shift = 0, shift_sense = 0;
};

TEST_F(Forces, KeyForceSteps) {
  // One call of input_key_force: the force so far, which of the two keys is down, the three
  // skills, and the force that must come back. The base step is 256 throughout. From 768 one step
  // reaches 1024; from -1000 a step down would reach -1256 and is held at -1024. With Shift the
  // step is scaled by SHIFT_SENSE: 256 x 2048 / 1024 = 512.
  struct Case {
    int32_t force;
    bool plus, minus;
    Fixed sense, shift, shift_sense;
    int32_t result;
  } cases[] = {
      {0, true, false, 1024, 0, 0, 256},        {768, true, false, 1024, 0, 0, 1024},
      {1024, true, false, 1024, 0, 0, 1024},    {-512, true, false, 1024, 0, 0, 256},   // reversing
      {512, false, true, 1024, 0, 0, -256},     {-1000, false, true, 1024, 0, 0, -1024},
      {300, false, false, 1024, 0, 0, 0},       {0, true, true, 1024, 0, 0, 256},       // plus wins
      {0, true, false, 100, 0, 0, 100},         // KEY_SENSE caps the step
      {0, true, false, 1024, 1024, 2048, 512},  // Shift doubles
      {0, true, false, 1024, 1024, 1026, 257},  // 256.5 rounds up
      {0, false, true, 1024, 1024, 1026, -256}, // -256.5 rounds up too
      {0, true, false, 1024, 1024, 0, 0},       // Shift without SHIFT_SENSE
  };
  for (const Case& c : cases) {
    // Scan code 72 plays the plus key and 80 the minus key. Both are written for each case, so
    // nothing carries over from the case before.
    input_key_values[72] = c.plus ? 1024 : 0;
    input_key_values[80] = c.minus ? 1024 : 0;
    key_sense = c.sense;
    key_shift = c.shift;
    shift_sense = c.shift_sense;
    EXPECT_EQ(input_key_force(c.force, 72, 80, 256), c.result) << c.force << " " << c.plus << c.minus;
  }
  input_skill_key_sense = nullptr;
  input_key_values[72] = 1024;
  EXPECT_EQ(input_key_force(0, 72, 80, 256), 0) << "no KEY_SENSE: no force";
}

// In deterministic mode the keyboard ramp steps once a tick, whatever the
// frames between: UP held over frames and ticks gives 256, 512, 768 on
// successive ticks (KEY_SENSE 1.0); a tap that comes and goes between two
// ticks is seen by the next tick, once. Without the mode it steps each frame.
TEST_F(Forces, TheDeterministicRampStepsOnceATick) {
  Fixed ahead = 0;
  input_skill_force_ahead = &ahead;
  // The device flags are global; they are saved here and put back at the end of the test.
  const int32_t devices = input_device_flags;
  input_device_flags = 0;
  opt.deterministic = 1;
  PlatKeyboard& kb = plat_keyboard();
  // The held array is written directly, without events or the pump, so each input_frame below sees
  // exactly this state.
  kb.held[72] = 1;
  input_frame();
  input_frame();
  EXPECT_EQ(ahead, 0) << "frames alone do not step";
  input_tick_forces();
  EXPECT_EQ(ahead, 256);
  input_tick_forces();  // the frame's second tick
  EXPECT_EQ(ahead, 512);
  for (int i = 0; i < 3; ++i) input_frame();
  input_tick_forces();
  EXPECT_EQ(ahead, 768);
  kb.held[72] = 0;
  input_frame();
  input_tick_forces();
  EXPECT_EQ(ahead, 0);
  // The key is down for one frame and up for the next, with no tick in either. The frame that saw
  // it has to keep the press for the tick that follows.
  kb.held[72] = 1;
  input_frame();
  kb.held[72] = 0;
  input_frame();
  input_tick_forces();
  EXPECT_EQ(ahead, 256) << "the tap between the ticks";
  input_tick_forces();
  EXPECT_EQ(ahead, 0);

  // The force stands at 0 after the last tick, so two frames of 256 each must give 512 with no
  // tick called.
  opt.deterministic = 0;
  kb.held[72] = 1;
  input_frame();
  input_frame();
  EXPECT_EQ(ahead, 512);
  // The keyboard is shared by all tests, so the key is let go by hand.
  kb.held[72] = 0;
  input_device_flags = devices;
  input_skill_force_ahead = nullptr;
}

// An extended key is pushed as one code, 0x4800, but takes two reads: first 0, then the high byte
// 0x48.
TEST(KeyQueue, ExtendedKeysReadAsZeroThenTheirScanCode) {
  input_keyq_reset(0);
  plat_keyq_push(13);
  plat_keyq_push(0x4800);
  plat_keyq_push(233);
  // Peeking does not take the code out: the next get still returns 13.
  EXPECT_EQ(input_keyq_peek(), 13u);
  EXPECT_EQ(input_keyq_get(), 13u);
  EXPECT_EQ(input_keyq_get(), 0u);
  EXPECT_EQ(input_keyq_get(), 0x48u);
  EXPECT_EQ(input_keyq_get(), 233u);
  // An empty queue reads as 0, the same value as the first half of an extended key, so a caller
  // cannot tell them apart by this value alone.
  EXPECT_EQ(input_keyq_get(), 0u) << "empty";
  plat_keyq_push('x');
  // The reset drops the waiting x, which leaves head equal to tail, and its argument ends up in
  // text_input.
  input_keyq_reset(1);
  EXPECT_EQ(plat_keyboard().head, plat_keyboard().tail);
  EXPECT_EQ(plat_keyboard().text_input, 1);
}

// Aliases and joystick bindings live in global lists. Each test starts with both empty; afterwards
// the default aliases come back and the bindings stay empty.
class Lists : public testing::Test {
 protected:
  void SetUp() override {
    input_alias_clear();
    input_joybind_clear();
  }
  void TearDown() override {
    input_alias_defaults();
    input_joybind_clear();
  }
};

TEST_F(Lists, AliasesKeepOrderAndLimits) {
  input_alias_defaults();
  ASSERT_EQ(input_alias_count(), 5);
  // Pairs of target and source: the first lets key 57 press key 71. The order is part of the
  // check, since positions are used for removal.
  const KeyAlias expected[] = {{71, 57}, {79, 46}, {57, 18}, {18, 33}, {29, 52}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(input_alias_at(i)->target, expected[i].target);
    EXPECT_EQ(input_alias_at(i)->source, expected[i].source);
  }
  // Takes out the pair 79 and 46, so the pair behind it, with target 57, moves from position 2 to
  // 1.
  input_alias_remove(1);
  EXPECT_EQ(input_alias_at(1)->target, 57u) << "later ones move up";
  // Positions outside the list are ignored, and the count stays at 4.
  input_alias_remove(9);
  input_alias_remove(-1);
  EXPECT_EQ(input_alias_count(), 4);
  // 0 is no key and 131 lies beyond the last mouse button; 130, the middle button, is accepted as
  // a target. The refused pairs add nothing, and the loop below shows that equal pairs may stand
  // in the list more than once.
  EXPECT_EQ(input_alias_add(0, 5), 0);
  EXPECT_EQ(input_alias_add(5, 131), 0);
  EXPECT_EQ(input_alias_add(130, 1), 1);
  while (input_alias_count() < 16) ASSERT_EQ(input_alias_add(2, 3), 1);
  EXPECT_EQ(input_alias_add(2, 3), 0) << "a 17th is refused";
  // With 16 aliases the last position is 15, so 16 is one past the end.
  EXPECT_EQ(input_alias_at(16), nullptr);
}

TEST_F(Lists, AliasAndBindingTextsFromSettings) {
  // The target comes first and the source second: here SPACE presses HOME.
  EXPECT_EQ(input_alias_set("HOME SPACE"), 1);
  EXPECT_EQ(input_alias_set("mouse_left  e"), 1);
  // One word, an unknown name and a third word are each refused. A binding text is more lenient
  // and ignores words after the second.
  EXPECT_EQ(input_alias_set("HOME"), 0);
  EXPECT_EQ(input_alias_set("HOME NOSUCH"), 0);
  EXPECT_EQ(input_alias_set("A B C"), 0);
  ASSERT_EQ(input_alias_count(), 2);
  EXPECT_EQ(input_alias_at(1)->target, 128u);
  EXPECT_EQ(input_alias_at(1)->source, 18u);
  EXPECT_EQ(input_joybind_set("BTN0 SPACE"), 1);
  EXPECT_EQ(input_joybind_set("AXIS1- MOUSE_RIGHT"), 1);
  EXPECT_EQ(input_joybind_set("AXIS1 SPACE"), 0);
  EXPECT_EQ(input_joybind_set("BTN0 NOSUCH"), 0);
  ASSERT_EQ(input_joybind_count(), 2);
  const JoyBinding* b = input_joybind_at(1);
  EXPECT_EQ(b->source_kind, uint32_t{JOY_SRC_AXIS_NEG});
  EXPECT_EQ(b->target_kind, uint32_t{JOY_TGT_MOUSE});
  // A mouse target is stored as a button index, not as a code: MOUSE_RIGHT is 129 as a code and 1
  // here.
  EXPECT_EQ(b->target, 1u);
}

// The one reader of joybind values: a source "BTN" or "AXIS" whose first
// letter may be in either case and the rest in upper case, a number below 32
// and, for an axis, "+" or "-"; a target that names a key or a mouse button in
// any case. Words after the second do not count.
TEST_F(Lists, JoybindValuesReadAsTheEngineBindsThem) {
  const int ctrl = input_key_code("CTRL"), space = input_key_code("SPACE");
  // The expected binding is compared only where read is 1; the refused texts leave it empty.
  struct Case {
    const char* text;
    int read;
    JoyBinding binding;
  } cases[] = {
      {"BTN3 CTRL", 1, {JOY_SRC_BUTTON, 3, JOY_TGT_KEY, uint32_t(ctrl)}},
      {"bTN3 ctrl", 1, {JOY_SRC_BUTTON, 3, JOY_TGT_KEY, uint32_t(ctrl)}},
      {" \tAXIS31-\tmouse_middle  and more", 1, {JOY_SRC_AXIS_NEG, 31, JOY_TGT_MOUSE, 2}},
      {"aXIS0+ SPACE", 1, {JOY_SRC_AXIS_POS, 0, JOY_TGT_KEY, uint32_t(space)}},
      {"btn3 ctrl", 0, {}},
      {"Axis2+ SPACE", 0, {}},
      {"AXIS40+ SPACE", 0, {}},
      {"BTN32 SPACE", 0, {}},
      {"AXIS2 SPACE", 0, {}},
      {"BTN SPACE", 0, {}},
      {"BTN3+ SPACE", 0, {}},
      {"BTN3 NOSUCH", 0, {}},
      {"BTN3", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    // The 9s are values that no expected binding holds, so a field the reader fails to write shows
    // up.
    JoyBinding b{9, 9, 9, 9};
    EXPECT_EQ(input_joybind_read(c.text, &b), c.read) << c.text;
    if (!c.read) continue;
    EXPECT_EQ(b.source_kind, c.binding.source_kind) << c.text;
    EXPECT_EQ(b.source, c.binding.source) << c.text;
    EXPECT_EQ(b.target_kind, c.binding.target_kind) << c.text;
    EXPECT_EQ(b.target, c.binding.target) << c.text;
  }
  // A null text is refused before the output pointer matters, so both may be null.
  EXPECT_EQ(input_joybind_read(nullptr, nullptr), 0);
}

TEST_F(Lists, JoystickBindingChecksAndTexts) {
  // Source kinds 1 to 3 with numbers up to 31 are accepted. Target kind 0 takes key codes 1 to
  // 127, and kind 1 takes button indexes 0 to 2. The refused rows each break one of these bounds.
  struct Add {
    uint32_t kind, number, target_kind, target;
    int ok;
  } adds[] = {{1, 0, 0, 57, 1}, {2, 31, 1, 2, 1}, {3, 5, 0, 127, 1}, {0, 0, 0, 57, 0}, {4, 0, 0, 57, 0},
              {1, 32, 0, 57, 0}, {1, 0, 1, 3, 0},  {1, 0, 0, 0, 0},   {1, 0, 0, 128, 0}, {1, 0, 2, 1, 0}};
  for (const Add& a : adds)
    EXPECT_EQ(input_joybind_add(a.kind, a.number, a.target_kind, a.target), a.ok)
        << a.kind << " " << a.number << " " << a.target_kind << " " << a.target;
  // Just the three accepted rows are in the list; a refused one leaves no entry.
  EXPECT_EQ(input_joybind_count(), 3);
  // The second binding, with source number 31, moves to the front.
  input_joybind_remove(0);
  EXPECT_EQ(input_joybind_at(0)->source, 31u);
  while (input_joybind_count() < 16) ASSERT_EQ(input_joybind_add(1, 1, 0, 1), 1);
  EXPECT_EQ(input_joybind_add(1, 1, 0, 1), 0) << "a 17th is refused";

  // A source text alone. The kinds are 1 for a button, 2 for the plus side of an axis and 3 for
  // its minus side. The long number does not fit 32 bits and must be refused, not wrapped into the
  // valid range.
  struct Parse {
    const char* text;
    int ok;
    uint32_t kind, number;
  } parses[] = {{"AXIS3-", 1, 3, 3}, {"AXIS0+", 1, 2, 0}, {"BTN31", 1, 1, 31}, {"bTN5", 1, 1, 5}, {"btn5", 0, 0, 0},
                {"aXIS2+", 1, 2, 2}, {"BTN32", 0, 0, 0},  {"Btn5", 0, 0, 0},   {"AXIS3", 0, 0, 0},
                {"AXIS+", 0, 0, 0},  {"BTN", 0, 0, 0},    {"BTN5x", 0, 0, 0},  {"AXIS1+x", 0, 0, 0},
                {"BTN99999999999", 0, 0, 0}, {"", 0, 0, 0}};
  for (const Parse& p : parses) {
    uint32_t kind = 0, number = 0;
    EXPECT_EQ(input_joybind_parse(p.text, &kind, &number), p.ok) << p.text;
    // After a refusal the outputs are not looked at, so nothing is promised about them.
    if (p.ok) {
      EXPECT_EQ(kind, p.kind) << p.text;
      EXPECT_EQ(number, p.number) << p.text;
    }
  }
  char text[16];
  // The way back from numbers to text; the unknown kind 9 gives a lone dash instead of an error.
  const std::pair<std::pair<uint32_t, uint32_t>, const char*> names[] = {
      {{1, 7}, "BTN7"}, {{2, 0}, "AXIS0+"}, {{3, 31}, "AXIS31-"}, {{9, 1}, "-"}};
  for (const auto& [source, name] : names) {
    input_joybind_name(source.first, source.second, text, sizeof text);
    EXPECT_STREQ(text, name);
  }
  input_joybind_name(1, 7, nullptr, 0);  // no buffer: nothing to write
}

// Mouse look at 100 percent on both axes, with angle, tilt and mouse counts held in members that a
// test sets before each call.
class Look : public testing::Test {
 protected:
  void SetUp() override {
    input_skill_player_angle = &angle;
    input_skill_player_tilt = &tilt;
    input_skill_mickey_x = &mickey_x;
    input_skill_mickey_y = &mickey_y;
    opt.mouse_look = 1;
    opt.mouse_sens_x = opt.mouse_sens_y = 100;
  }
  void TearDown() override {
    input_skill_player_angle = input_skill_player_tilt = input_skill_mickey_x = input_skill_mickey_y = nullptr;
    input_skill_mouse_x = input_skill_mouse_y = input_skill_screen_width = nullptr;
    input_skill_screen_x = input_skill_screen_y = nullptr;
    // The options outlive the fixture. joy_look is not reset here, so a test that turns it on has
    // to turn it off itself.
    opt.mouse_look = 0;
    opt.cursor_lock = 0;
  }
  Fixed angle = 0, tilt = 0, mickey_x = 0, mickey_y = 0;
};

TEST_F(Look, MouseLookTurnsAndTiltsWithinLimits) {
  angle = 2;
  mickey_x = 1024;  // one count turns by 5 at 100 percent
  input_mouse_look();
  // 1024 x 100 / 20480 = 5, and 2 - 5 = -3 wraps to 6430 in a full turn of 6433.
  EXPECT_EQ(angle, 6430);
  mickey_x = -1024 * 10;
  input_mouse_look();
  // Ten counts to the left add 50: 6480 passes the full turn and becomes 47.
  EXPECT_EQ(angle, 6430 + 50 - 6433);
  // Without horizontal counts the angle stays put, so the next steps test tilt alone.
  mickey_x = 0;
  tilt = 1430;
  mickey_y = 1024 * 10;
  // Ten counts add 50, and 1430 + 50 = 1480 is cut to 1434. The 1000 counts the other way give
  // -5000 and stop at the opposite limit.
  input_mouse_look();
  EXPECT_EQ(tilt, 1434) << "stops at the limit";
  mickey_y = -1024 * 1000;
  input_mouse_look();
  EXPECT_EQ(tilt, -1434);
  // With one of the two pointers missing, the function returns before it touches the angle,
  // although the angle's own pointer is still set.
  input_skill_player_tilt = nullptr;
  angle = 100;
  mickey_x = 1024;
  input_mouse_look();
  EXPECT_EQ(angle, 100) << "needs both player skills";
}

// Ownership goes by the variable's address, and either look mode is enough to claim it. With both
// off, or for a null address, nothing is owned.
TEST_F(Look, LookOwnsOnlyTheAngleAndTiltWhileOn) {
  Fixed player_x = 0;
  EXPECT_EQ(input_look_owns_var(&angle), 1);
  EXPECT_EQ(input_look_owns_var(&tilt), 1);
  EXPECT_EQ(input_look_owns_var(&player_x), 0);
  EXPECT_EQ(input_look_owns_var(nullptr), 0);
  opt.mouse_look = 0;
  EXPECT_EQ(input_look_owns_var(&angle), 0);
  opt.joy_look = 1;
  EXPECT_EQ(input_look_owns_var(&angle), 1);
  opt.joy_look = 0;
}

TEST_F(Look, CursorLockCentresThePointer) {
  Fixed mx = 0, my = 0, width = 0;
  input_skill_mouse_x = &mx;
  input_skill_mouse_y = &my;
  input_skill_screen_width = &width;
  opt.cursor_lock = 1;
  // The centre is worked out from the plane's size, so a plane has to exist first. SCREEN_HGT is
  // left unbound, and the height is then the plane's 200.
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  input_center_cursor();
  EXPECT_EQ(mx, 160 * 1024) << "SCREEN_WIDTH 0: half the screen width";
  EXPECT_EQ(my, 100 * 1024);
  width = 100 * 1024;
  input_center_cursor();
  EXPECT_EQ(mx, 50 * 1024);
  // A view placed past the plane's edges is drawn kept inside it (x 220 to
  // 320, y 0 to 200): the pointer is kept on the middle of the view as drawn,
  // and the script's SCREEN_X and SCREEN_Y stay as it set them.
  Fixed sx = 500 * 1024, sy = -30 * 1024;
  input_skill_screen_x = &sx;
  input_skill_screen_y = &sy;
  input_center_cursor();
  EXPECT_EQ(mx, 270 * 1024);
  EXPECT_EQ(my, 100 * 1024);
  EXPECT_EQ(sx, 500 * 1024);
  EXPECT_EQ(sy, -30 * 1024);
  // This fixture does not release the video side, so the test does.
  plat_video_shutdown();
  plat_free_plane();
}

// TIME_CORR stays 0, so no time passes between reads and a MOUSE_TIME of 1024 cannot fill up. Each
// of the 40 reads must still return, and moving must have been written, since it starts at -1.
TEST(MouseRing, WalkWithoutTimeEnds) {
  Fixed mouse_time = 1024, calm = 0, moving = -1, time_corr = 0, mx = 0, my = 0;
  input_reset_state();
  plat_mouse_reset();
  input_skill_mouse_time = &mouse_time;
  input_skill_mouse_calm = &calm;
  input_skill_mouse_moving = &moving;
  input_skill_time_corr = &time_corr;
  input_skill_mickey_x = &mx;
  input_skill_mickey_y = &my;
  for (int i = 0; i < 40; ++i) input_read_mouse();
  EXPECT_EQ(moving, 0);
  // These pointers lead to locals of this test.
  input_skill_mouse_time = input_skill_mouse_calm = input_skill_mouse_moving = nullptr;
  input_skill_time_corr = input_skill_mickey_x = input_skill_mickey_y = nullptr;
}

}  // namespace
