// The per-frame input pass: the event side's matrices become the frame's key
// matrices and values, mouse motion and clicks become skills, and the keys
// and devices give the movement forces with the DOS engine's acceleration.
#include "core/input/input.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/fixcell.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"

// Gathers keyboard, mouse and joystick state once per pass and turns it into key values, clicks
// and movement forces that leave through skill cells. input_frame sets the order: copy the
// platform keyboard, let the tape act on the copy, apply key aliases, read the devices, add mouse
// aliases and joystick bindings, then step the forces. Later steps build on earlier ones, since
// input_read_devices rebuilds the key values and clears the mouse values and clicks that aliases
// and bindings add to. In deterministic mode input_frame only latches keys, and input_tick_forces
// does the stepping. The key queue, the alias and binding lists and the view rectangle are
// separate services beside that pass.
int32_t input_device_flags = 0x03;

uint8_t input_held[128];
uint8_t input_pressed[128];
Fixed input_key_values[128];
Fixed input_mouse_values[3];
Fixed input_key_joy4;
int32_t input_any_value;
uint8_t input_clicks;
Fixed input_any_input;
uint8_t input_any_key;
int32_t input_mouse_dx, input_mouse_dy;
uint8_t input_mouse_buttons;
InputForces input_forces;

Fixed* input_skill_mickey_x = nullptr;
Fixed* input_skill_mickey_y = nullptr;
Fixed* input_skill_mouse_moving = nullptr;
Fixed* input_skill_mouse_calm = nullptr;
Fixed* input_skill_mouse_time = nullptr;
Fixed* input_skill_mouse_mode = nullptr;
Fixed* input_skill_mouse_sense = nullptr;
Fixed* input_skill_joy_sense = nullptr;
Fixed* input_skill_key_sense = nullptr;
Fixed* input_skill_shift_sense = nullptr;
Fixed* input_skill_key_shift = nullptr;
Fixed* input_skill_force_ahead = nullptr;
Fixed* input_skill_force_rot = nullptr;
Fixed* input_skill_force_strafe = nullptr;
Fixed* input_skill_force_tilt = nullptr;
Fixed* input_skill_force_up = nullptr;
Fixed* input_skill_mouse_x = nullptr;
Fixed* input_skill_mouse_y = nullptr;
Fixed* input_skill_time_corr = nullptr;
Fixed* input_skill_player_angle = nullptr;
Fixed* input_skill_player_tilt = nullptr;
Fixed* input_skill_screen_x = nullptr;
Fixed* input_skill_screen_y = nullptr;
Fixed* input_skill_screen_width = nullptr;
Fixed* input_skill_screen_hgt = nullptr;

