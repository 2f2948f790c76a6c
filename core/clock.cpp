#include "core/clock.h"

#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/sys.h"

namespace {

// ---- Random numbers ----
uint32_t rng_state = 1;
uint32_t view_rng_state = 1;
// The tape's own generator, for the sync value of each frame: seeded with 1
// when a tape starts, so that a recording and its replay draw alike while the
// game's numbers run as they do without a tape.
uint32_t tape_rng_state = 1;

int32_t lcg_next(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return static_cast<int32_t>((*state >> 16) & 0x7FFF);
}

// ---- Game clock ----
struct GameClock {
  int32_t base = 0;
  int32_t duration = 0;
  int32_t saved_duration = 0;
  int32_t mark = 0;
};
GameClock game_clock;
uint64_t (*time_source)() = nullptr;

int32_t now_ms() { return static_cast<int32_t>(time_source ? time_source() : clock_ms()); }
// Milliseconds from one reading to a later one; the 32-bit count wraps after
// about 25 days, and the difference wraps with it.
int32_t ms_since(int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(now_ms()) - static_cast<uint32_t>(earlier));
}

// ---- Tape ----
// One frame as it lies in the file (292 bytes, little-endian).
struct TapeFrame {
  uint8_t held[128];
  uint8_t pressed[128];
  uint8_t any_key;
  int32_t time_total;  // -1 marks the last frame
  int32_t sync;
  int32_t vals[3];
  int16_t mouse_dx;
  int16_t mouse_dy;
  uint8_t clicks;
  uint8_t buttons;
  int32_t extra_count;
  int32_t draw_count;
};

FILE* tape_file = nullptr;
int mode = TAPE_OFF;
// The header's first word on tapes whose sync values come from the tape's own
// generator. Older tapes hold 0 there and drew them from the game's, which
// their replay does too, so that the game draws the numbers it drew then.
constexpr int32_t kOwnSyncMark = 1;
bool own_sync = true;
TapeFrame frame{};
int32_t draws[TAPE_MAX_DRAWS];
int32_t extras[TAPE_MAX_EXTRAS + 1];
int draw_position = 0;
int extra_position = 0;
TapeInputCells cells{};

void put32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16), p[3] = static_cast<uint8_t>(u >> 24);
}
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void put16(uint8_t* p, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8);
}
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void encode(const TapeFrame& f, uint8_t* b) {
  std::memset(b, 0, TAPE_FRAME_SIZE);
  std::memcpy(b, f.held, 128);
  std::memcpy(b + 128, f.pressed, 128);
  b[256] = f.any_key;
  put32(b + 258, f.time_total);
  put32(b + 262, f.sync);
  for (int i = 0; i < 3; ++i) put32(b + 266 + 4 * i, f.vals[i]);
  put16(b + 278, f.mouse_dx);
  put16(b + 280, f.mouse_dy);
  b[282] = f.clicks;
  b[283] = f.buttons;
  put32(b + 284, f.extra_count);
  put32(b + 288, f.draw_count);
}

void decode(const uint8_t* b, TapeFrame* f) {
  std::memcpy(f->held, b, 128);
  std::memcpy(f->pressed, b + 128, 128);
  f->any_key = b[256];
  f->time_total = get32(b + 258);
  f->sync = get32(b + 262);
  for (int i = 0; i < 3; ++i) f->vals[i] = get32(b + 266 + 4 * i);
  f->mouse_dx = get16(b + 278);
  f->mouse_dy = get16(b + 280);
  f->clicks = b[282];
  f->buttons = b[283];
  f->extra_count = get32(b + 284);
  f->draw_count = get32(b + 288);
}

bool active() { return tape_file != nullptr && mode != TAPE_OFF; }

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The sync value of a frame, from the generator the tape's header names.
int32_t next_sync() { return own_sync ? lcg_next(&tape_rng_state) : rng_next(); }

void write_frame_record() {
  frame.extra_count = extra_position;
  frame.draw_count = draw_position;
  uint8_t block[TAPE_FRAME_SIZE];
  encode(frame, block);
  std::fwrite(block, 1, sizeof block, tape_file);
  for (int i = 0; i < draw_position; ++i) {
    uint8_t w[4];
    put32(w, draws[i]);
    std::fwrite(w, 1, 4, tape_file);
  }
  if (extra_position) {
    uint8_t tail[4 * (TAPE_MAX_EXTRAS + 1)] = {};
    for (int i = 0; i < extra_position; ++i) put32(tail + 4 * i, extras[i]);
    std::fwrite(tail, 1, sizeof tail, tape_file);
  }
}

