// The game clock, the demo tape and the random generator: the small services
// that the deterministic simulation rests on.
#pragma once
#include <cstdint>

// ---- Random numbers --------------------------------------------------------
// The engine's only generator: x = x * 1103515245 + 12345 (mod 2^32), giving
// (x >> 16) & 0x7FFF. Reseeded with 1 by each start-up phase and by a replay.
void rng_seed(uint32_t seed);
int32_t rng_next();
// The drawing side's own generator, of the same kind: what a drawn frame
// draws (a panel picture's random cycle time) never moves the tick's numbers,
// so RANDOM and the tape read the same at any frame rate. Never reseeded.
int32_t rng_view_next();

// ---- Game clock (milliseconds) ----------------------------------------------
// Starts a countdown of the low 16 bits of ms; the duration is kept for clock_resume.
void clock_start(int32_t ms);
// Restarts the countdown of the last clock_start from now.
void clock_resume();
// Milliseconds left of the countdown (negative once it ran out); the time since
// the start or resume goes to *elapsed when it is given.
int32_t clock_elapsed(int32_t* elapsed = nullptr);
void clock_mark();
int32_t clock_since_mark();
// Test hook: the millisecond source (null restores the platform clock).
void clock_set_time_source(uint64_t (*now_ms)());

// ---- Demo tape ---------------------------------------------------------------
// The tape records every frame's input and frame time and plays it back, so
// that a recorded game runs again exactly. Default file "QSCTape.REC".
enum TapeMode { TAPE_OFF = 0, TAPE_RECORD = 1, TAPE_REPLAY = 255 };
// The tape of -R and -P, in the working folder.
constexpr const char* TAPE_DEFAULT_FILE = "QSCTape.REC";
int tape_mode();

constexpr int TAPE_HEADER_SIZE = 17;
constexpr int TAPE_FRAME_SIZE = 292;
constexpr int TAPE_MAX_DRAWS = 30;
constexpr int TAPE_MAX_EXTRAS = 19;  // the 20th slot holds the closing 0

// The input cells that the tape records from and replays into. The input
// module binds them once; a missing cell is neither recorded nor replaced.
struct TapeInputCells {
  uint8_t* held;      // 128 bytes by DOS scan code (frame side)
  uint8_t* pressed;   // 128 bytes (frame side)
  uint8_t* any_key;   // the any-key byte
  int32_t* mouse_dx;  // raw mouse motion of the frame
  int32_t* mouse_dy;
  uint8_t* clicks;    // bit 0 left, 1 right, 2 middle
  uint8_t* buttons;   // mouse buttons held, same bits
  int32_t* device_flags;  // the devices found (a tape's header)
};
void tape_bind_input(const TapeInputCells& cells);

// Opens the tape file (path null: "QSCTape.REC") with the stdio mode, closing
// an open one first; 0, or an error report and -1.
int tape_open(const char* path, const char* mode);
void tape_close();
// -1 when a tape is already open or the file cannot be made; else recording
// starts and the result is 0. With the header flag (the demo game command)
// the header is written at once; without it (option -R) the device query
// writes it when the world opens.
int tape_start_record(const char* path, int with_header);
// -1 when the file cannot be opened; else the replay starts and the result is
// 0. With the header flag the header and the first frame are read at once.
int tape_start_replay(const char* path, int with_header);
// Ends recording (writing the end marker) or replay.
void tape_stop();
// Writes (recording) or reads (replay) the header: the device flags (bit 0x01
// mouse, 0x02 joystick) and the mouse-present flag, which may be null.
void tape_header(int32_t* device_flags, int32_t* mouse_present = nullptr);
// Frame start: replay reads the next frame; recording draws the sync value.
// The sync values come from a generator of the tape's own, seeded with 1 when
// a tape starts, so a recorded game draws the numbers it draws unrecorded; a
// tape that says nothing of it in its header (one made before) drew them from
// the game's generator, and its replay does so too.
void tape_read_frame();
// Frame end: recording writes the frame.
void tape_write_frame();
// The input pass: records the key matrices and the any-key byte, or replaces
// them with the tape's (a live key press ends the replay instead).
void tape_input_block();
// The mouse reader: records or replaces mouse motion, click bits and buttons.
void tape_player_pos();
// Records or replaces the click bits alone.
void tape_flag();
// Records or replaces the three reserved values; in deterministic mode the
// frame keeps its elapsed tick units (plus 1) in the third.
void tape_player_vals(int32_t* a, int32_t* b, int32_t* c);
// Records the value, or replaces it with the next recorded one (0 past them).
void tape_extra_int(int32_t* value);
// Records the frame time (TIME_TOTAL, ms x 1024), or in replay waits until the
// frame has lasted the recorded time (at most the clock limit) and takes it.
void tape_sync_time(int32_t limit_ms, int32_t* time_total);