namespace {

constexpr int kRingSize = 32;
// One mouse read: the distance moved in Fixed counts and the time the frame took, so that movement
// can be judged over a span of time instead of a number of frames.
struct MouseSample {
  int32_t distance;
  int32_t time_corr;
};
MouseSample mouse_ring[kRingSize];
int ring_index = 0;
// Buttons held at the previous mouse read; a click counts only for a button whose bit is clear
// here.
uint8_t previous_buttons = 0;

KeyAlias aliases[INPUT_MAX_ALIASES];
int alias_count = 0;
// Key state from before any alias ran. input_alias_apply_keys fills it and input_alias_apply_mouse
// reads it later in the same pass; both return early on the same condition, so the second does not
// read an old copy.
uint8_t snapshot_held[128];
uint8_t snapshot_pressed[128];

// Keys down in any frame since the last tick (deterministic mode), for the
// keyboard forces that the ticks step.
uint8_t tick_keys[128];

// Declared ahead because input_frame, input_tick_forces and input_key_force use these two before
// their bodies appear.
int32_t key_force_step(int32_t force, bool plus, bool minus, int32_t step);
void step_key_forces(const uint8_t* down);

JoyBinding bindings[INPUT_MAX_JOYBINDS];
// Runs parallel to bindings: whether each binding was on at its last evaluation. Adding, removing
// or moving a binding must treat the same index here, or press edges go to the wrong binding.
uint8_t binding_active[INPUT_MAX_JOYBINDS];
int binding_count = 0;

// Takes its bounds in either order, because callers pass -2 * m and 2 * m, which swap places when
// the sensitivity is negative.
int32_t clamp32(int64_t v, int64_t a, int64_t b) {
  int64_t lo = a < b ? a : b;
  int64_t hi = a < b ? b : a;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int32_t>(v);
}

int32_t saturate(int64_t v) { return clamp32(v, INT32_MIN, INT32_MAX); }

// The force of larger magnitude; the first on a tie.
int32_t stronger(int32_t a, int32_t b) { return std::llabs(b) > std::llabs(a) ? b : a; }

// Code 0 is no key and 128 is the first mouse button, so a code that passes is also a valid index
// into the 128-entry matrices.
bool is_key(uint32_t code) { return code >= 1 && code <= 127; }
bool is_mouse(uint32_t code) { return code >= 128 && code <= 130; }

// Lets the four configured movement keys act as 72, 80, 51 and 52, the codes that step_key_forces
// reads for ahead and strafe. It has to run after the key values are final and before the forces
// are stepped.
void apply_modern_keys() {
  if (!opt.modern_input) return;
  const int32_t keys[4] = {opt.key_forward, opt.key_back, opt.key_left, opt.key_right};
  const int targets[4] = {72, 80, 51, 52};
  // The cast turns a negative setting into a huge number that is_key refuses, which keeps it from
  // being used as an index.
  for (int i = 0; i < 4; ++i)
    if (is_key(static_cast<uint32_t>(keys[i])) && input_key_values[keys[i]])
      input_key_values[targets[i]] = input_key_values[keys[i]];
  if (opt.modern_events) return;
  // Without modern_events the chosen keys serve movement alone, so their own state is wiped. A
  // chosen key that is itself one of the four target codes is spared, since wiping it would also
  // erase the movement just set.
  for (int32_t k : keys) {
    if (!is_key(static_cast<uint32_t>(k)) || k == 51 || k == 52 || k == 72 || k == 80) continue;
    input_held[k] = 0;
    input_pressed[k] = 0;
    input_key_values[k] = 0;
  }
}

// Sets the key-shift cell from Shift and the cursor keys. Shift held without a cursor key sets the
// latch; if a cursor key then goes down in the same pass in which Shift reads as up, the latch
// keeps the value at 1024 while the cursor key stays down. Seeing both down together clears the
// latch, so releasing Shift afterwards gives 0.
void update_key_shift() {
  bool cursor = input_held[72] || input_held[80] || input_held[77] || input_held[75];
  bool shift = input_held[42] || input_held[54];
  Fixed value;
  if (cursor) {
    if (shift) {
      value = FIXED_ONE;
      input_forces.shift_latch = 0;
    } else {
      value = input_forces.shift_latch ? FIXED_ONE : 0;
    }
  } else {
    input_forces.shift_latch = shift ? 1 : 0;
    value = shift ? FIXED_ONE : 0;
  }
  fix_cell_set(input_skill_key_shift, value);
}

// Chooses one source per force: a keyboard force that is not zero wins, otherwise the stronger of
// joystick and mouse. Device forces are therefore ignored on an axis while its keys are pushing.
void forces_to_skills() {
  const InputForces& f = input_forces;
  // With key 56 held, ahead input drives tilt and rotation input drives strafe. The ahead and
  // rotation cells are not written in this branch.
  if (input_held[56]) {
    int32_t tilt = f.ahead ? f.ahead : f.tilt ? f.tilt : stronger(f.joy_ahead, f.mouse_ahead);
    int32_t strafe = f.rotation ? f.rotation : f.strafe ? f.strafe : stronger(f.joy_rotation, f.mouse_rotation);
    fix_cell_set(input_skill_force_tilt, tilt);
    fix_cell_set(input_skill_force_strafe, strafe);
  } else {
    fix_cell_set(input_skill_force_ahead, f.ahead ? f.ahead : stronger(f.joy_ahead, f.mouse_ahead));
    // With joy_strafe on, the joystick's sideways force is withheld from rotation here and
    // competes with the strafe keys on the next line instead.
    fix_cell_set(input_skill_force_rot,
                 f.rotation ? f.rotation : stronger(opt.joy_strafe ? 0 : f.joy_rotation, f.mouse_rotation));
    fix_cell_set(input_skill_force_strafe, opt.joy_strafe ? stronger(f.joy_rotation, f.strafe) : f.strafe);
    fix_cell_set(input_skill_force_tilt, f.tilt);
  }
  fix_cell_set(input_skill_force_up, f.up);
}

// The tape records from and replays into the frame-side cells.
void bind_tape() {
  // Both input_frame and input_query_devices call this, so whichever runs first does the binding.
  static bool bound = false;
  if (bound) return;
  bound = true;
  tape_bind_input({input_held, input_pressed, &input_any_key, &input_mouse_dx, &input_mouse_dy, &input_clicks,
                   &input_mouse_buttons, &input_device_flags});
}

}  // namespace

