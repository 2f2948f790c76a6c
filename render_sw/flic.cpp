// FLIC animations: header check, frame decoder, pixel primitives and the
// full-screen player that the frame loop steps.
#include "render_sw/flic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "render_sw/palette.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

namespace {

// Put together byte by byte, low byte first, so the value does not depend on the host's byte order
// or on p being aligned.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// 256 colours of three bytes. It keeps its contents between chunks and frames, so a colour chunk
// that names only a few entries changes those and leaves the rest as earlier chunks set them.
uint8_t palette_buffer[768];

// ---- Pixel primitives ----------------------------------------------------------
// Each drops what lies outside the target; runs are cut at both edges.

struct Span {
  int32_t first;  // first column inside the target
  int32_t skip;   // source pixels (or pairs' pixels) dropped on the left
  int32_t count;  // pixels kept
};

// The part of the run [x, x + n) inside row y of the target; count 0 when none.
Span clip_run(const FlicTarget* t, int32_t x, int32_t y, int64_t n) {
  if (y < 0 || y >= t->height || n <= 0) return {0, 0, 0};
  // The end is summed in 64 bits so that a long run cannot overflow. With x = -3, n = 10 and a
  // width of 320, from is 0 and to is 7: first 0, skip 3, count 7.
  int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(int64_t(x) + n, t->width);
  if (from >= to) return {0, 0, 0};
  return {int32_t(from), int32_t(from - x), int32_t(to - from)};
}

uint8_t* row_major_at(const FlicTarget* t, int32_t x, int32_t y) {
  return t->pixels + size_t(y) * size_t(t->width) + size_t(x);
}
// Columns lie one after another, each stored from the bottom row up, so one pixel to the right is
// height bytes further on. At height 200, x = 2 and y = 0 give 400 + 199 = 599.
uint8_t* column_major_at(const FlicTarget* t, int32_t x, int32_t y) {
  return t->pixels + size_t(x) * size_t(t->height) + size_t(t->height - 1 - y);
}

void put_row(const FlicTarget* t, int32_t x, int32_t y, uint8_t c) {
  if (x >= 0 && x < t->width && y >= 0 && y < t->height) *row_major_at(t, x, y) = c;
}
void put_column(const FlicTarget* t, int32_t x, int32_t y, uint8_t c) {
  if (x >= 0 && x < t->width && y >= 0 && y < t->height) *column_major_at(t, x, y) = c;
}

void copy_row(const FlicTarget* t, int32_t x, int32_t y, const uint8_t* src, int32_t n) {
  Span s = clip_run(t, x, y, n);
  if (s.count) std::memcpy(row_major_at(t, s.first, y), src + s.skip, size_t(s.count));
}
void copy_column(const FlicTarget* t, int32_t x, int32_t y, const uint8_t* src, int32_t n) {
  Span s = clip_run(t, x, y, n);
  // The address is worked out only for a run that has pixels left, since y may lie outside the
  // target otherwise.
  uint8_t* p = s.count ? column_major_at(t, s.first, y) : nullptr;
  for (int32_t i = 0; i < s.count; ++i, p += t->height) *p = src[s.skip + i];
}

void fill_row(const FlicTarget* t, int32_t x, int32_t y, uint8_t c, int32_t n) {
  Span s = clip_run(t, x, y, n);
  if (s.count) std::memset(row_major_at(t, s.first, y), c, size_t(s.count));
}
void fill_column(const FlicTarget* t, int32_t x, int32_t y, uint8_t c, int32_t n) {
  Span s = clip_run(t, x, y, n);
  uint8_t* p = s.count ? column_major_at(t, s.first, y) : nullptr;
  for (int32_t i = 0; i < s.count; ++i, p += t->height) *p = c;
}

// pairs times the two bytes pair[0], pair[1].
void pairs_row(const FlicTarget* t, int32_t x, int32_t y, const uint8_t* pair, int32_t pairs) {
  Span s = clip_run(t, x, y, int64_t(pairs) * 2);
  uint8_t* p = s.count ? row_major_at(t, s.first, y) : nullptr;
  // The index counts from the unclipped start, so the pattern keeps its phase: a run cut by an odd
  // number of pixels on the left begins with pair[1].
  for (int32_t i = 0; i < s.count; ++i) p[i] = pair[(s.skip + i) & 1];
}
void pairs_column(const FlicTarget* t, int32_t x, int32_t y, const uint8_t* pair, int32_t pairs) {
  Span s = clip_run(t, x, y, int64_t(pairs) * 2);
  uint8_t* p = s.count ? column_major_at(t, s.first, y) : nullptr;
  for (int32_t i = 0; i < s.count; ++i, p += t->height) *p = pair[(s.skip + i) & 1];
}

// The four ways a decoder writes pixels. The decoders draw only through this table, so each serves
// both memory layouts, and clipping is left to the functions behind it.
struct PixelOps {
  void (*put)(const FlicTarget*, int32_t, int32_t, uint8_t);
  void (*copy)(const FlicTarget*, int32_t, int32_t, const uint8_t*, int32_t);
  void (*fill)(const FlicTarget*, int32_t, int32_t, uint8_t, int32_t);
  void (*pairs)(const FlicTarget*, int32_t, int32_t, const uint8_t*, int32_t);
};

// The order matters: flic_decode_frame takes entry 1 for a column-major target and entry 0 for any
// other layout.
constexpr PixelOps pixel_ops[2] = {
    {put_row, copy_row, fill_row, pairs_row},
    {put_column, copy_column, fill_column, pairs_column},
};

// ---- Chunk decoders ---------------------------------------------------------------
// A reader that never leaves its chunk: a read past the end fails and every
// later one too, which ends the chunk.

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  bool has(size_t n) {
    // p never passes end, so the difference is not negative and the cast to size_t is sound.
    if (ok && size_t(end - p) >= n) return true;
    ok = false;
    return false;
  }
  // A failed read gives 0, which is also a valid value, so callers that must tell the two apart
  // look at ok.
  int32_t u8() { return has(1) ? *p++ : 0; }
  int32_t s8() { return has(1) ? int8_t(*p++) : 0; }
  int32_t u16() {
    if (!has(2)) return 0;
    int32_t v = u16_at(p);
    p += 2;
    return v;
  }
  const uint8_t* take(size_t n) {
    if (!has(n)) return nullptr;
    const uint8_t* at = p;
    p += n;
    return at;
  }
};

