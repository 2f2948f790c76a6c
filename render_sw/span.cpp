// Column and span drawers. Each column drawer is built for one pitch, so that
// the step between rows is a constant of its loop.
#include "render_sw/span.h"


#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render_sw/palette.h"
#include "render_sw/quotient.h"
#include "render_sw/sw.h"
#include "script/base/records.h"
#include "world/records/world.h"

const uint8_t* sw_shade_table = nullptr;
int32_t sw_light = 0;
int32_t sw_tex_mask = 0;
int32_t sw_col_mask = 1023;
uint32_t sw_flat_wrap = 0;
int32_t sw_flat_size = 0;
int32_t sw_span_u_step = 0, sw_span_v_step = 0;
int32_t sw_draw_col = 0, sw_draw_row = 0;
uint8_t* sw_draw_top = nullptr;

ColumnDrawerTable span_column_table = {};

namespace {

int dither_on = 1;

// The table a texel is shaded through: the light's table with its low byte
// replaced by the texel.
inline const uint8_t* aligned(const uint8_t* table) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(table) & ~uintptr_t{255});
}

enum class Col { ScreenDoor, ScreenDoorShaded, Transparent, TransparentShaded, Opaque, OpaqueShaded, Dithered, Blend, BlendShaded, Overlay };

template <int Pitch, Col Mode>
void column(int32_t count, int32_t step, const uint8_t* shade, int32_t position, const uint8_t* texels,
            uint8_t* bottom) {
  if (count <= 0 || !texels || !bottom) return;
  uint32_t mask = static_cast<uint32_t>(sw_tex_mask);
  uint32_t second = static_cast<uint32_t>(sw_col_mask) & 1023u;
  if (Mode == Col::ScreenDoor || Mode == Col::ScreenDoorShaded) second = 1023u;
  if (second < mask) mask = second;
  const uint8_t* table = aligned(shade);
  const uint8_t* other = table + 256;
  if (Mode == Col::Dithered && !((sw_draw_col ^ sw_draw_row) & 1)) {
    const uint8_t* t = table;
    table = other;
    other = t;
  }
  // The run stops at the top pixel.
  if (sw_draw_top) {
    if (bottom < sw_draw_top) return;
    int64_t room = (bottom - sw_draw_top) / Pitch + 1;
    if (room < count) count = static_cast<int32_t>(room);
  }
  const uint8_t* area_end = pal_shade_area_end();
  // Rounds of 4 pixels from the bottom, the first one shortened to count mod 4.
  int round_pos = (4 - (count & 3)) & 3;
  uint8_t* p = bottom;
  // The texel position wraps round like the 32-bit register it stands for.
  uint32_t at = static_cast<uint32_t>(position);
  for (int32_t i = 0; i < count; ++i, p -= Pitch, at += static_cast<uint32_t>(step), round_pos = (round_pos + 1) & 3) {
    uint8_t t = texels[(at >> 16) & mask];
    switch (Mode) {
      case Col::ScreenDoor:
        if (t && ((round_pos ^ sw_draw_col) & 1)) *p = t;
        break;
      case Col::ScreenDoorShaded:
        if (t && ((round_pos ^ sw_draw_col) & 1)) *p = table[t];
        break;
      case Col::Transparent:
        if (t) *p = t;
        break;
      case Col::TransparentShaded:
        if (t) *p = table[t];
        break;
      case Col::Opaque:
        *p = t;
        break;
      case Col::OpaqueShaded:
        *p = table[t];
        break;
      case Col::Dithered: {
        *p = table[t];
        const uint8_t* swap = table;
        table = other;
        other = swap;
        break;
      }
      case Col::Blend:
        if (t) *p = pal_blend_table[*p * 256 + t];
        break;
      case Col::BlendShaded:
        if (t) *p = pal_blend_table[*p * 256 + table[t]];
        break;
      case Col::Overlay:
        if (t && pal_shade_centre) {
          // Past the end of the shade area the old pixel stays.
          const uint8_t* q = pal_shade_centre + t * 256 + *p;
          if (q < area_end) *p = *q;
        }
        break;
    }
  }
}