// ---- The input pass -------------------------------------------------------

int input_ctrl_alt_del() { return input_held[29] && input_held[56] && input_held[83] ? 1 : 0; }

// Returns 1 before any device is read when the quit combination is down; otherwise 0 after a full
// pass.
int input_frame() {
  bind_tape();
  PlatKeyboard& kb = plat_keyboard();
  // Work on a copy: aliases and bindings write into input_held and input_pressed, and the next
  // pass's copy drops those additions, so a synthetic key never sticks.
  std::memcpy(input_held, kb.held, sizeof input_held);
  std::memcpy(input_pressed, kb.pressed, sizeof input_pressed);
  input_any_key = kb.any_key;
  tape_input_block();
  // Presses are consumed once copied, while held stays with the platform side. Without this a
  // single press would be seen again in the next pass.
  std::memset(kb.pressed, 0, sizeof kb.pressed);
  kb.any_key = 0;
  // Runs before the quit test and before input_read_devices, so an aliased key counts for both.
  input_alias_apply_keys();
  if (input_ctrl_alt_del()) return 1;
  input_read_devices();
  input_alias_apply_mouse();
  input_joybind_apply();
  apply_modern_keys();
  if (opt.deterministic) {
    // The ticks step the keyboard forces: the frame only latches its keys.
    for (int k = 1; k < 128; ++k)
      if (input_key_values[k]) tick_keys[k] = 1;
  } else {
    uint8_t down[128];
    for (int k = 0; k < 128; ++k) down[k] = input_key_values[k] ? 1 : 0;
    step_key_forces(down);
    forces_to_skills();
  }
  // Comes after the force step, so when this pass steps the forces they use the key-shift value
  // already in the cell, and the one set here serves the next step.
  update_key_shift();
  return 0;
}

// Steps the forces for one tick. Latched keys count for the first tick only, so a tap that began
// and ended between ticks still gives one step; a key that still has a value steps again on every
// further tick of the same frame.
void input_tick_forces() {
  uint8_t down[128];
  for (int k = 0; k < 128; ++k) down[k] = (input_key_values[k] || tick_keys[k]) ? 1 : 0;
  std::memset(tick_keys, 0, sizeof tick_keys);
  step_key_forces(down);
  forces_to_skills();
}

// Rebuilds the device forces, key values and mouse values from nothing. Aliases and bindings have
// to come after it, since their additions would be cleared here.
void input_read_devices() {
  InputForces& f = input_forces;
  f.mouse_ahead = f.mouse_rotation = f.joy_ahead = f.joy_rotation = 0;
  input_any_value = 0;
  // Clicks belong to one frame, also those of joystick bindings without a mouse.
  input_clicks = 0;
  std::memset(input_mouse_values, 0, sizeof input_mouse_values);
  for (int k = 1; k < 128; ++k) {
    // Pressed counts as well as held, so a key that went down and up between two passes still has
    // the value 1024 for one pass.
    input_key_values[k] = (input_held[k] || input_pressed[k]) ? FIXED_ONE : 0;
    if (input_key_values[k]) input_any_value = 1;
  }
  if (input_device_flags & 0x01) {
    input_read_mouse();
    if (fix_cell(input_skill_mouse_mode) != 2048 && !opt.mouse_look) {
      int64_t m = fix_cell(input_skill_mouse_sense);
      // Motion times sensitivity over 64, with the sign turned: 10 counts at a sensitivity of 1024
      // give -160. The 64-bit m keeps the product from overflowing.
      f.mouse_rotation = saturate((input_mouse_dx * -m) >> 6);
      // The forward force is also limited to twice the sensitivity: 200 counts at 1024 give -3200,
      // which becomes -2048.
      f.mouse_ahead = clamp32((input_mouse_dy * -m) >> 6, -2 * m, 2 * m);
    }
  }
  if (input_device_flags & 0x02) {
    int64_t j = fix_cell(input_skill_joy_sense);
    plat_joy_update();
    // Successive calls hand out successive axes, so these must stay two statements in this order:
    // the first axis turns, the second moves ahead.
    int64_t a0 = plat_joy_next_axis();
    int64_t a1 = plat_joy_next_axis();
    f.joy_rotation = saturate((a0 * -j) >> 6);
    f.joy_ahead = clamp32((a1 * -j) >> 6, -2 * j, 2 * j);
  }
  input_any_input = (input_any_key || input_any_value) ? FIXED_ONE : 0;
}

