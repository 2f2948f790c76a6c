// Shared between the platform layer's own sources; not for other modules.
#pragma once
#include <cstdint>

// One console line through SDL's logging: "dravo: " is put before it and a
// line feed after it.
void plat_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the 256-byte table from SDL scan code to DOS scan code.
void plat_fill_scan_table(uint8_t* table);
// The first SDL scan code of the key table with that DOS code, -1 when none.
int plat_first_scancode_of(int dos);
// Forgets the joystick as SDL quits.
void plat_joy_forget();

// The picture conversion's wide form (AVX-512 byte permutes), used where the
// processor has it: wanted 0 or 1 turns it off or on again, -1 only asks.
// Returns whether conversions now take it. Tests check both forms with it.
int plat_convert_wide(int wanted);

// A plane, its palette, and where its picture shows in a window of w x h
// pixels (rect as plat_letterbox_rect gives it).
struct PlatWindowPicture {
  const uint8_t* plane;
  int32_t plane_w, plane_h, pitch;
  const uint32_t* palette;
  int32_t w, h;
  int32_t rect[4];
};
// Every pixel of the window: the picture converted at rect, black bars
// around it, all black when the picture has no room.
void plat_convert_window(const PlatWindowPicture& picture, uint32_t* out, int out_pitch);
// Copies w x h bytes of a plane for another thread to read: the copy is
// stored past this thread's cache.
void plat_copy_plane(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int w, int h);
