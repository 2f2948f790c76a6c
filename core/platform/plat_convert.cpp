// The plane through the palette into 32-bit pixels, scaled by nearest pixel
// centres. This runs once a frame over every pixel of the window, so it has a
// wide form for processors with AVX-512 byte permutes: the palette is split
// into four 256-byte tables, one per colour byte, and 64 pixels are looked up
// at once from registers, which leaves the conversion bound by its stores.
// Elsewhere each pixel is looked up on its own.
#include <cstring>
#include <vector>

#include "core/platform/plat_internal.h"
#include "core/platform/plat_video.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLAT_WIDE_CONVERSION 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bars around the picture, as the renderer paints them black.
constexpr uint32_t kWindowBlack = 0xFF000000u;

// Plane column under the centre of each picture column, kept for the last
// size. Each thread that converts (the main one, the images' sender) has its own.
thread_local std::vector<int32_t> column_map;
thread_local int32_t column_map_plane_w = 0;
// Each column's source less the first source of its group of 64 (0-255).
thread_local std::vector<uint8_t> column_offsets;
// A scaled plane row, then that row converted: each plane row is converted
// once and copied to every picture row that shows it.
thread_local std::vector<uint8_t> scaled_row;
thread_local std::vector<uint32_t> row_buffer;

// n pixels of src through the palette into dst. Streamed stores bypass the
// cache: the picture is read next by the display server or the GPU driver,
// not by us.
template <bool Stream>
void convert_run(const uint8_t* src, uint32_t* dst, int n, const uint32_t* palette) {
  int x = 0;
#if defined(__SSE2__)
  if (Stream) {
    // Four pixels a store once the row is aligned.
    for (; x < n && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0; ++x) dst[x] = palette[src[x]];
    for (; x + 4 <= n; x += 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x),
                       _mm_setr_epi32(static_cast<int>(palette[src[x]]), static_cast<int>(palette[src[x + 1]]),
                                      static_cast<int>(palette[src[x + 2]]), static_cast<int>(palette[src[x + 3]])));
  }
#endif
  for (; x < n; ++x) dst[x] = palette[src[x]];
}

// Copies n converted pixels to a picture row.
void stream_row(uint32_t* dst, const uint32_t* src, int n) {
#if defined(__SSE2__)
  int x = 0;
  for (; x < n && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0; ++x) dst[x] = src[x];
  for (; x + 4 <= n; x += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
  for (; x < n; ++x) dst[x] = src[x];
#else
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
#endif
}

// n pixels of one value, streamed.
void fill_run(uint32_t* dst, int n, uint32_t value) {
  int x = 0;
#if defined(__SSE2__)
  for (; x < n && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0; ++x) dst[x] = value;
  const __m128i four = _mm_set1_epi32(static_cast<int>(value));
  for (; x + 4 <= n; x += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), four);
#endif
  for (; x < n; ++x) dst[x] = value;
}

// The streamed stores are ordered before any that follow (the picture is
// handed on next).
void stream_done() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

#if defined(PLAT_WIDE_CONVERSION)
#define PLAT_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The palette's blue, green, red and top bytes, each a table of 256.
struct ByteTables {
  alignas(64) uint8_t bytes[4][256];
};

bool wide_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return available;
}
bool wide_wanted = true;

void split_palette(const uint32_t* palette, ByteTables* tables) {
  for (int i = 0; i < 256; ++i)
    for (int b = 0; b < 4; ++b) tables->bytes[b][i] = static_cast<uint8_t>(palette[i] >> (8 * b));
}

// Position lane * 16 + quarter * 4 + k of a block's indices takes pixel
// quarter * 16 + lane * 4 + k.
struct BlockOrder {
  alignas(64) uint8_t bytes[64];
};
constexpr BlockOrder block_order() {
  BlockOrder order{};
  for (int lane = 0; lane < 4; ++lane)
    for (int quarter = 0; quarter < 4; ++quarter)
      for (int k = 0; k < 4; ++k)
        order.bytes[lane * 16 + quarter * 4 + k] = static_cast<uint8_t>(quarter * 16 + lane * 4 + k);
  return order;
}
constexpr BlockOrder kBlockOrder = block_order();

