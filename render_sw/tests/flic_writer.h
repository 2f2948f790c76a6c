// A small FLI/FLC writer for tests, benchmarks and fuzz seeds: a header, then
// frames made of chunks whose payloads the caller builds with ChunkBytes.
#pragma once
#include <cstdint>
#include <vector>

using FlicBytes = std::vector<uint8_t>;

struct ChunkBytes {
  FlicBytes bytes;
  ChunkBytes& u8(int v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  ChunkBytes& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  ChunkBytes& raw(const FlicBytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
};

inline void flic_put16(FlicBytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
inline void flic_put32(FlicBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct FlicWriter {
  FlicBytes file = FlicBytes(128, 0);
  FlicBytes frame;
  uint16_t frames = 0;

  // FLC: speed in ms; FLI (fli true): speed in 1/70 s.
  FlicWriter(bool fli, int width, int height, uint32_t speed) {
    flic_put16(file, 4, fli ? 0xAF11 : 0xAF12);
    flic_put16(file, 8, uint32_t(width));
    flic_put16(file, 10, uint32_t(height));
    flic_put32(file, 16, speed);
    if (!fli) flic_put32(file, 80, 128);
  }
  FlicWriter& chunk(int type, const ChunkBytes& payload) {
    size_t at = frame.size();
    frame.resize(at + 6);
    flic_put32(frame, at, uint32_t(6 + payload.bytes.size()));
    flic_put16(frame, at + 4, uint32_t(type));
    frame.insert(frame.end(), payload.bytes.begin(), payload.bytes.end());
    ++chunk_count;
    return *this;
  }
  FlicWriter& end_frame() {
    FlicBytes header(16, 0);
    flic_put32(header, 0, uint32_t(16 + frame.size()));
    flic_put16(header, 4, 0xF1FA);
    flic_put16(header, 6, chunk_count);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), frame.begin(), frame.end());
    frame.clear();
    chunk_count = 0;
    ++frames;
    return *this;
  }
  // The file with its size and frame count filled in.
  FlicBytes finish() {
    flic_put32(file, 0, uint32_t(file.size()));
    flic_put16(file, 6, frames);
    return file;
  }

 private:
  uint16_t chunk_count = 0;
};

// Chunk payloads of the simple kinds, from row-major pixels.
inline ChunkBytes flic_copy_chunk(const FlicBytes& pixels) { return ChunkBytes{}.raw(pixels); }

// Byte run rows: each row one literal run (width below 128).
inline ChunkBytes flic_byte_run_chunk(const FlicBytes& pixels, int width, int height) {
  ChunkBytes c;
  for (int y = 0; y < height; ++y) {
    c.u8(1).u8(-width);
    for (int x = 0; x < width; ++x) c.u8(pixels[size_t(y * width + x)]);
  }
  return c;
}