// Fills the frame's motion, buttons and clicks, then publishes the motion skills. During replay
// the platform is not polled and the cells bound to the tape are used as they stand.
void input_read_mouse() {
  bool replay = tape_mode() == TAPE_REPLAY;
  if (!replay) {
    plat_mouse_poll();
    int32_t cell = plat_mouse_motion_cell();
    // The cell packs two signed 16-bit counts, x in the high half and y in the low. The int16_t
    // casts restore the signs: 0xFFFE0003 is dx -2 and dy 3.
    input_mouse_dx = static_cast<int16_t>(static_cast<uint32_t>(cell) >> 16);
    input_mouse_dy = static_cast<int16_t>(cell & 0xFFFF);
    input_mouse_buttons = static_cast<uint8_t>(plat_mouse_button_cell() & 7);
  }
  tape_player_pos();
  for (int b = 0; b < 3; ++b) input_mouse_values[b] = (input_mouse_buttons >> b) & 1 ? FIXED_ONE : 0;
  if (!replay) {
    input_clicks = 0;
    // The latch decides, not the current button state, so a press already released again still
    // clicks. The test order matters: for a button held at the previous read the latch is not
    // taken at all.
    for (int b = 0; b < 3; ++b)
      if (!((previous_buttons >> b) & 1) && plat_mouse_latch_take(b)) input_clicks |= static_cast<uint8_t>(1 << b);
  }
  tape_flag();
  if (input_clicks) {
    input_any_key = 1;
    input_any_value = 1;
  }
  previous_buttons = input_mouse_buttons;

  Fixed mx = input_mouse_dx * FIXED_ONE;
  Fixed my = input_mouse_dy * FIXED_ONE;
  fix_cell_set(input_skill_mickey_x, mx);
  fix_cell_set(input_skill_mickey_y, my);

  // Advance first, then store, so ring_index stays on the newest sample, where the walk below
  // starts.
  ring_index = (ring_index + 1) % kRingSize;
  mouse_ring[ring_index] = {saturate(std::llabs(mx) + std::llabs(my)), fix_cell(input_skill_time_corr)};
  if (input_skill_mouse_time) {
    int64_t distance = 0;
    int64_t time = 0;
    // At most one lap of the ring, so samples without time cannot stall the walk.
    for (int n = 0, i = ring_index; n < kRingSize; ++n, i = (i + kRingSize - 1) % kRingSize) {
      // Adds before testing the time, so the newest sample counts even when mouse_time is 0. With
      // 1024 of time per sample and a mouse_time of 4096, the walk covers four samples.
      distance += mouse_ring[i].distance;
      time += mouse_ring[i].time_corr;
      if (time >= *input_skill_mouse_time) break;
    }
    fix_cell_set(input_skill_mouse_moving, distance > fix_cell(input_skill_mouse_calm) ? FIXED_ONE : 0);
  }
}

// The same acceleration for a caller's own pair of keys, read from the frame's key values. The
// force is passed in and returned, so the caller must keep it between calls.
int32_t input_key_force(int32_t force, int plus_key, int minus_key, int32_t step) {
  return key_force_step(force, input_key_values[plus_key] != 0, input_key_values[minus_key] != 0, step);
}

namespace {

// Ramps a force toward plus or minus key_sense and drops it to 0 as soon as neither key is down.
// With a sense of 1024 and a step of 256 it goes 256, 512, 768, 1024 and stays there. Plus wins
// when both keys are down.
int32_t key_force_step(int32_t force, bool plus, bool minus, int32_t step) {
  int64_t k = fix_cell(input_skill_key_sense);
  int64_t f = force;
  if (plus) {
    // Reversing does not brake through zero: a force of -768 with the plus key down becomes one
    // step, 256, at once.
    int64_t next = f < 0 ? step : f + step;
    f = next < k ? next : k;
  } else if (minus) {
    int64_t next = f <= 0 ? f - step : -step;
    f = next > -k ? next : -k;
  } else {
    f = 0;
  }
  // Scales by shift_sense with rounding. The scaled result is what the caller stores and the next
  // step starts from, so the limit is applied again before each scaling: at a shift_sense of 2048
  // the force settles at twice key_sense and does not keep doubling.
  if (fix_cell(input_skill_key_shift)) f = (f * fix_cell(input_skill_shift_sense) + 512) >> 10;
  return saturate(f);
}

// The first key of each pair gives the positive force. Rotation and tilt use the smaller step: at
// a key_sense of 1024 they need six steps to reach the limit, the others four.
void step_key_forces(const uint8_t* down) {
  InputForces& f = input_forces;
  f.ahead = key_force_step(f.ahead, down[72], down[80], 256);
  f.rotation = key_force_step(f.rotation, down[75], down[77], 204);
  f.up = key_force_step(f.up, down[71], down[79], 256);
  f.tilt = key_force_step(f.tilt, down[81], down[73], 204);
  f.strafe = key_force_step(f.strafe, down[51], down[52], 256);
}

}  // namespace

