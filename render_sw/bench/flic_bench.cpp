// Decoding one 320 x 200 frame of each kind that changes pixels, into the
// row-major plane layout and the column-major bitmap layout.
#include <benchmark/benchmark.h>

#include "render_sw/flic.h"
#include "render_sw/tests/flic_writer.h"

namespace {

// Builds one-frame FLIC files in memory and times the decoding of their pixel chunk. Each maker
// turns the pattern from pixel() into the payload of one chunk type, and decode() wraps that
// payload in a file, checks the header and then decodes the same frame over and over. The
// benchmark argument picks the output layout.
constexpr int W = 320, H = 200;

uint8_t pixel(int x, int y) { return uint8_t((x / 3 + y * 7) & 255); }

// Every line changed: runs of 6 repeated then 6 copied pixels.
ChunkBytes line_delta() {
  ChunkBytes c;
  c.u16(0).u16(H);
  for (int y = 0; y < H; ++y) {
    c.u8(W / 12);
    for (int x = 0; x < W; x += 12) {
      // A negative count repeats the one byte after it, a positive count copies that many bytes.
      c.u8(0).u8(-6).u8(pixel(x, y)).u8(0).u8(6);
      for (int i = 6; i < 12; ++i) c.u8(pixel(x + i, y));
    }
  }
  return c;
}

ChunkBytes word_delta() {
  ChunkBytes c;
  c.u16(H);
  for (int y = 0; y < H; ++y) {
    c.u16(W / 12);
    for (int x = 0; x < W; x += 12) {
      // Counts are in pixel pairs here: -3 repeats one pair over six pixels, and 3 copies six
      // bytes.
      c.u8(0).u8(-3).u8(pixel(x, y)).u8(pixel(x + 1, y)).u8(0).u8(3);
      for (int i = 6; i < 12; ++i) c.u8(pixel(x + i, y));
    }
  }
  return c;
}

ChunkBytes byte_run() {
  ChunkBytes c;
  for (int y = 0; y < H; ++y) {
    c.u8(W / 10);
    for (int x = 0; x < W; x += 10) {
      // The signs are the reverse of line_delta's: 5 repeats and -5 copies. The 32 packets of 10
      // pixels fill the 320 exactly.
      c.u8(5).u8(pixel(x, y)).u8(-5);
      for (int i = 5; i < 10; ++i) c.u8(pixel(x + i, y));
    }
  }
  return c;
}

ChunkBytes copy() {
  FlicBytes p(size_t(W * H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p[size_t(y * W + x)] = pixel(x, y);
  return flic_copy_chunk(p);
}

void decode(benchmark::State& state, int type, ChunkBytes (*make)()) {
  // The file must outlive the loop, because flic.data points into it.
  FlicBytes file = FlicWriter(false, W, H, 10).chunk(type, make()).end_frame().finish();
  Flic flic{};
  flic.data = file.data();
  flic.size = int32_t(file.size());
  flic_check_header(&flic, file.data());
  FlicBytes out(size_t(W * H));
  FlicTarget target{out.data(), W, H, FlicLayout(state.range(0)), 0};
  const uint8_t* frame = flic_first_frame(&flic);
  for (auto _ : state) {
    // The chunks start after the 16-byte frame header.
    flic_decode_frame(&flic, frame, &target, frame + 16);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void BM_LineDelta(benchmark::State& s) { decode(s, 12, line_delta); }
void BM_WordDelta(benchmark::State& s) { decode(s, 7, word_delta); }
void BM_ByteRun(benchmark::State& s) { decode(s, 15, byte_run); }
void BM_Copy(benchmark::State& s) { decode(s, 16, copy); }

// Argument 0: row-major (the plane), 1: column-major (textures and skins).
BENCHMARK(BM_LineDelta)->Arg(0)->Arg(1);
BENCHMARK(BM_WordDelta)->Arg(0)->Arg(1);
BENCHMARK(BM_ByteRun)->Arg(0)->Arg(1);
BENCHMARK(BM_Copy)->Arg(0)->Arg(1);

}  // namespace