// 64 pixels from 64 indices. The byte interleave below works within each
// 128-bit lane, so the indices are first put in the order that makes the four
// results come out as pixels 0-15, 16-31, 32-47 and 48-63.
template <bool Stream>
PLAT_WIDE_TARGET void convert_block(const uint8_t* src, uint32_t* dst, const __m512i tables[4][4], __m512i order) {
  // (The zero-masking form with every lane kept: GCC 12's plain form warns
  // of its own undefined register.)
  const __m512i index = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, _mm512_loadu_si512(src));
  const __mmask64 upper_half = _mm512_movepi8_mask(index);
  __m512i byte[4];
  for (int b = 0; b < 4; ++b) {
    const __m512i low = _mm512_permutex2var_epi8(tables[b][0], index, tables[b][1]);
    const __m512i high = _mm512_permutex2var_epi8(tables[b][2], index, tables[b][3]);
    byte[b] = _mm512_mask_blend_epi8(upper_half, low, high);
  }
  const __m512i blue_green_low = _mm512_unpacklo_epi8(byte[0], byte[1]);
  const __m512i blue_green_high = _mm512_unpackhi_epi8(byte[0], byte[1]);
  const __m512i red_top_low = _mm512_unpacklo_epi8(byte[2], byte[3]);
  const __m512i red_top_high = _mm512_unpackhi_epi8(byte[2], byte[3]);
  const __m512i pixels[4] = {
      _mm512_unpacklo_epi16(blue_green_low, red_top_low), _mm512_unpackhi_epi16(blue_green_low, red_top_low),
      _mm512_unpacklo_epi16(blue_green_high, red_top_high), _mm512_unpackhi_epi16(blue_green_high, red_top_high)};
  for (int q = 0; q < 4; ++q) {
    if (Stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + 16 * q), pixels[q]);
    else _mm512_storeu_si512(dst + 16 * q, pixels[q]);
  }
}

// As convert_run; streamed blocks start where dst is 64-byte aligned.
template <bool Stream>
PLAT_WIDE_TARGET void convert_run_wide(const uint8_t* src, uint32_t* dst, int n, const uint32_t* palette,
                                       const ByteTables& split) {
  __m512i tables[4][4];
  for (int b = 0; b < 4; ++b)
    for (int q = 0; q < 4; ++q) tables[b][q] = _mm512_load_si512(split.bytes[b] + 64 * q);
  const __m512i order = _mm512_load_si512(kBlockOrder.bytes);
  int x = 0;
  if (Stream) {
    if ((reinterpret_cast<uintptr_t>(dst) & 3) != 0) return convert_run<Stream>(src, dst, n, palette);
    for (; x < n && (reinterpret_cast<uintptr_t>(dst + x) & 63) != 0; ++x) dst[x] = palette[src[x]];
  }
  for (; x + 64 <= n; x += 64) convert_block<Stream>(src + x, dst + x, tables, order);
  for (; x < n; ++x) dst[x] = palette[src[x]];
}

// The plane row's bytes under each picture column (bytes[x] = src[map[x]]),
// 64 columns at a time where they take their bytes from within 128 of the
// plane row: two loads and one permute. offsets holds map[x] less the first
// of its group; groups reaching wider are gathered one by one.
PLAT_WIDE_TARGET void gather_row_wide(const uint8_t* src, int plane_w, const int32_t* map, const uint8_t* offsets,
                                      uint8_t* bytes, int pic_w) {
  int x = 0;
  for (; x + 64 <= pic_w; x += 64) {
    const int32_t first = map[x];
    if (map[x + 63] - first >= 128) {
      for (int i = 0; i < 64; ++i) bytes[x + i] = src[map[x + i]];
      continue;
    }
    // Only bytes of the row are read: the loads are masked at its end.
    const int64_t left = plane_w - first;
    const __mmask64 low_mask = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __mmask64 high_mask = left >= 128 ? ~__mmask64{0} : left <= 64 ? 0 : (__mmask64{1} << (left - 64)) - 1;
    const __m512i low = _mm512_maskz_loadu_epi8(low_mask, src + first);
    const __m512i high = _mm512_maskz_loadu_epi8(high_mask, src + first + 64);
    const __m512i picked = _mm512_permutex2var_epi8(low, _mm512_loadu_si512(offsets + x), high);
    _mm512_storeu_si512(bytes + x, picked);
  }
  for (; x < pic_w; ++x) bytes[x] = src[map[x]];
}
#else
bool wide_available() { return false; }
bool wide_wanted = false;
struct ByteTables {};
void split_palette(const uint32_t*, ByteTables*) {}
template <bool Stream>
void convert_run_wide(const uint8_t* src, uint32_t* dst, int n, const uint32_t* palette, const ByteTables&) {
  convert_run<Stream>(src, dst, n, palette);
}
void gather_row_wide(const uint8_t* src, int, const int32_t* map, const uint8_t*, uint8_t* bytes, int pic_w) {
  for (int x = 0; x < pic_w; ++x) bytes[x] = src[map[x]];
}
#endif

}  // namespace