// Both sides must go: clearing only the frame's copy would let the next pass copy the held keys
// straight back.
void input_clear_keys() {
  PlatKeyboard& kb = plat_keyboard();
  std::memset(kb.held, 0, sizeof kb.held);
  std::memset(kb.pressed, 0, sizeof kb.pressed);
  kb.any_key = 0;
  std::memset(input_held, 0, sizeof input_held);
  std::memset(input_pressed, 0, sizeof input_pressed);
  input_any_key = 0;
}

void input_clear_key_values() {
  std::memset(input_key_values, 0, sizeof input_key_values);
  std::memset(input_mouse_values, 0, sizeof input_mouse_values);
}

// Empties the carried state so that the next pass starts as the first one did. The alias and
// binding lists themselves stay; only the bindings' active flags are cleared, so an input still
// held then counts as a new press.
void input_reset_state() {
  input_clear_keys();
  input_clear_key_values();
  input_forces = {};
  input_any_value = 0;
  input_clicks = 0;
  input_any_input = 0;
  input_mouse_dx = input_mouse_dy = 0;
  input_mouse_buttons = 0;
  std::memset(mouse_ring, 0, sizeof mouse_ring);
  ring_index = 0;
  previous_buttons = 0;
  std::memset(binding_active, 0, sizeof binding_active);
  std::memset(tick_keys, 0, sizeof tick_keys);
}

void input_query_devices(int32_t* flags) {
  if (!flags) return;
  bind_tape();
  // Replay skips the hardware checks, so the machine it runs on does not change the flags before
  // tape_header gets them.
  if (tape_mode() != TAPE_REPLAY) {
    if ((*flags & 0x01) && !plat_video_ready()) *flags &= ~0x01;
    if ((*flags & 0x02) && !plat_joy_open()) *flags &= ~0x02;
  }
  tape_header(flags);
}

// ---- Key queue ------------------------------------------------------------

void input_keyq_reset(int text_input) {
  PlatKeyboard& kb = plat_keyboard();
  kb.head = kb.tail = 0;
  std::memset(kb.queue, 0, sizeof kb.queue);
  kb.text_input = text_input;
}

void input_text_begin() { input_keyq_reset(0); }
void input_text_end() { input_keyq_reset(1); }

// Takes one byte-sized code from the queue, 0 when it is empty. A 0 is therefore ambiguous: it can
// also be the first half of an extended key, whose scan code the next call returns.
uint32_t input_keyq_get() {
  PlatKeyboard& kb = plat_keyboard();
  if (kb.head == kb.tail) return 0;
  // A reference on purpose, since the extended case rewrites the queued entry. 0x4800 returns 0
  // and becomes 0x48 without moving the tail; the next call returns 72 and moves on.
  uint32_t& entry = kb.queue[kb.tail % PLAT_KEYQ_SIZE];
  if (entry & 0xFF) {
    uint32_t code = entry & 0xFF;
    kb.tail = static_cast<uint8_t>((kb.tail + 1) % PLAT_KEYQ_SIZE);
    return code;
  }
  // An extended key reads as 0 and then its scan code, as on DOS.
  entry >>= 8;
  return 0;
}

uint32_t input_keyq_peek() {
  const PlatKeyboard& kb = plat_keyboard();
  // Once input_text_end has set the flag to 1, this answers 1 whatever the queue holds; only while
  // a line is being read does it show the real entry, which it leaves queued.
  if (kb.text_input == 1) return 1;
  if (kb.head == kb.tail) return 0;
  return kb.queue[kb.tail % PLAT_KEYQ_SIZE];
}

// ---- Key aliases ----------------------------------------------------------

