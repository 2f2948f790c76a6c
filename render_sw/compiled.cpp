// The compiler and replayer of compiled bitmaps.
#include "render_sw/compiled.h"

#include <cstring>
#include <vector>

#include "core/msg.h"
#include "core/platform/plat_video.h"
#include "script/base/records.h"

namespace {

// Columns are compiled in strips as wide as the largest store, four bytes.
constexpr int32_t kStrip = 4;

struct Emitter {
  uint8_t* out;
  void byte(uint8_t b) { *out++ = b; }
  void word32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Only n of 1, 2 or 4 gives a valid instruction: 3 would take the doubleword opcode with one
  // value byte missing, so emit_program splits such runs first.
  void store(int32_t d, const uint8_t* v, int n) {
    if (n == 1) {
      byte(0xC6), byte(0x87);
    } else if (n == 2) {
      byte(0x66), byte(0xC7), byte(0x87);
    } else {
      byte(0xC7), byte(0x87);
    }
    word32(static_cast<uint32_t>(d));
    for (int i = 0; i < n; ++i) byte(v[i]);
  }
};

// Writes the program for the padded column block; returns its length.
int32_t emit_program(int32_t width, int32_t height, const uint8_t* columns, int32_t stride, uint8_t* out) {
  // Goes strip by strip and, within a strip, from the top row down, turning each run of nonzero
  // pixels into stores. Zero pixels emit nothing, so what lies under them in the plane stays.
  Emitter e{out};
  int32_t strips = (width + kStrip - 1) / kStrip;
  for (int32_t s = 0; s < strips; ++s) {
    for (int32_t r = 0; r < height; ++r) {
      uint8_t v[kStrip];
      // The source columns run bottom-up: at height 10, screen row 0 reads texel 9 of each column.
      for (int32_t k = 0; k < kStrip; ++k)
        v[k] = columns[static_cast<size_t>(s * kStrip + k) * height + (height - 1 - r)];
      for (int32_t k = 0; k < kStrip;) {
        if (!v[k]) {
          ++k;
          continue;
        }
        // Pixels 5 0 7 7 give a byte store at offset 0 and a word store at offset 2.
        int32_t run = 1;
        while (k + run < kStrip && v[k + run]) ++run;
        int32_t d = r * stride + k;
        // No store is three bytes wide, and a doubleword would overwrite the transparent fourth
        // pixel, so a byte and a word are used.
        if (run == 3) {
          e.store(d, v + k, 1);
          e.store(d + 1, v + k + 1, 2);
        } else {
          e.store(d, v + k, run == 4 ? 4 : run);
        }
        k += run;
      }
    }
    // Displacements count from the strip's own left edge, so the base moves on after each strip,
    // the last one included.
    e.byte(0x83), e.byte(0xD7), e.byte(kStrip);
  }
  e.byte(0xC3);
  return static_cast<int32_t>(e.out - out);
}

// Compiles into a work area; the caller copies the exact bytes out.
bool compile_to(int32_t width, int32_t height, const uint8_t* pixels, int32_t stride, std::vector<uint8_t>* program) {
  // An empty picture may come without pixels; its program holds no stores.
  if (width < 0 || height < 0 || (width > 0 && height > 0 && !pixels)) return false;
  // The zeroed padding lets the last strip read whole columns: a width of 5 makes two strips that
  // read columns 0 to 7, of which 5 to 7 are transparent.
  int32_t padded = (width + 15) / 16 * 16;
  std::vector<uint8_t> columns(static_cast<size_t>(padded) * static_cast<size_t>(height), 0);
  if (!columns.empty() && width > 0) std::memcpy(columns.data(), pixels, static_cast<size_t>(width) * height);
  // The emitter doesn't check for room, so the buffer gets the upper bound first and is cut to the
  // real length afterwards.
  program->resize(static_cast<size_t>(img_compiled_bound(width, height)));
  int32_t n = emit_program(width, height, columns.data(), stride, program->data());
  program->resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

// For 5 x 2 pixels this is 8 + 2 * (2 * 16 + 3) + 1 = 79 bytes: header, two strips and the end
// byte.
int64_t img_compiled_bound(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return 0;
  int64_t strips = (int64_t{width} + kStrip - 1) / kStrip;
  // A strip row gives at most two stores: 7 + 9 bytes for a run of 3.
  return int64_t(sizeof(CompiledBitmap)) + strips * (int64_t{height} * 16 + 3) + 1;
}

int32_t img_compile_stride() {
  int32_t pitch = plat_plane_pitch();
  return pitch > 0 ? pitch : 320;
}

// Header and program share one mem_alloc block, so a single mem_free releases both.
CompiledBitmap* img_compile_bitmap_stride(int32_t width, int32_t height, const uint8_t* pixels, int32_t stride) {
  std::vector<uint8_t> program;
  if (!compile_to(width, height, pixels, stride, &program)) return nullptr;
  auto* p = static_cast<CompiledBitmap*>(mem_alloc(sizeof(CompiledBitmap) + program.size()));
  if (!p) return nullptr;
  p->stride = stride;
  p->size = static_cast<int32_t>(program.size());
  std::memcpy(img_program_bytes(p), program.data(), program.size());
  return p;
}

CompiledBitmap* img_compile_bitmap(int32_t width, int32_t height, const uint8_t* pixels) {
  return img_compile_bitmap_stride(width, height, pixels, img_compile_stride());
}

CompiledBitmap* img_compile_bitmap_into(int32_t width, int32_t height, const uint8_t* pixels, uint8_t** cursor,
                                        const uint8_t* end) {
  if (!cursor || !*cursor) return nullptr;
  std::vector<uint8_t> program;
  int32_t stride = img_compile_stride();
  if (!compile_to(width, height, pixels, stride, &program)) return nullptr;
  size_t need = sizeof(CompiledBitmap) + program.size();
  if (static_cast<size_t>(end - *cursor) < need) return nullptr;
  auto* p = reinterpret_cast<CompiledBitmap*>(*cursor);
  p->stride = stride;
  p->size = static_cast<int32_t>(program.size());
  std::memcpy(img_program_bytes(p), program.data(), program.size());
  *cursor += (need + alignof(CompiledBitmap) - 1) / alignof(CompiledBitmap) * alignof(CompiledBitmap);
  // Rounding up to the record's alignment can pass the end although the record itself fits, so the
  // cursor is held there.
  if (*cursor > end) *cursor = const_cast<uint8_t*>(end);
  return p;
}

// Interprets the bytes rather than executing them. Each case also checks that the whole
// instruction is left, so a truncated one ends the drawing.
void img_replay_program(uint8_t* base, const CompiledBitmap* program) {
  if (!base || !program) return;
  const uint8_t* pc = img_program_bytes(program);
  const uint8_t* stop = pc + program->size;
  auto d32 = [](const uint8_t* p) {
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
  };
  while (pc < stop) {
    if (pc[0] == 0xC6 && stop - pc >= 7 && pc[1] == 0x87) {
      base[d32(pc + 2)] = pc[6];
      pc += 7;
    } else if (pc[0] == 0x66 && stop - pc >= 9 && pc[1] == 0xC7 && pc[2] == 0x87) {
      std::memcpy(base + d32(pc + 3), pc + 7, 2);
      pc += 9;
    } else if (pc[0] == 0xC7 && stop - pc >= 10 && pc[1] == 0x87) {
      std::memcpy(base + d32(pc + 2), pc + 6, 4);
      pc += 10;
    } else if (pc[0] == 0x83 && stop - pc >= 3 && pc[1] == 0xD7) {
      base += static_cast<int8_t>(pc[2]);
      pc += 3;
    } else {
      return;  // C3, or a byte that is no instruction
    }
  }
}

void scr_draw_compiled_bitmap(int32_t x, int32_t y, const CompiledBitmap* program) {
  uint8_t* plane = plat_plane_pixels();
  if (!program || !plane) return;
  int32_t pitch = plat_plane_pitch();
  // With another pitch the displacements would hit the wrong rows, so nothing is drawn.
  if (program->stride != pitch) return;
  img_replay_program(plane + static_cast<ptrdiff_t>(y) * pitch + x, program);
}

// When recompiling isn't possible the old program is returned with its old stride, which
// scr_draw_compiled_bitmap then refuses to draw.
CompiledBitmap* img_ovly_program(OverlayImage* image) {
  if (!image) return nullptr;
  int32_t stride = img_compile_stride();
  if (image->image && image->image->stride == stride) return image->image;
  if (!image->pixels) return image->image;
  CompiledBitmap* fresh = img_compile_bitmap_stride(image->width, image->height, image->pixels, stride);
  if (!fresh) return image->image;
  // The old program is freed only once its replacement exists; pointers to it from earlier calls
  // are invalid from here on.
  mem_free(image->image);
  image->image = fresh;
  return fresh;
}