// A colour chunk: 256-level components are shifted down to 64 levels. In both
// kinds a packet count of 0 stands for 256 colours, the form in which files
// store a whole palette.
void decode_colours(Reader r, bool shift) {
  int32_t packets = r.u16();
  int32_t colour = 0;
  for (int32_t k = 0; k < packets && r.ok; ++k) {
    // The skip counts from the end of the previous packet, not from colour 0: after a packet that
    // set 0 to 9, a skip of 5 goes on at 15.
    colour += r.u8();
    int32_t count = r.u8();
    if (count == 0) count = 256;
    const uint8_t* rgb = r.take(size_t(count) * 3);
    if (!rgb) return;
    for (int32_t i = 0; i < count; ++i, ++colour) {
      // Entries past the palette are dropped, but the loop still runs through the packet, whose
      // bytes have already been taken from the reader.
      if (colour > 255) continue;
      for (int c = 0; c < 3; ++c) palette_buffer[colour * 3 + c] = shift ? rgb[i * 3 + c] >> 2 : rgb[i * 3 + c];
    }
    plat_palette_apply(palette_buffer);
  }
}

void decode_line_delta(Reader r, const Flic* f, const FlicTarget* t, const PixelOps& ops) {
  int32_t first_line = r.u16(), lines = r.u16();
  for (int32_t line = 0; line < lines && r.ok; ++line) {
    int32_t row = f->y + first_line + line;
    // The column starts afresh on each line and then builds up over its packets, each skip
    // counting from the end of the last run.
    int32_t column = f->x;
    int32_t packets = r.u8();
    for (int32_t k = 0; k < packets && r.ok; ++k) {
      column += r.u8();
      // A positive count is followed by that many pixels to copy, a negative one by a single byte
      // to repeat. Zero draws nothing and takes no further byte, so the packet is only a skip.
      int32_t count = r.s8();
      if (count > 0) {
        const uint8_t* src = r.take(size_t(count));
        if (!src) return;
        ops.copy(t, column, row, src, count);
        column += count;
      } else if (count < 0) {
        const uint8_t* c = r.take(1);
        if (!c) return;
        ops.fill(t, column, row, *c, -count);
        // count is negative here, so subtracting it moves the column to the right.
        column -= count;
      }
    }
  }
}