int input_alias_add(uint32_t target, uint32_t source) {
  if (alias_count >= INPUT_MAX_ALIASES) return 0;
  // Targets and sources share one numbering: 1 to 127 are keys and 128 to 130 mouse buttons. The
  // apply functions index with these codes after only a kind test, so the range has to be enforced
  // here.
  if (target < 1 || target > 130 || source < 1 || source > 130) return 0;
  aliases[alias_count++] = {target, source};
  return 1;
}

void input_alias_remove(int index) {
  if (index < 0 || index >= alias_count) return;
  // Closes the gap in order, so the indices of later aliases drop by one.
  for (int i = index; i + 1 < alias_count; ++i) aliases[i] = aliases[i + 1];
  --alias_count;
}

void input_alias_clear() { alias_count = 0; }

// Code 57 is a target here as well as a source, and so is 18. Because sources are read from the
// snapshot, pressing 18 gives 57 but not also 71, and pressing 33 stops at 18.
void input_alias_defaults() {
  input_alias_clear();
  input_alias_add(71, 57);
  input_alias_add(79, 46);
  input_alias_add(57, 18);
  input_alias_add(18, 33);
  input_alias_add(29, 52);
}

int input_alias_count() { return alias_count; }
const KeyAlias* input_alias_at(int index) {
  return index >= 0 && index < alias_count ? &aliases[index] : nullptr;
}

namespace {
// A key name, else a mouse-button name; -1 for neither.
int named_code(const char* word) {
  int code = input_key_code(word);
  return code > 0 ? code : input_mouse_button_code(word);
}

// Splits "first second" into two words of at most size - 1 characters.
bool two_words(const char* text, char* a, char* b, size_t size) {
  // Fails on a missing word, a word that does not fit or a third word. Earlier words may already
  // be written to the buffers by then, so they count only on true.
  if (!text) return false;
  char* out[2] = {a, b};
  for (char* word : out) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = 0;
    while (*text && *text != ' ' && *text != '\t') {
      if (n + 1 >= size) return false;
      word[n++] = *text++;
    }
    word[n] = 0;
    if (n == 0) return false;
  }
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return *text == 0;
}
}  // namespace

int input_alias_set(const char* text) {
  char a[32], b[32];
  if (!two_words(text, a, b, sizeof a)) return 0;
  int target = named_code(a);
  int source = named_code(b);
  if (target < 0 || source < 0) return 0;
  return input_alias_add(static_cast<uint32_t>(target), static_cast<uint32_t>(source));
}

void input_alias_apply_keys() {
  if (!opt.rebind_enable || alias_count == 0) return;
  // Sources are read from this copy while targets go to the live matrices, so the order of the
  // list does not matter and one alias cannot set off another.
  std::memcpy(snapshot_held, input_held, sizeof snapshot_held);
  std::memcpy(snapshot_pressed, input_pressed, sizeof snapshot_pressed);
  for (int i = 0; i < alias_count; ++i) {
    const KeyAlias& a = aliases[i];
    if (!is_key(a.target) || !is_key(a.source)) continue;
    // Only ever adds: the source key keeps its own effect, and a target that is physically down is
    // not released when the source is up.
    if (snapshot_held[a.source]) input_held[a.target] = 1;
    if (snapshot_pressed[a.source]) input_pressed[a.target] = 1;
  }
}

// Handles the aliases that involve a mouse button, which must wait until input_read_devices has
// set buttons and clicks. Pairs of two keys match neither branch, being done already.
void input_alias_apply_mouse() {
  if (!opt.rebind_enable || alias_count == 0) return;
  // Judge every source on the state before this step so that aliases never chain.
  const uint8_t clicks = input_clicks;
  Fixed buttons[3];
  std::memcpy(buttons, input_mouse_values, sizeof buttons);
  for (int i = 0; i < alias_count; ++i) {
    const KeyAlias& a = aliases[i];
    if (is_key(a.target) && is_mouse(a.source)) {
      int s = static_cast<int>(a.source) - 128;
      if (buttons[s]) {
        input_held[a.target] = 1;
        // The key values were computed before this step, so setting input_held alone would not
        // reach the forces; both are set.
        input_key_values[a.target] = FIXED_ONE;
        input_any_value = 1;
      }
      if ((clicks >> s) & 1) {
        input_pressed[a.target] = 1;
        input_any_key = 1;
      }
    } else if (is_mouse(a.target)) {
      int t = static_cast<int>(a.target) - 128;
      bool held = false;
      bool pressed = false;
      if (is_key(a.source)) {
        held = snapshot_held[a.source];
        pressed = snapshot_pressed[a.source];
      } else if (is_mouse(a.source)) {
        int s = static_cast<int>(a.source) - 128;
        held = buttons[s] != 0;
        pressed = (clicks >> s) & 1;
      }
      if (held) input_mouse_values[t] = FIXED_ONE;
      if (pressed) {
        input_clicks |= static_cast<uint8_t>(1 << t);
        input_any_value |= 1 << t;
        input_any_key = 1;
      }
    }
  }
}