// Reads one frame with its draws and extra integers; false for a short read or
// counts beyond the buffers, which end the replay.
bool read_frame_record() {
  uint8_t block[TAPE_FRAME_SIZE];
  if (std::fread(block, 1, sizeof block, tape_file) != sizeof block) return false;
  TapeFrame f;
  decode(block, &f);
  if (f.draw_count < 0 || f.draw_count > TAPE_MAX_DRAWS) return false;
  if (f.extra_count < 0 || f.extra_count > TAPE_MAX_EXTRAS) return false;
  for (int i = 0; i < f.draw_count; ++i) {
    uint8_t w[4];
    if (std::fread(w, 1, 4, tape_file) != 4) return false;
    draws[i] = get32(w);
  }
  std::memset(extras, 0, sizeof extras);
  if (f.extra_count) {
    uint8_t tail[4 * (TAPE_MAX_EXTRAS + 1)];
    if (std::fread(tail, 1, sizeof tail, tape_file) != sizeof tail) return false;
    for (int i = 0; i < f.extra_count; ++i) extras[i] = get32(tail + 4 * i);
  }
  frame = f;
  return true;
}

// Puts the current input into the record, or the record's into the input; the
// replay's live-key check is left to the input pass.
void copy_input_block(bool to_tape) {
  if (to_tape) {
    if (cells.held) std::memcpy(frame.held, cells.held, 128);
    if (cells.pressed) std::memcpy(frame.pressed, cells.pressed, 128);
    if (cells.any_key) frame.any_key = *cells.any_key;
  } else {
    if (cells.held) std::memcpy(cells.held, frame.held, 128);
    if (cells.pressed) std::memcpy(cells.pressed, frame.pressed, 128);
    if (cells.any_key) *cells.any_key = frame.any_key;
  }
}

}  // namespace

// ---- Random numbers ----

void rng_seed(uint32_t seed) { rng_state = seed; }

int32_t rng_next() { return lcg_next(&rng_state); }

int32_t rng_view_next() { return lcg_next(&view_rng_state); }

// ---- Game clock ----

void clock_start(int32_t ms) {
  game_clock.saved_duration = game_clock.duration = static_cast<int32_t>(static_cast<uint32_t>(ms) & 0xFFFF);
  game_clock.base = now_ms();
}

void clock_resume() {
  game_clock.duration = game_clock.saved_duration;
  game_clock.base = now_ms();
}

int32_t clock_elapsed(int32_t* elapsed) {
  int32_t e = ms_since(game_clock.base);
  if (elapsed) *elapsed = e;
  return static_cast<int32_t>(int64_t{game_clock.duration} - e);
}

void clock_mark() { game_clock.mark = now_ms(); }
int32_t clock_since_mark() { return ms_since(game_clock.mark); }
void clock_set_time_source(uint64_t (*now)()) { time_source = now; }

// ---- Tape ----

int tape_mode() { return mode; }

void tape_bind_input(const TapeInputCells& bound) { cells = bound; }

int tape_open(const char* path, const char* file_mode) {
  tape_close();
  tape_file = std::fopen(path ? path : TAPE_DEFAULT_FILE, file_mode);
  if (!tape_file) {
    msg_report_error("the demo tape %s cannot be opened", path ? path : TAPE_DEFAULT_FILE);
    return -1;
  }
  return 0;
}

void tape_close() {
  if (tape_file) std::fclose(tape_file);
  tape_file = nullptr;
}

int tape_start_record(const char* path, int with_header) {
  if (tape_file) return -1;
  if (tape_open(path, "wb") != 0) return -1;
  extra_position = 0;
  draw_position = 0;
  mode = TAPE_RECORD;
  std::memset(&frame, 0, sizeof frame);
  tape_rng_state = 1;
  own_sync = true;
  if (with_header) {
    rng_seed(1);
    tape_header(cells.device_flags, nullptr);
    tape_player_pos();
    tape_flag();
    tape_player_vals(nullptr, nullptr, nullptr);
    tape_input_block();
    frame.sync = next_sync();
  }
  return 0;
}

int tape_start_replay(const char* path, int with_header) {
  tape_close();
  if (tape_open(path, "rb") != 0) {
    mode = TAPE_OFF;
    return -1;
  }
  mode = TAPE_REPLAY;
  draw_position = 0;
  extra_position = 0;
  std::memset(&frame, 0, sizeof frame);
  tape_rng_state = 1;
  own_sync = true;
  if (with_header) {
    tape_header(cells.device_flags, nullptr);
    tape_read_frame();
    if (mode == TAPE_REPLAY) {
      copy_input_block(false);
      tape_player_pos();
      tape_flag();
    }
  }
  return 0;
}

