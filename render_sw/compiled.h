// Compiled bitmaps: overlay pictures and font glyphs turned once into a byte
// program that lists only the stores of their opaque pixels, and the replayer
// that draws such a program into the 8-bit plane.
//
// Program bytes (little-endian numbers, "base" the picture's top-left pixel):
//   C6 87 d32 v8      byte store at base + d
//   66 C7 87 d32 v16  word store
//   C7 87 d32 v32     doubleword store
//   83 D7 n8          base += n (signed)
//   C3                end
#pragma once
#include <cstdint>

struct OverlayImage;

// A program and the row stride its displacements were compiled for; the bytes
// follow the record.
struct CompiledBitmap {
  int32_t stride;
  int32_t size;  // bytes of the program
};

inline const uint8_t* img_program_bytes(const CompiledBitmap* p) { return reinterpret_cast<const uint8_t*>(p + 1); }
inline uint8_t* img_program_bytes(CompiledBitmap* p) { return reinterpret_cast<uint8_t*>(p + 1); }

// The longest record (header and program) a picture of w x h can give.
int64_t img_compiled_bound(int32_t width, int32_t height);
// The row stride programs are compiled for now: the plane's pitch (320 without a plane).
int32_t img_compile_stride();

// A new program for a w x h picture of column-major pixels (columns bottom-up);
// null when memory runs out or the size is negative.
CompiledBitmap* img_compile_bitmap(int32_t width, int32_t height, const uint8_t* pixels);
// The same written at *cursor, which moves past it; null (cursor kept) when the
// record would pass end.
CompiledBitmap* img_compile_bitmap_into(int32_t width, int32_t height, const uint8_t* pixels, uint8_t** cursor,
                                        const uint8_t* end);
// With an explicit stride (the entry points above use img_compile_stride).
CompiledBitmap* img_compile_bitmap_stride(int32_t width, int32_t height, const uint8_t* pixels, int32_t stride);

// Draws the program at (x, y) of the plane. Nothing without a program or a
// plane, or when the program was compiled for another pitch. No clipping: the
// caller places the picture inside the plane.
void scr_draw_compiled_bitmap(int32_t x, int32_t y, const CompiledBitmap* program);
// The same into any row-major target of that pitch.
void img_replay_program(uint8_t* base, const CompiledBitmap* program);

// An OVLY's program for the plane's current pitch, recompiled from its kept
// pixels when the pitch changed since; null when it has none.
CompiledBitmap* img_ovly_program(OverlayImage* image);