// ---- Joystick bindings ----------------------------------------------------

int input_joybind_add(uint32_t source_kind, uint32_t source, uint32_t target_kind, uint32_t target) {
  if (binding_count >= INPUT_MAX_JOYBINDS) return 0;
  // Sources stop at 31 because input_joybind_apply uses them as a shift into a 32-bit button mask
  // and as an index into 32 axes.
  if (source_kind < 1 || source_kind > 3 || source > 31) return 0;
  if (target_kind == JOY_TGT_MOUSE) {
    if (target > 2) return 0;
  } else if (target_kind == JOY_TGT_KEY) {
    if (!is_key(target)) return 0;
  } else {
    return 0;
  }
  bindings[binding_count] = {source_kind, source, target_kind, target};
  binding_active[binding_count] = 0;
  ++binding_count;
  return 1;
}

// Moves the active flags along with the bindings; otherwise a held button could look newly pressed
// under its new index.
void input_joybind_remove(int index) {
  if (index < 0 || index >= binding_count) return;
  for (int i = index; i + 1 < binding_count; ++i) {
    bindings[i] = bindings[i + 1];
    binding_active[i] = binding_active[i + 1];
  }
  --binding_count;
  binding_active[binding_count] = 0;
}

void input_joybind_clear() {
  binding_count = 0;
  std::memset(binding_active, 0, sizeof binding_active);
}

int input_joybind_count() { return binding_count; }
const JoyBinding* input_joybind_at(int index) {
  return index >= 0 && index < binding_count ? &bindings[index] : nullptr;
}
int input_joybind_active(int index) { return index >= 0 && index < binding_count ? binding_active[index] : 0; }

void input_joybind_name(uint32_t kind, uint32_t number, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  switch (kind) {
    case JOY_SRC_BUTTON: std::snprintf(buffer, size, "BTN%u", number); break;
    case JOY_SRC_AXIS_POS: std::snprintf(buffer, size, "AXIS%u+", number); break;
    case JOY_SRC_AXIS_NEG: std::snprintf(buffer, size, "AXIS%u-", number); break;
    default: std::snprintf(buffer, size, "-"); break;
  }
}

// Accepts exactly what input_joybind_name produces for buttons and axes, with the first letter in
// either case and the rest in capitals. "AXIS12-" gives the negative-axis kind and number 12. The
// outputs are written only on success, and either may be null.
int input_joybind_parse(const char* text, uint32_t* kind, uint32_t* number) {
  if (!text) return 0;
  uint32_t k;
  const char* p;
  char first = text[0];
  if ((first == 'B' || first == 'b') && std::strncmp(text + 1, "TN", 2) == 0) {
    k = JOY_SRC_BUTTON;
    p = text + 3;
  } else if ((first == 'A' || first == 'a') && std::strncmp(text + 1, "XIS", 3) == 0) {
    k = JOY_SRC_AXIS_POS;
    p = text + 4;
  } else {
    return 0;
  }
  if (*p < '0' || *p > '9') return 0;
  uint32_t n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    // Checked after each digit, so a long run of digits is refused before n can overflow.
    if (n >= 32) return 0;
  }
  if (k == JOY_SRC_AXIS_POS) {
    if (*p == '-') k = JOY_SRC_AXIS_NEG;
    else if (*p != '+') return 0;
    ++p;
  }
  if (*p) return 0;
  if (kind) *kind = k;
  if (number) *number = n;
  return 1;
}