void tape_stop() {
  if (tape_file && mode == TAPE_RECORD) {
    frame.time_total = -1;
    write_frame_record();
  }
  tape_close();
  mode = TAPE_OFF;
  extra_position = 0;
}

void tape_header(int32_t* device_flags, int32_t* mouse_present) {
  if (!active()) return;
  uint8_t h[TAPE_HEADER_SIZE] = {};
  if (mode == TAPE_RECORD) {
    int32_t flags = device_flags ? *device_flags : 0;
    put32(h, kOwnSyncMark);
    put32(h + 9, mouse_present ? *mouse_present : (flags & 0x01) ? 1 : 0);
    put32(h + 13, flags);
    std::fwrite(h, 1, sizeof h, tape_file);
    return;
  }
  if (std::fread(h, 1, sizeof h, tape_file) != sizeof h) {
    tape_stop();
    return;
  }
  own_sync = get32(h) == kOwnSyncMark;
  if (mouse_present) *mouse_present = get32(h + 9);
  if (device_flags) *device_flags = get32(h + 13);
}

void tape_read_frame() {
  if (!active()) return;
  if (mode == TAPE_RECORD) {
    frame.sync = next_sync();
    return;
  }
  draw_position = 0;
  extra_position = 0;
  if (!read_frame_record()) {
    tape_stop();
    return;
  }
  // The frame of the end marker draws its number as the recording did; the
  // marker may repeat the last frame's sync value, so it is not compared.
  if (frame.time_total == -1) {
    tape_stop();
    next_sync();
    return;
  }
  if (next_sync() != frame.sync) msg_report_error("the replay no longer follows its demo tape");
}

void tape_write_frame() {
  if (!active() || mode != TAPE_RECORD) return;
  write_frame_record();
  draw_position = 0;
  extra_position = 0;
}

void tape_input_block() {
  if (!active()) return;
  if (mode == TAPE_RECORD) {
    copy_input_block(true);
    return;
  }
  // A key pressed by the player takes the game back from the tape.
  if (cells.any_key && *cells.any_key == 1) {
    tape_stop();
    return;
  }
  copy_input_block(false);
}

void tape_player_pos() {
  if (!active()) return;
  if (mode == TAPE_RECORD) {
    if (cells.mouse_dx) frame.mouse_dx = clamp16(*cells.mouse_dx);
    if (cells.mouse_dy) frame.mouse_dy = clamp16(*cells.mouse_dy);
    if (cells.clicks) frame.clicks = *cells.clicks;
    if (cells.buttons) frame.buttons = *cells.buttons;
    return;
  }
  if (cells.mouse_dx) *cells.mouse_dx = frame.mouse_dx;
  if (cells.mouse_dy) *cells.mouse_dy = frame.mouse_dy;
  if (cells.clicks) *cells.clicks = frame.clicks;
  if (cells.buttons) *cells.buttons = frame.buttons;
}

void tape_flag() {
  if (!active() || !cells.clicks) return;
  if (mode == TAPE_RECORD)
    frame.clicks = *cells.clicks;
  else
    *cells.clicks = frame.clicks;
}

void tape_player_vals(int32_t* a, int32_t* b, int32_t* c) {
  if (!active()) return;
  int32_t* v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (!v[i]) continue;
    if (mode == TAPE_RECORD)
      frame.vals[i] = *v[i];
    else
      *v[i] = frame.vals[i];
  }
}

void tape_extra_int(int32_t* value) {
  if (!active() || !value) return;
  if (mode == TAPE_RECORD) {
    // Values past the buffer are not kept; their replay reads 0.
    if (extra_position < TAPE_MAX_EXTRAS) extras[extra_position++] = *value;
    return;
  }
  *value = extra_position < frame.extra_count ? extras[extra_position++] : 0;
}

void tape_sync_time(int32_t limit_ms, int32_t* time_total) {
  if (!active() || !time_total) return;
  if (mode == TAPE_RECORD) {
    frame.time_total = *time_total;
    return;
  }
  int32_t recorded = frame.time_total;
  if (*time_total < recorded) {
    // Runs no faster than the recording; a damaged frame time cannot hold the
    // game beyond the clock limit.
    int32_t remaining = clock_elapsed();
    while ((int64_t{limit_ms} - remaining) * 1024 < recorded && remaining > 0) remaining = clock_elapsed();
  }
  *time_total = recorded;
}