void decode_word_delta(Reader r, const Flic* f, const FlicTarget* t, const PixelOps& ops) {
  int32_t lines = r.u16();
  // Kept in 64 bits because line skips add up without being checked against the height.
  int64_t row = f->y;
  // line advances only after a line with packets. Skips and last-pixel words leave it alone, and
  // the loop still ends because each of them uses up two bytes of the chunk.
  for (int32_t line = 0; line < lines && r.ok;) {
    int32_t word = int16_t(r.u16());
    if (!r.ok) return;
    if ((word & 0xC000) == 0xC000) {
      // The signed word lies between -16384 and -1: 0xFFFD is -3 and moves the row down by three.
      row -= word;  // a line skip: the word is the negated count
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      // The low byte is the last pixel of the row, which runs of two-byte units cannot reach when
      // the width is odd. The row stays, since its packet word is still to come.
      if (row < t->height) ops.put(t, f->x + f->width - 1, int32_t(row), uint8_t(word & 0xFF));
      continue;
    }
    int32_t column = f->x;
    for (int32_t k = 0; k < word && r.ok; ++k) {
      column += r.u8();
      int32_t count = r.s8();
      // Counts are in pairs of bytes. A count of 0 also takes two bytes from the reader, though
      // nothing is drawn with them.
      const uint8_t* src = r.take(count > 0 ? size_t(count) * 2 : 2);
      if (!src) return;
      // A row below the target is replaced by the height, which clip_run rejects. The packets must
      // still be read to find the next line, and the narrowing to 32 bits cannot wrap into a
      // visible row.
      int32_t y = row < t->height ? int32_t(row) : t->height;
      if (count > 0) {
        ops.copy(t, column, y, src, count * 2);
        column += count * 2;
      } else if (count < 0) {
        ops.pairs(t, column, y, src, -count);
        column -= count * 2;
      }
    }
    ++row;
    ++line;
  }
}

void decode_byte_run(Reader r, const Flic* f, const FlicTarget* t, const PixelOps& ops) {
  for (int32_t line = 0; line < f->height && r.ok; ++line) {
    int32_t row = f->y + line;
    r.u8();  // the row's packet count: the width decides
    for (int32_t column = 0; column < f->width && r.ok;) {
      // The sign means the reverse of decode_line_delta: here a positive count repeats one byte
      // and a negative one copies that many pixels.
      int32_t count = r.s8();
      if (count == 0) break;  // a zero count never covers the width: the row ends
      if (count > 0) {
        const uint8_t* c = r.take(1);
        if (!c) return;
        ops.fill(t, f->x + column, row, *c, count);
        column += count;
      } else {
        const uint8_t* src = r.take(size_t(-count));
        if (!src) return;
        ops.copy(t, f->x + column, row, src, -count);
        column -= count;
      }
    }
  }
}

void decode_copy(Reader r, const Flic* f, const FlicTarget* t, const PixelOps& ops) {
  for (int32_t line = 0; line < f->height; ++line) {
    // Rows are stored unpacked, one byte per pixel. The first row the chunk cannot fill ends the
    // decoding, and the rows before it stay drawn.
    const uint8_t* src = r.take(f->width);
    if (!src) return;
    ops.copy(t, f->x, f->y + line, src, f->width);
  }
}

void decode_black(const Flic* f, const FlicTarget* t, const PixelOps& ops) {
  static constexpr uint8_t black[2] = {0, 0};
  for (int32_t line = 0; line < f->height; ++line) {
    // Half the width, rounded down, in pairs covers the row but for the last pixel of an odd
    // width, which the next step sets. A width of 5 gives two pairs and one single pixel.
    ops.pairs(t, f->x, f->y + line, black, f->width / 2);
    if (f->width & 1) ops.put(t, f->x + f->width - 1, f->y + line, 0);
  }
}

}  // namespace