int input_joybind_read(const char* text, JoyBinding* binding) {
  if (!text) return 0;
  // The first two words, each cut to 63 characters; words after them do not count.
  char words[2][64];
  for (char* word : words) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = 0;
    // Characters past the limit are skipped, not left behind, so the rest of an overlong word is
    // not read as the next word.
    for (; *text && *text != ' ' && *text != '\t'; ++text)
      if (n < 63) word[n++] = *text;
    word[n] = 0;
  }
  JoyBinding b{};
  if (!input_joybind_parse(words[0], &b.source_kind, &b.source)) return 0;
  const int button = input_mouse_button_code(words[1]);
  const int code = input_key_code(words[1]);
  // Mouse names are tried before key names, and the button code is stored as 0 to 2, the index
  // into input_mouse_values.
  if (button >= INPUT_MOUSE_LEFT) {
    b.target_kind = JOY_TGT_MOUSE;
    b.target = static_cast<uint32_t>(button - INPUT_MOUSE_LEFT);
  } else if (code >= 1 && code <= 127) {
    b.target_kind = JOY_TGT_KEY;
    b.target = static_cast<uint32_t>(code);
  } else {
    return 0;
  }
  if (binding) *binding = b;
  return 1;
}

int input_joybind_set(const char* text) {
  JoyBinding b;
  // The short circuit matters: b has no values unless the read succeeded.
  return input_joybind_read(text, &b) && input_joybind_add(b.source_kind, b.source, b.target_kind, b.target);
}

// Runs after input_read_devices, whose clearing would otherwise drop the values set here. A
// binding holds its target while active and adds a press or click only in the pass in which it
// turns on.
void input_joybind_apply() {
  if (!opt.joybind_enable || binding_count == 0) return;
  int32_t axes[32];
  uint32_t buttons = 0;
  int n = plat_joy_read(axes, 32, &buttons);
  if (n <= 0) {
    // With nothing to read, the flags are dropped, so a button still down when the joystick
    // returns counts as a new press.
    std::memset(binding_active, 0, sizeof binding_active);
    return;
  }
  for (int i = 0; i < binding_count; ++i) {
    const JoyBinding& b = bindings[i];
    bool was = binding_active[i] != 0;
    bool active = false;
    if (b.source_kind == JOY_SRC_BUTTON) {
      active = (buttons >> b.source) & 1;
    } else if (static_cast<int>(b.source) < n) {
      int32_t v = axes[b.source];
      // Two thresholds keep an axis near the edge from flickering: it turns on above 8192 and off
      // only at 4915 or below. A value of 6000 leaves the binding as it was, on or off.
      if (b.source_kind == JOY_SRC_AXIS_POS) active = was ? v > 4915 : v > 8192;
      else active = was ? v < -4915 : v < -8192;
    }
    binding_active[i] = active ? 1 : 0;
    if (!active) continue;
    if (b.target_kind == JOY_TGT_KEY) {
      input_held[b.target] = 1;
      input_key_values[b.target] = FIXED_ONE;
      input_any_value = 1;
      if (!was) {
        input_pressed[b.target] = 1;
        input_any_key = 1;
      }
    } else {
      input_mouse_values[b.target] = FIXED_ONE;
      if (!was) {
        input_clicks |= static_cast<uint8_t>(1 << b.target);
        input_any_value |= 1 << b.target;
        input_any_key = 1;
      }
    }
  }
}

// ---- Where the view lies --------------------------------------------------

int64_t input_view_side(const Fixed* skill, int plane_side) {
  // A negative setting gives 0 and not the whole side, which only an exact 0 selects. For a side
  // of 320 the limit is 327680, that is 320 * 1024.
  int64_t most = int64_t{plane_side} * FIXED_ONE, v = fix_cell(skill);
  return v == 0 ? most : v < 0 ? 0 : v > most ? most : v;
}

ViewRect input_view_rect() {
  const int64_t plane_w = int64_t{plat_plane_width()} * FIXED_ONE, plane_h = int64_t{plat_plane_height()} * FIXED_ONE;
  // The size has to be settled before the position: as it never exceeds the plane, plane_w - w is
  // never negative. On a plane 320 wide, a view of width 200 at x 150 is moved to 120.
  int64_t w = input_view_side(input_skill_screen_width, plat_plane_width());
  int64_t h = input_view_side(input_skill_screen_hgt, plat_plane_height());
  // Every row pointer and column position the drawers use is derived from
  // the position, so it is kept inside the plane.
  auto inside = [](int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  int64_t x = inside(fix_cell(input_skill_screen_x), plane_w - w);
  int64_t y = inside(fix_cell(input_skill_screen_y), plane_h - h);
  // Clamping is done in Fixed and only the result is cut to whole pixels; the shift by 10 drops
  // the fraction.
  return {static_cast<int32_t>(x >> 10), static_cast<int32_t>(y >> 10), static_cast<int32_t>(w >> 10),
          static_cast<int32_t>(h >> 10)};
}
