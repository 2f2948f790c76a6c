// FLIC animations (FLI and FLC files): the header check, the frame decoder with
// its clipping pixel primitives, and the full-screen player.
#pragma once
#include <cstdint>

constexpr uint16_t FLIC_MAGIC_FLI = 0xAF11;
constexpr uint16_t FLIC_MAGIC_FLC = 0xAF12;
constexpr uint16_t FLIC_FRAME_MAGIC = 0xF1FA;
constexpr int32_t FLIC_HEADER_SIZE = 128;
constexpr int32_t FLIC_FRAME_HEADER_SIZE = 16;
// The largest streamed frame the full-screen player reads (beyond its header).
constexpr int32_t FLIC_MAX_FRAME_BODY = 99999;

// One FLIC object (the script's FLIC statement), or the player's streamed file.
struct Flic {
  int32_t number;
  Flic* next;         // the world's FLIC list, newest first
  const char* name;
  uint8_t* data;      // the whole file; for the streamed file its 128-byte header
  int32_t size;       // bytes of data
  int32_t x, y;       // where the animation's top-left corner lands in the target
  int32_t first_frame;  // offset of the first frame from the file's start
  uint16_t frames;    // from the header
  uint16_t width, height;
  int32_t speed;      // milliseconds per frame
  uint8_t shared;     // data lent by another record of the same file: never freed here
  char* file;         // the file name (owned)
};

enum FlicLayout : int32_t {
  FLIC_ROW_MAJOR = 0,     // pixel (x, y) at y * width + x: the plane
  FLIC_COLUMN_MAJOR = 1,  // pixel (x, y) at x * height + (height - 1 - y): bitmaps
};

// What a frame is decoded into.
struct FlicTarget {
  uint8_t* pixels;
  int32_t width, height;
  FlicLayout layout;
  int32_t palette_chunks;  // 1: colour chunks reach the display palette; 0: skipped
};

// With a record: loads the whole file into its data and checks the header.
// Without: opens the file as a stream for the full-screen player (the static
// record). The record, or null after an error report.
Flic* flic_open(const char* file, Flic* flic);
// Reads the 128-byte header into the record's frames, width, height, speed
// (milliseconds) and first_frame; false for an unknown magic, an FLI not
// 320 x 200 or 320 x 400, or an FLC of width or height 0.
bool flic_check_header(Flic* flic, const uint8_t* header);
// Frees data unless it is shared; clears the header fields and the file name.
void flic_free_data(Flic* flic);
// The first frame inside the file's data, or null (no data, bad magic, a frame
// that does not fit the data).
const uint8_t* flic_first_frame(const Flic* flic);
// The frame after frame inside the same data, or null.
const uint8_t* flic_next_frame(const Flic* flic, const uint8_t* frame);
// Decodes every chunk of one frame: frame is its 16-byte header (whose size
// bounds the chunks), chunks the bytes after it. -1 when an argument is
// missing, else 0. Pixels outside the target are dropped.
int flic_decode_frame(const Flic* flic, const uint8_t* frame, const FlicTarget* target, const uint8_t* chunks);
// The 768-byte colour buffer the colour chunks fill (6-bit components).
const uint8_t* flic_palette_buffer();

// ---- The full-screen player ---------------------------------------------------
// PLAY_FLICFILE: streams the named file (a null name opens nothing).
void flic_play_start(const char* file);
// One step of the full-screen player, once per tick. In deterministic mode it
// shows as many frames as their time allows in the tick's simulated
// milliseconds; otherwise the next frame, once its time has come. 0 when no
// full-screen animation plays, 1 while one plays (the step that gives the
// display back included).
int flic_play_tick(int32_t tick_ms);
// 1 from PLAY_FLIC until the step that gives the display back, when FLIC_FRAME
// becomes 0: the one answer to whether a full-screen animation holds the game.
int flic_playing();
// The natives of PLAY_FLIC (a FLIC object) and STOP_FLIC.
int64_t vm_play_flic(int64_t flic, int64_t);
int64_t vm_stop_flic(int64_t, int64_t);
// Test hook: forgets the player's state (no animation, nothing saved).
void flic_play_reset();