// Reads up to byte 83 of the header, so the caller must provide a whole one. The fields of f are
// written before the checks, so they are changed even when the result is false.
bool flic_check_header(Flic* f, const uint8_t* header) {
  uint16_t magic = u16_at(header + 4);
  f->frames = u16_at(header + 6);
  f->width = u16_at(header + 8);
  f->height = u16_at(header + 10);
  uint32_t speed = u32_at(header + 16);
  if (magic == FLIC_MAGIC_FLI) {
    if (f->width != 320 || (f->height != 200 && f->height != 400)) return false;
    // The speed of this kind is in 1/70 second and is turned into milliseconds: 5 gives 5000 / 70
    // = 71. The other kind is taken as milliseconds already.
    f->speed = int32_t(std::min<int64_t>(int64_t(speed) * 1000 / 70, INT32_MAX));
    f->first_frame = FLIC_HEADER_SIZE;
    return true;
  }
  if (magic == FLIC_MAGIC_FLC) {
    if (f->width == 0 || f->height == 0) return false;
    f->speed = int32_t(std::min<uint32_t>(speed, INT32_MAX));
    f->first_frame = int32_t(std::min<uint32_t>(u32_at(header + 80), INT32_MAX));
    return true;
  }
  return false;
}

namespace {

// ---- The full-screen player ---------------------------------------------------------

struct Player {
  Flic* flic;  // the animation being played, or null
  // A request to play. flic_play_tick clears it and calls begin_playback, so the video mode is not
  // touched before the next tick.
  bool start;
  Flic stream;  // the record of the streamed file
  uint8_t header[FLIC_HEADER_SIZE];
  // The player's own copy of the file name, which stream.name points to, so the caller's text need
  // not outlive flic_open.
  char name[FILE_NAME_BUFFER];
  uint8_t frame_header[FLIC_FRAME_HEADER_SIZE];
  const uint8_t* frame;  // the current frame of a file in memory
  int32_t saved_mode;    // 0: none saved
  int32_t frame_number;
  int32_t accumulator;   // milliseconds
  // When false while flic is still set, playback has ended and the next tick has yet to clean up.
  bool running;
  FlicTarget target;
};

Player player;
// Holds the chunks of a streamed frame; flic_open also uses it as scratch space for bytes it
// passes over.
uint8_t frame_buffer[FLIC_MAX_FRAME_BODY];

void set_flic_frame(int32_t value) {
  if (vm_skill_flic_frame) *vm_skill_flic_frame = value;
}

// Only ends the stepping. player.flic, an open stream and the saved video mode are kept, for the
// next flic_play_tick to release and restore.
void stop() {
  player.frame_number = 0;
  player.running = false;
  player.start = false;
  player.accumulator = 0;
}

bool plane_is_mode13() { return plat_plane_width() == 320 && plat_plane_height() == 200 && plat_plane_pixels(); }

// The DOS mode of the plane's size: the script's own when it fits.
int32_t display_mode() {
  if (plane_is_mode13()) return 13;
  int w = 0, h = 0;
  if (plat_video_mode_size(qsc_video_mode, &w, &h) && w == plat_plane_width() && h == plat_plane_height())
    return qsc_video_mode;
  for (int mode : {1, 5, 25, 259}) {
    if (plat_video_mode_size(mode, &w, &h) && w == plat_plane_width() && h == plat_plane_height()) return mode;
  }
  // No mode matched the plane's size. Mode 13 cannot be right, as the plane was just found not to
  // be of that kind, so 0 is returned and restore_display leaves the mode alone.
  return qsc_video_mode != 13 ? qsc_video_mode : 0;
}

void restore_display() {
  if (player.saved_mode) {
    plat_set_video_mode(player.saved_mode, 0);
    // Cleared so that a further call does not switch the mode again.
    player.saved_mode = 0;
  }
  // Puts the game's palette back after the colour chunks of the animation have replaced it.
  pal_apply(pal_base);
  set_flic_frame(0);
}

// Reads exactly n bytes of the stream; false on any shortfall.
bool stream_read(uint8_t* dest, int32_t n) {
  if (n == 0) return true;
  int32_t got = n;
  return file_load_or_stream("", &got, dest) && got == n;
}

bool begin_playback() {
  if (!plane_is_mode13()) {
    // Must come before the switch, because display_mode works from the size of the current plane.
    player.saved_mode = display_mode();
    plat_set_video_mode(13, 0);
  }
  Flic* f = player.flic;
  // The plane is checked again because the switch may not have taken effect. The animation may be
  // null too, when playback was requested without one; both cases undo the switch.
  if (!f || !plane_is_mode13()) {
    if (f == &player.stream) file_stream_close();
    stop();
    player.flic = nullptr;
    restore_display();
    return false;
  }
  player.target = {plat_plane_pixels(), 320, 200, FLIC_ROW_MAJOR, 1};
  // Smaller pictures are centred: a width of 160 starts at column 80. Larger ones start at 0 and
  // are cut at the right and bottom edges by clip_run.
  f->x = f->width <= 320 ? (320 - f->width) / 2 : 0;
  f->y = f->height <= 200 ? (200 - f->height) / 2 : 0;
  if (f != &player.stream) player.frame = flic_first_frame(f);
  player.frame_number = 0;
  player.accumulator = 0;
  player.running = true;
  // Starts the time that the first frame's wait is measured from.
  clock_mark();
  return true;
}

// The next frame's header and chunks; false when there is none to show.
bool next_frame(const uint8_t** header, const uint8_t** chunks) {
  Flic* f = player.flic;
  if (f == &player.stream) {
    if (!stream_read(player.frame_header, FLIC_FRAME_HEADER_SIZE)) return false;
    // The stored size includes the frame header, which has been read already.
    int64_t body = int64_t(u32_at(player.frame_header)) - FLIC_FRAME_HEADER_SIZE;
    // The body must fit frame_buffer, so a larger one ends playback instead of being read.
    if (body < 0 || body > FLIC_MAX_FRAME_BODY) return false;
    if (!stream_read(frame_buffer, int32_t(body))) return false;
    *header = player.frame_header;
    *chunks = frame_buffer;
    return true;
  }
  // The first call fetches the first frame again rather than stepping on from player.frame, which
  // begin_playback set to that same frame.
  player.frame = player.frame_number == 0 ? flic_first_frame(f) : flic_next_frame(f, player.frame);
  if (!player.frame) return false;
  *header = player.frame;
  *chunks = player.frame + FLIC_FRAME_HEADER_SIZE;
  return true;
}

// Decodes a frame into the plane and counts it in FLIC_FRAME.
void show_frame(const uint8_t* header, const uint8_t* chunks) {
  flic_decode_frame(player.flic, header, &player.target, chunks);
  ++player.frame_number;
  // The cell holds fixed-point numbers with 1024 to the unit, so the third frame shown gives 3072.
  set_flic_frame(player.frame_number * 1024);
}

}  // namespace