// The lit chooser of the opaque slot under DITHER.
template <int Pitch>
void column_lit_chooser(int32_t count, int32_t step, const uint8_t* shade, int32_t position, const uint8_t* texels,
                        uint8_t* bottom) {
  if (sw_light & 0x200) column<Pitch, Col::Dithered>(count, step, shade, position, texels, bottom);
  else column<Pitch, Col::OpaqueShaded>(count, step, shade, position, texels, bottom);
}

template <int Pitch>
void fill_table(ColumnDrawerTable& t) {
  t.slot[SLOT_SCREEN_DOOR] = column<Pitch, Col::ScreenDoor>;
  t.slot[SLOT_SCREEN_DOOR_SHADED] = column<Pitch, Col::ScreenDoorShaded>;
  t.slot[SLOT_TRANSPARENT] = column<Pitch, Col::Transparent>;
  t.slot[SLOT_TRANSPARENT_SHADED] = column<Pitch, Col::TransparentShaded>;
  t.slot[SLOT_OPAQUE] = column<Pitch, Col::Opaque>;
  t.slot[SLOT_OPAQUE_SHADED] = dither_on ? column_lit_chooser<Pitch> : column<Pitch, Col::OpaqueShaded>;
  t.slot[SLOT_BLEND] = column<Pitch, Col::Blend>;
  t.slot[SLOT_BLEND_SHADED] = column<Pitch, Col::BlendShaded>;
  t.slot[SLOT_OVERLAY] = column<Pitch, Col::Overlay>;
}

enum class Flat { Plain, Shaded, Dithered, DitheredHalf, Overlay };

template <int Size, Flat Mode>
void flat(int32_t u0, int32_t v0, const uint8_t* shade, uint8_t* first, uint8_t* end, const uint8_t* texels) {
  if (!texels || !first || first >= end) return;
  const uint8_t* table = aligned(shade);
  const uint8_t* other = table + 256;
  if ((Mode == Flat::Dithered || Mode == Flat::DitheredHalf) && !((sw_draw_col ^ sw_draw_row) & 1)) {
    const uint8_t* t = table;
    table = other;
    other = t;
  }
  const uint32_t wrap = sw_flat_wrap;
  const uint8_t* area_end = pal_shade_area_end();
  // Texture positions wrap round like the 32-bit registers they stand for.
  uint32_t u = static_cast<uint32_t>(u0), v = static_cast<uint32_t>(v0);
  const uint32_t du = static_cast<uint32_t>(sw_span_u_step), dv = static_cast<uint32_t>(sw_span_v_step);
  int index_in_span = 0;
  if (Mode == Flat::Plain && !wrap) {
    for (uint8_t* p = first; p < end; ++p, u += du, v += dv)
      *p = texels[((v >> 16) % Size) * Size + ((u >> 16) % Size)];
    return;
  }
  if (Mode == Flat::Shaded && !wrap) {
    for (uint8_t* p = first; p < end; ++p, u += du, v += dv)
      *p = table[texels[((v >> 16) % Size) * Size + ((u >> 16) % Size)]];
    return;
  }
  for (uint8_t* p = first; p < end; ++p, u += du, v += dv, ++index_in_span) {
    uint32_t i = ((v >> 16) % Size) * Size + ((u >> 16) % Size);
    if (wrap && i >= wrap) i %= wrap;
    uint8_t t = texels[i];
    switch (Mode) {
      case Flat::Plain:
        *p = t;
        break;
      case Flat::Shaded:
        *p = table[t];
        break;
      case Flat::Dithered: {
        *p = table[t];
        const uint8_t* swap = table;
        table = other;
        other = swap;
        break;
      }
      case Flat::DitheredHalf:
        if (!(index_in_span & 1)) {
          *p = table[t];
          const uint8_t* swap = table;
          table = other;
          other = swap;
        }
        break;
      case Flat::Overlay:
        if (pal_shade_centre) {
          const uint8_t* q = pal_shade_centre + t * 256 + *p;
          if (q < area_end) *p = *q;
        }
        break;
    }
  }
}