int plat_convert_wide(int wanted) {
  if (wanted >= 0) wide_wanted = wanted != 0;
  return wide_wanted && wide_available();
}

void plat_convert_picture(const uint8_t* plane, int plane_w, int plane_h, int pitch, const uint32_t* palette,
                          uint32_t* out, int out_pitch, int pic_w, int pic_h) {
  if (!plane || !out || plane_w < 1 || plane_h < 1 || pic_w < 1 || pic_h < 1) return;
  const bool wide = wide_wanted && wide_available();
  ByteTables split;
  if (wide) split_palette(palette, &split);
  auto row_out = [&](int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(y) * out_pitch);
  };
  // The picture is only written here, never read back: its rows are stored
  // past the cache.
  if (pic_w == plane_w && pic_h == plane_h) {
    for (int y = 0; y < pic_h; ++y) {
      const uint8_t* src = plane + static_cast<size_t>(y) * pitch;
      if (wide) convert_run_wide<true>(src, row_out(y), pic_w, palette, split);
      else convert_run<true>(src, row_out(y), pic_w, palette);
    }
    stream_done();
    return;
  }
  if (static_cast<int>(column_map.size()) != pic_w || column_map_plane_w != plane_w) {
    column_map.resize(static_cast<size_t>(pic_w));
    column_offsets.resize(static_cast<size_t>(pic_w));
    for (int x = 0; x < pic_w; ++x) {
      column_map[x] = static_cast<int32_t>((2 * int64_t{x} + 1) * plane_w / (2 * int64_t{pic_w}));
      column_offsets[x] = static_cast<uint8_t>(column_map[x] - column_map[x - x % 64]);
    }
    column_map_plane_w = plane_w;
  }
  const int32_t* map = column_map.data();
  if (scaled_row.size() < static_cast<size_t>(pic_w)) scaled_row.resize(static_cast<size_t>(pic_w));
  if (row_buffer.size() < static_cast<size_t>(pic_w)) row_buffer.resize(static_cast<size_t>(pic_w));
  uint8_t* bytes = scaled_row.data();
  uint32_t* row = row_buffer.data();
  int64_t last_source = -1;
  for (int y = 0; y < pic_h; ++y) {
    int64_t source = (2 * int64_t{y} + 1) * plane_h / (2 * int64_t{pic_h});
    if (source != last_source) {
      last_source = source;
      const uint8_t* src = plane + static_cast<size_t>(source) * pitch;
      if (wide) {
        gather_row_wide(src, plane_w, map, column_offsets.data(), bytes, pic_w);
        convert_run_wide<false>(bytes, row, pic_w, palette, split);
      } else {
        for (int x = 0; x < pic_w; ++x) row[x] = palette[src[map[x]]];
      }
    }
    stream_row(row_out(y), row, pic_w);
  }
  stream_done();
}

void plat_convert_window(const PlatWindowPicture& picture, uint32_t* out, int out_pitch) {
  if (!out || picture.w < 1 || picture.h < 1) return;
  auto row_out = [&](int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(y) * out_pitch);
  };
  const int32_t* r = picture.rect;
  const bool shown = r[2] >= 1 && r[3] >= 1 && r[0] >= 0 && r[1] >= 0 && r[0] + r[2] <= picture.w &&
                     r[1] + r[3] <= picture.h && picture.plane;
  for (int y = 0; y < picture.h; ++y) {
    uint32_t* row = row_out(y);
    if (!shown || y < r[1] || y >= r[1] + r[3]) {
      fill_run(row, picture.w, kWindowBlack);
    } else {
      fill_run(row, r[0], kWindowBlack);
      fill_run(row + r[0] + r[2], picture.w - r[0] - r[2], kWindowBlack);
    }
  }
  if (shown)
    plat_convert_picture(picture.plane, picture.plane_w, picture.plane_h, picture.pitch, picture.palette,
                         row_out(r[1]) + r[0], out_pitch, r[2], r[3]);
  stream_done();
}

void plat_copy_plane(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int w, int h) {
  if (!dst || !src || w < 1 || h < 1) return;
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst + static_cast<size_t>(y) * dst_pitch;
    const uint8_t* in = src + static_cast<size_t>(y) * src_pitch;
    int x = 0;
#if defined(__SSE2__)
    for (; x < w && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x) out[x] = in[x];
    for (; x + 16 <= w; x += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
#endif
    for (; x < w; ++x) out[x] = in[x];
  }
  stream_done();
}