// ---- Records and frames -------------------------------------------------------------

Flic* flic_open(const char* file, Flic* flic) {
  if (!file || !file[0]) {
    msg_report_error("a FLIC file is named by an empty text");
    return nullptr;
  }
  // With a record the whole file is loaded and the record owns the data until flic_free_data.
  // Without one the file is opened as a stream into the player's single record, which the next
  // such call overwrites.
  if (flic) {
    uint8_t* data = file_load_named(file);
    if (!data || file_last_size < FLIC_HEADER_SIZE || !flic_check_header(flic, data)) {
      // Noted before the data is freed, as it decides which message is reported.
      bool loaded = data != nullptr;
      mem_free(data);
      flic->data = nullptr;
      flic->size = 0;
      if (!loaded)
        file_report_unloadable(file);
      else
        msg_report_error("%s is no FLIC animation that can be played", file);
      return nullptr;
    }
    flic->data = data;
    flic->size = file_last_size;
    flic->x = flic->y = 0;
    return flic;
  }
  Flic* f = &player.stream;
  *f = Flic{};
  std::snprintf(player.name, sizeof player.name, "%s", file);
  f->name = player.name;
  // Only the header is in memory for a stream; its frames come in order through stream_read.
  f->data = player.header;
  f->size = FLIC_HEADER_SIZE;
  int32_t got = FLIC_HEADER_SIZE;
  bool ok = file_load_or_stream(player.name, &got, player.header) && got == FLIC_HEADER_SIZE &&
            flic_check_header(f, player.header);
  // Whatever lies between the header and the first frame is passed over.
  for (int64_t gap = int64_t(f->first_frame) - FLIC_HEADER_SIZE; ok && gap > 0;) {
    // Read in pieces no larger than the scratch buffer, as the gap comes from the file and may be
    // of any length.
    int32_t n = int32_t(std::min<int64_t>(gap, FLIC_MAX_FRAME_BODY));
    ok = stream_read(frame_buffer, n);
    gap -= n;
  }
  if (!ok) {
    file_stream_close();
    msg_report_error("%s is no FLIC animation that can be played, or it cannot be read", file);
    return nullptr;
  }
  return f;
}