// The lit drawer of every flat. Regions take their drawers when their textures
// are set, which may be before the level's DITHER is known (a region block
// above the statement, or the previous level's script), so the choice between
// dithered and shaded is made here, by the setting in force when drawing.
template <int Size>
void flat_lit_chooser(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end,
                      const uint8_t* texels) {
  if (!dither_on || !(sw_light & 0x200)) flat<Size, Flat::Shaded>(u, v, shade, first, end, texels);
  else if (sw_half_res) flat<Size, Flat::DitheredHalf>(u, v, shade, first, end, texels);
  else flat<Size, Flat::Dithered>(u, v, shade, first, end, texels);
}

template <int Size>
SpanDrawerPair flat_pair() {
  return {flat<Size, Flat::Plain>, flat_lit_chooser<Size>};
}

// A position along one side of a flat of `size` texels (16.16, 2^16 x size
// a turn), kept inside the turn as the exact sum of the start and its steps
// would be: the same texels as a power-of-two size's 32-bit register that
// wraps round, for any size.
struct TurnPosition {
  int64_t turn, at, step;
  TurnPosition(int64_t size, int32_t start, int32_t by) : turn(size << 16), at(wrapped(start)), step(wrapped(by)) {}
  int64_t wrapped(int64_t x) const {
    x %= turn;
    return x < 0 ? x + turn : x;
  }
  uint32_t texel() const { return static_cast<uint32_t>(at >> 16); }
  void advance() {
    at += step;
    at = at >= turn ? at - turn : at;
  }
};

// The drawer of every other size, told by sw_flat_size.
template <Flat Mode>
void flat_any(int32_t u0, int32_t v0, const uint8_t* shade, uint8_t* first, uint8_t* end, const uint8_t* texels) {
  const int32_t size = sw_flat_size;
  if (!texels || !first || first >= end || size <= 0) return;
  const uint8_t* table = aligned(shade);
  const uint8_t* other = table + 256;
  if ((Mode == Flat::Dithered || Mode == Flat::DitheredHalf) && !((sw_draw_col ^ sw_draw_row) & 1))
    std::swap(table, other);
  const uint32_t wrap = sw_flat_wrap;
  const uint32_t side = static_cast<uint32_t>(size);
  TurnPosition u(side, u0, sw_span_u_step), v(side, v0, sw_span_v_step);
  if (Mode == Flat::Plain && !wrap) {
    for (uint8_t* p = first; p < end; ++p, u.advance(), v.advance()) *p = texels[v.texel() * side + u.texel()];
    return;
  }
  if (Mode == Flat::Shaded && !wrap) {
    for (uint8_t* p = first; p < end; ++p, u.advance(), v.advance()) *p = table[texels[v.texel() * side + u.texel()]];
    return;
  }
  int index_in_span = 0;
  for (uint8_t* p = first; p < end; ++p, u.advance(), v.advance(), ++index_in_span) {
    uint32_t i = v.texel() * side + u.texel();
    if (wrap && i >= wrap) i %= wrap;
    uint8_t t = texels[i];
    switch (Mode) {
      case Flat::Plain:
        *p = t;
        break;
      case Flat::Shaded:
        *p = table[t];
        break;
      case Flat::Dithered:
        *p = table[t];
        std::swap(table, other);
        break;
      case Flat::DitheredHalf:
        if (!(index_in_span & 1)) {
          *p = table[t];
          std::swap(table, other);
        }
        break;
      case Flat::Overlay:
        break;
    }
  }
}

void flat_any_lit_chooser(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end,
                          const uint8_t* texels) {
  if (!dither_on || !(sw_light & 0x200)) flat_any<Flat::Shaded>(u, v, shade, first, end, texels);
  else if (sw_half_res) flat_any<Flat::DitheredHalf>(u, v, shade, first, end, texels);
  else flat_any<Flat::Dithered>(u, v, shade, first, end, texels);
}

}  // namespace

int span_select_column_table(int32_t pitch) {
  switch (pitch) {
    case 320:
      fill_table<320>(span_column_table);
      return 1;
    case 640:
      fill_table<640>(span_column_table);
      return 1;
    case 800:
      fill_table<800>(span_column_table);
      return 1;
    default:
      return 0;
  }
}

int span_ensure_column_table() {
  for (ColumnDrawer d : span_column_table.slot)
    if (!d) return span_select_column_table(sw_pitch);
  return 1;
}

void span_set_dither(int on) { dither_on = on ? 1 : 0; }

bool span_flat_size_fast(int32_t size) { return size > 0 && size <= 1024 && !(size & (size - 1)); }

SpanDrawerPair span_flat_select(int32_t size) {
  switch (size) {
    case 1:
      return flat_pair<1>();
    case 2:
      return flat_pair<2>();
    case 4:
      return flat_pair<4>();
    case 8:
      return flat_pair<8>();
    case 16:
      return flat_pair<16>();
    case 32:
      return flat_pair<32>();
    case 64:
      return flat_pair<64>();
    case 128:
      return flat_pair<128>();
    case 256:
      return flat_pair<256>();
    case 512:
      return flat_pair<512>();
    case 1024:
      return flat_pair<1024>();
    default:
      return size > 0 ? SpanDrawerPair{flat_any<Flat::Plain>, flat_any_lit_chooser}
                      : SpanDrawerPair{span_flat_none, span_flat_none};
  }
}

void span_flat_none(int32_t, int32_t, const uint8_t*, uint8_t*, uint8_t*, const uint8_t*) {}

void span_flat_overlay(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end,
                       const uint8_t* texels) {
  flat<256, Flat::Overlay>(u, v, shade, first, end, texels);
}

void span_flat_overlay_sized(int32_t u0, int32_t v0, uint8_t* first, uint8_t* end, const uint8_t* texels,
                             int32_t columns, int32_t rows) {
  auto power_of_two = [](int32_t n) { return n > 0 && (n & (n - 1)) == 0; };
  if (!texels || !first || first >= end || !pal_shade_centre || !power_of_two(columns) || !power_of_two(rows)) return;
  const uint8_t* area_end = pal_shade_area_end();
  const uint32_t column_mask = static_cast<uint32_t>(columns - 1), row_mask = static_cast<uint32_t>(rows - 1);
  uint32_t u = static_cast<uint32_t>(u0), v = static_cast<uint32_t>(v0);
  const uint32_t du = static_cast<uint32_t>(sw_span_u_step), dv = static_cast<uint32_t>(sw_span_v_step);
  for (uint8_t* p = first; p < end; ++p, u += du, v += dv) {
    uint8_t t = texels[((v >> 16) & column_mask) * static_cast<uint32_t>(rows) + ((u >> 16) & row_mask)];
    const uint8_t* q = pal_shade_centre + t * 256 + *p;
    if (q < area_end) *p = *q;
  }
}

void span_column_copy(int32_t count, int32_t start, const uint8_t* texels, uint8_t* bottom, int32_t pitch) {
  for (int32_t i = 0; i < count; ++i) bottom[-static_cast<ptrdiff_t>(i) * pitch] = texels[start + i];
}

void span_column_copy_x2(int32_t count, int32_t start, const uint8_t* texels, uint8_t* bottom, int32_t pitch) {
  for (int32_t i = 0; i < count; ++i) bottom[-static_cast<ptrdiff_t>(i) * pitch] = texels[2 * (start + i)];
}

void span_column_fill(int32_t count, int32_t pitch, uint8_t index, uint8_t* bottom) {
  for (int32_t i = 0; i < count; ++i) bottom[-static_cast<ptrdiff_t>(i) * pitch] = index;
}