void flic_free_data(Flic* flic) {
  if (!flic) return;
  // Shared data belongs to someone else, so only the pointer is dropped.
  if (!flic->shared) mem_free(flic->data);
  flic->data = nullptr;
  flic->shared = 0;
  flic->size = 0;
  flic->frames = flic->width = flic->height = 0;
  flic->first_frame = flic->speed = flic->x = flic->y = 0;
  flic->file = mem_free(flic->file);
}

namespace {
// The frame at offset when a whole frame with the frame magic fits the data.
const uint8_t* frame_at(const Flic* f, int64_t offset) {
  if (!f || !f->data || offset < 0 || offset + FLIC_FRAME_HEADER_SIZE > f->size) return nullptr;
  const uint8_t* frame = f->data + offset;
  uint32_t size = u32_at(frame);
  // A size below the header's is refused, which also means that flic_next_frame always moves
  // forward and cannot return the same frame for ever.
  if (u16_at(frame + 4) != FLIC_FRAME_MAGIC || size < uint32_t(FLIC_FRAME_HEADER_SIZE) ||
      offset + int64_t(size) > f->size)
    return nullptr;
  return frame;
}
}  // namespace

const uint8_t* flic_first_frame(const Flic* flic) { return flic ? frame_at(flic, flic->first_frame) : nullptr; }

const uint8_t* flic_next_frame(const Flic* flic, const uint8_t* frame) {
  // The frame must point into this animation's own data, since its offset there is what the next
  // frame is found from.
  if (!flic || !frame || !flic->data || frame < flic->data || frame >= flic->data + flic->size) return nullptr;
  return frame_at(flic, (frame - flic->data) + int64_t(u32_at(frame)));
}

// The frame header and its chunks are passed separately because a stream keeps them in two
// buffers. chunks must hold the frame's size less the header. Delta chunks change only some
// pixels, so the target must still show the previous frame. The result is -1 for a missing
// argument and otherwise 0, even when a damaged chunk cuts the frame short.
int flic_decode_frame(const Flic* flic, const uint8_t* frame, const FlicTarget* target, const uint8_t* chunks) {
  if (!flic || !frame || !target || !target->pixels || !chunks) return -1;
  const PixelOps& ops = pixel_ops[target->layout == FLIC_COLUMN_MAJOR ? 1 : 0];
  uint32_t frame_size = u32_at(frame);
  if (frame_size < uint32_t(FLIC_FRAME_HEADER_SIZE)) return 0;
  const uint8_t* p = chunks;
  const uint8_t* end = chunks + (frame_size - FLIC_FRAME_HEADER_SIZE);
  int32_t count = u16_at(frame + 6);
  for (int32_t k = 0; k < count && end - p >= 6; ++k) {
    uint32_t size = u32_at(p);
    // A chunk that is empty or reaches past the frame ends the frame.
    if (size < 6 || size > uint32_t(end - p)) break;
    // The reader covers this chunk alone, without its 6-byte header, so a decoder that wants more
    // data fails instead of running into the next chunk.
    Reader r{p + 6, p + size};
    switch (u16_at(p + 4)) {
      case 4:
        // A target that does not ask for palette chunks gets the pixels only, and the display's
        // palette is left alone.
        if (target->palette_chunks) decode_colours(r, true);
        break;
      case 11:
        if (target->palette_chunks) decode_colours(r, false);
        break;
      case 12:
        decode_line_delta(r, flic, target, ops);
        break;
      case 7:
        decode_word_delta(r, flic, target, ops);
        break;
      case 13:
        decode_black(flic, target, ops);
        break;
      case 15:
        decode_byte_run(r, flic, target, ops);
        break;
      case 16:
        decode_copy(r, flic, target, ops);
        break;
      default:
        break;
    }
    // The step uses the stored size, not what the decoder read, so unknown, skipped or badly
    // packed chunks do not disturb those that follow.
    p += size;
  }
  return 0;
}