void span_fill_range(uint8_t index, uint8_t* from, uint8_t* to) {
  if (from && to > from) std::memset(from, index, static_cast<size_t>(to - from));
}

namespace {

constexpr int32_t kDepthChunk = 256;

// The depths numer / (denom + i x denom_step) of a run's pixels, each
// truncated as the integer division gives it and kept at INT32_MAX at most
// (INT32_MAX too where the denominator is 0 or less). Where numer and every
// denominator are whole numbers a double holds (below 2^52), the whole part
// of their double quotient is the integers' (as sw_quotient has it), and two
// are taken at once; deeper than 2^31 and elsewhere the integers divide.
int64_t exact_depth(int64_t numer, int64_t denom) {
  return denom > 0 && numer >= 0 ? std::min<int64_t>(numer / denom, INT32_MAX) : INT32_MAX;
}

void run_depths(int64_t numer, int64_t denom, int64_t denom_step, int32_t count, int64_t* depth) {
  constexpr int64_t kWhole = int64_t{1} << 52;
  int64_t last = denom + (count - 1) * denom_step;
  int32_t i = 0;
  if (numer >= 0 && numer < kWhole && denom > 0 && denom < kWhole && last > 0 && last < kWhole) {
#if defined(__SSE2__)
    // Two pixels at a time; the denominators, whole numbers between the
    // first and the last, are summed exactly.
    const __m128d n = _mm_set1_pd(static_cast<double>(numer));
    const __m128d two_steps = _mm_set1_pd(2.0 * static_cast<double>(denom_step));
    const __m128d deepest = _mm_set1_pd(2147483000.0);
    __m128d d = _mm_set_pd(static_cast<double>(denom + denom_step), static_cast<double>(denom));
    for (; i + 2 <= count; i += 2, d = _mm_add_pd(d, two_steps)) {
      __m128d q = _mm_div_pd(n, d);
      __m128i whole = _mm_cvttpd_epi32(q);
      __m128d doubt = _mm_cmpnlt_pd(q, deepest);
      depth[i] = _mm_cvtsi128_si32(whole);
      depth[i + 1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
      if (_mm_movemask_pd(doubt)) {
        depth[i] = exact_depth(numer, denom + i * denom_step);
        depth[i + 1] = exact_depth(numer, denom + (i + 1) * denom_step);
      }
    }
#else
    for (; i < count; ++i) {
      int64_t d = denom + i * denom_step;
      int64_t q = sw_quotient(numer, d);
      depth[i] = q < INT32_MAX ? q : INT32_MAX;
    }
#endif
  }
  for (; i < count; ++i) depth[i] = exact_depth(numer, denom + i * denom_step);
}

// The loop for a side that is a power of two (Mask) or not, and for steps
// whose product with a depth fits 64 bits (Narrow) or not.
template <bool Mask, bool Narrow>
void perspective_loop(const PerspectiveRun& run, int32_t count) {
  const uint32_t mask = static_cast<uint32_t>(run.size) - 1;
  const int64_t turn = int64_t{run.size} << 16;
  auto texel_of = [&](auto at) {
    if (Mask) return (static_cast<uint32_t>(at) >> 16) & mask;
    int64_t x = static_cast<int64_t>(at) % turn;
    return static_cast<uint32_t>((x < 0 ? x + turn : x) >> 16);
  };
  auto along = [](int64_t start, int64_t step, int64_t depth) {
    if constexpr (Narrow) return start + ((step * depth) >> 10);
    else return start + ((static_cast<__int128>(step) * depth) >> 10);
  };
  // The run's values in locals: the pixels written could alias them.
  const int64_t numer = run.numer, denom_step = run.denom_step, light_step = run.light_step;
  const int64_t u0 = run.u0, du = run.du, v0 = run.v0, dv = run.dv, light_floor = run.light_floor;
  const uint32_t size = static_cast<uint32_t>(run.size), wrap = run.wrap;
  const ptrdiff_t pitch = run.pitch;
  const uint8_t* texels = run.texels;
  const uint8_t* shades = pal_shade_centre;
  uint8_t* p = run.bottom;
  int64_t denom = run.denom;
  int64_t light = run.light0;
  // A ray that never meets the surface (at or beyond its horizon) shows its
  // farthest texel row: depth is kept finite and positive. A chunk of pixels
  // at a time: their depths, their texels, then their light.
  int64_t depths[kDepthChunk];
  uint8_t texel[kDepthChunk];
  for (int32_t first = 0; first < count; first += kDepthChunk) {
    int32_t n = std::min(count - first, kDepthChunk);
    run_depths(numer, denom, denom_step, n, depths);
    denom += n * denom_step;
    for (int32_t k = 0; k < n; ++k) {
      uint32_t index = texel_of(along(v0, dv, depths[k])) * size + texel_of(along(u0, du, depths[k]));
      if (wrap && index >= wrap) index %= wrap;
      texel[k] = texels[index];
    }
    if (!shades) {
      for (int32_t k = 0; k < n; ++k, p -= pitch) *p = texel[k];
      continue;
    }
    for (int32_t k = 0; k < n; ++k, p -= pitch, light += light_step) {
      int64_t l = std::max(light >> 10, light_floor);
      int64_t level = l >> 10;
      uint8_t t = texel[k];
      *p = l == 0 ? t : level >= 16 ? 1 : shades[level * 256 + t];
    }
  }
}

}  // namespace

void span_loop(const PerspectiveRun& run) {
  if (run.count <= 0 || !run.texels || !run.bottom) return;
  if (run.size <= 0) return;
  int32_t count = run.count;
  if (sw_draw_top) {
    if (run.bottom < sw_draw_top) return;
    int64_t room = (run.bottom - sw_draw_top) / run.pitch + 1;
    if (room < count) count = static_cast<int32_t>(room);
  }
  // A power-of-two side wraps the 32-bit coordinates by a mask; any other
  // side takes them whole, wrapped round at a turn of the side. Depths reach
  // INT32_MAX at most.
  bool mask = !(run.size & (run.size - 1));
  constexpr int64_t kNarrow = int64_t{1} << 31;
  bool narrow = run.du > -kNarrow && run.du < kNarrow && run.dv > -kNarrow && run.dv < kNarrow &&
                run.u0 > -kNarrow * kNarrow && run.u0 < kNarrow * kNarrow && run.v0 > -kNarrow * kNarrow &&
                run.v0 < kNarrow * kNarrow;
  if (mask && narrow) perspective_loop<true, true>(run, count);
  else if (mask) perspective_loop<true, false>(run, count);
  else if (narrow) perspective_loop<false, true>(run, count);
  else perspective_loop<false, false>(run, count);
}

uint32_t sw_flat_wrap_size(const Texture* texture, const uint8_t* pixels) {
  if (!texture || !texture->frames || !pixels) return 0;
  int64_t count = int64_t{texture->sides > 0 ? texture->sides : 1} * (texture->cycles > 0 ? texture->cycles : 1);
  const Bitmap* first = texture->frames[0].bitmap;
  if (!first) return 0;
  for (int64_t i = 0; i < count; ++i) {
    const Bitmap* b = texture->frames[i].bitmap;
    if (!b || b->pixels != pixels) continue;
    int64_t size = int64_t{b->width > 0 ? b->width : 1} * (b->height > 0 ? b->height : 1);
    int64_t square = int64_t{first->width} * first->width;
    return size < square ? static_cast<uint32_t>(size) : 0;
  }
  return 0;
}

int32_t sw_flat_side(const Texture* texture) {
  const Bitmap* first = texture && texture->frames ? texture->frames[0].bitmap : nullptr;
  return first && first->width > 0 ? first->width : 0;
}