const uint8_t* flic_palette_buffer() { return palette_buffer; }

// ---- Full-screen playback -------------------------------------------------------------

void flic_play_start(const char* file) {
  player.flic = nullptr;
  // With a null file the start is still requested, but without an animation: the next tick's
  // begin_playback finds none, restores the display and ends.
  if (file) {
    player.flic = flic_open(file, nullptr);
    if (!player.flic) {
      clock_resume();
      return;
    }
  }
  player.start = true;
  set_flic_frame(1024);
  clock_resume();
}

int64_t vm_play_flic(int64_t flic, int64_t) {
  // The script passes the record's address as an integer. The record is not copied, so it must
  // stay alive while it plays.
  player.flic = reinterpret_cast<Flic*>(flic);
  player.start = true;
  set_flic_frame(1024);
  return 0;
}

int64_t vm_stop_flic(int64_t, int64_t) {
  stop();
  return 0;
}

void flic_play_reset() {
  // The stream is recognised by player.flic, so it has to be closed before that is cleared. The
  // saved mode is forgotten without being set again.
  if (player.flic == &player.stream) file_stream_close();
  player.flic = nullptr;
  player.saved_mode = 0;
  player.frame = nullptr;
  stop();
}

// Also true after stop() until a tick has cleaned up, so a caller that ticks while this holds lets
// the display be restored.
int flic_playing() { return player.start || player.flic ? 1 : 0; }

// Returns 1 when the tick was spent on an animation, including its end and the clean-up after it,
// and 0 when nothing plays or playback could not begin.
int flic_play_tick(int32_t tick_ms) {
  if (player.start) {
    player.start = false;
    if (!begin_playback()) return 0;
  }
  if (!player.flic) return 0;
  // Reached on the tick after stop(): the stream is closed and the display restored. With no mode
  // to go back to, the plane is blanked and presented so that the last frame does not stay.
  if (!player.running) {
    if (player.flic == &player.stream) file_stream_close();
    player.flic = nullptr;
    if (player.saved_mode) {
      plat_set_video_mode(player.saved_mode, 0);
      player.saved_mode = 0;
    } else if (uint8_t* plane = plat_plane_pixels()) {
      std::memset(plane, 0, size_t(plat_plane_pitch()) * size_t(plat_plane_height()));
      plat_present();
    }
    restore_display();
    return 1;
  }
  Flic* f = player.flic;
  // The last frame remains on the screen until the next tick cleans up.
  if (player.frame_number >= f->frames) {
    stop();
    return 1;
  }
  const uint8_t* header = nullptr;
  const uint8_t* chunks = nullptr;
  if (opt.deterministic) {
    // The tick's time shows as many frames as it holds, so that the
    // animation lasts the same ticks at every frame rate.
    player.accumulator = int32_t(std::min<int64_t>(int64_t(player.accumulator) + tick_ms, INT32_MAX));
    bool shown = false;
    // With a speed of 40 and a tick of 100 ms, two frames are decoded and 20 ms carried over. The
    // frame count also bounds the loop when the speed is 0, where the rest is shown in one tick.
    while (player.accumulator >= f->speed && player.frame_number < f->frames) {
      player.accumulator -= f->speed;
      if (!next_frame(&header, &chunks)) {
        stop();
        break;
      }
      show_frame(header, chunks);
      shown = true;
    }
    // Presented once however many frames were decoded, as only the last of them can be seen.
    if (shown) plat_present();
    return 1;
  }
  // The frame is read before the wait, so the time spent reading counts towards the frame's own
  // duration. This path shows one frame per tick and holds the tick up until it is due.
  if (!next_frame(&header, &chunks)) {
    stop();
    return 1;
  }
  while (int64_t(clock_since_mark()) + player.accumulator < f->speed) clock_busy_wait_ms(1);
  // Taken before clock_mark restarts the measurement. Time past the due moment shortens the next
  // wait: at a speed of 40, 55 ms gone leaves 15, and the next frame is due after 25.
  int64_t excess = int64_t(clock_since_mark()) + player.accumulator - f->speed;
  clock_mark();
  player.accumulator = int32_t(std::clamp<int64_t>(excess, 0, INT32_MAX));
  show_frame(header, chunks);
  plat_present();
  return 1;
}
