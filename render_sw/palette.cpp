// Palettes, shade and blend tables, switching, fading and palette animation.
#include "render_sw/palette.h"

#include <cstring>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/fixcell.h"
#include "core/msg.h"
#include "core/platform/plat_video.h"
#include "render_sw/image.h"

Palette* world_palettes = nullptr;

// The palette in full effect: fades start from it, and a fade changes pal_current but leaves this
// alone.
Palette* pal_base = nullptr;
Palette* pal_current = nullptr;
int32_t pal_fade_factor = 1024;
uint8_t* pal_shade_centre = nullptr;
uint8_t pal_blend_table[65536];
// Which palette pal_blend_table was built from, compared by pointer; null means no table has been
// built.
Palette* pal_blend_palette = nullptr;
int32_t pal_anim_delay = 0;
int32_t pal_anim_time = 0;
int32_t pal_anim_sequence = 0;
int32_t automap_wall_levels = 8;
int32_t automap_border_levels = 8;

Fixed* pal_skill_color_walls = nullptr;
Fixed* pal_skill_color_border = nullptr;

namespace {

// Room for 16 tables of 256 bytes below the centre and at least 12288 bytes from it upward,
// wherever the block happens to start.
constexpr size_t kShadeAreaSize = 24576;
constexpr int kLevels = 16;
constexpr uint8_t kBelowTables = 48;

uint8_t* shade_area = nullptr;

// The first range of p that holds colour j, or null.
const PaletteRange* range_of(const Palette* p, int j) {
  const int count = p->range_count < PAL_MAX_RANGES ? p->range_count : PAL_MAX_RANGES;
  for (int r = 0; r < count; ++r) {
    const PaletteRange& range = p->ranges[r];
    if (j >= range.first && j < range.first + range.count) return &range;
  }
  return nullptr;
}

// At level 0 a colour that COLOR_WALLS or COLOR_BORDER names sets the automap's
// level count to the colours left in its range.
void note_automap_levels(int colour, int end) {
  // The cell is Fixed, so >> 10 gives the colour number. For colour 20 in a range of 16 colours
  // starting at 16, end is 32 and the level count becomes 12.
  if (colour == fix_cell(pal_skill_color_walls) >> 10) automap_wall_levels = end - colour;
  if (colour == fix_cell(pal_skill_color_border) >> 10) automap_border_levels = end - colour;
}

// On a tie the lowest index wins, because only a strictly smaller distance replaces the best.
int nearest_squared(const uint8_t* rgb, int r, int g, int b) {
  int best = 0;
  int best_distance = 0x7FFFFFFF;
  for (int k = 0; k < 256; ++k) {
    const int dr = rgb[k * 3] - r, dg = rgb[k * 3 + 1] - g, db = rgb[k * 3 + 2] - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = k;
      if (distance == 0) break;
    }
  }
  return best;
}

int abs_int(int v) { return v < 0 ? -v : v; }

int nearest_absolute(const uint8_t* rgb, int r, int g, int b) {
  int best = 0;
  int best_distance = 0x7FFFFFFF;
  for (int k = 0; k < 256; ++k) {
    const int distance = abs_int(rgb[k * 3] - r) + abs_int(rgb[k * 3 + 1] - g) + abs_int(rgb[k * 3 + 2] - b);
    if (distance < best_distance) {
      best_distance = distance;
      best = k;
      if (distance == 0) break;
    }
  }
  return best;
}

uint8_t* upper_table(int level) { return pal_shade_centre + 256 * level; }
// Lower tables run downward: level 0 starts 256 bytes below the centre, level 15 starts 4096
// below.
uint8_t* lower_table(int level) { return pal_shade_centre - 256 * (level + 1); }

}  // namespace

int pal_shade_area_alloc() {
  if (!shade_area) {
    shade_area = static_cast<uint8_t*>(mem_alloc(kShadeAreaSize));
    if (!shade_area) return 0;
  } else {
    // A repeated call keeps the block but wipes its tables, so they must be built again
    // afterwards.
    memset(shade_area, 0, kShadeAreaSize);
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(shade_area);
  // Rounds the start down to a multiple of 8192 and adds 12288, which leaves the centre 4097 to
  // 12288 bytes into the block and aligned to 4096. A start of 0x10010 gives a centre of 0x13000.
  pal_shade_centre = shade_area + ((start & ~uintptr_t{8191}) + 12288 - start);
  return 1;
}

void pal_shade_area_free() {
  shade_area = mem_free(shade_area);
  pal_shade_centre = nullptr;
}

uint8_t* pal_shade_area_start() { return shade_area; }
uint8_t* pal_shade_area_end() { return shade_area ? shade_area + kShadeAreaSize : nullptr; }

void pal_apply(const Palette* p) {
  if (p) plat_palette_apply(p->rgb);
}

void pal_fade(const Palette* from, const Palette* to, int32_t factor) {
  if (!from || !to) return;
  for (int i = 0; i < 768; ++i) {
    // Components are taken as 6-bit values. From 10 to 40 at factor 512 the result is (10240 +
    // 15360) >> 10 = 25.
    const int64_t b = from->rgb[i] & 63, t = to->rgb[i] & 63;
    // Arithmetic shift: rounds toward minus infinity for a fade past the target.
    img_palette[i] = static_cast<uint8_t>((b * 1024 + (t - b) * factor) >> 10);
  }
  plat_palette_apply(img_palette);
}

// Mixes each ranged colour with the target entry, i sixteenths at level i, and looks up the
// nearest palette entry. A component of 48 going to 0 is 36 at level 4; level 15 still keeps a
// sixteenth of the colour. Colours outside the ranges map to themselves at every level.
void pal_build_shades_toward(const Palette* p, int target, int lower) {
  automap_wall_levels = 1;
  automap_border_levels = 1;
  if (!p || !pal_shade_centre) return;
  const uint8_t* t = p->rgb + 3 * (target & 255);
  for (int i = 0; i < kLevels; ++i) {
    uint8_t* table = lower ? lower_table(i) : upper_table(i);
    for (int j = 0; j < 256; ++j) {
      const PaletteRange* range = range_of(p, j);
      if (!range) {
        table[j] = static_cast<uint8_t>(j);
        continue;
      }
      if (i == 0) note_automap_levels(j, range->first + range->count);
      const uint8_t* c = p->rgb + 3 * j;
      const int r = (c[0] * (16 - i) + t[0] * i) >> 4;
      const int g = (c[1] * (16 - i) + t[1] * i) >> 4;
      const int b = (c[2] * (16 - i) + t[2] * i) >> 4;
      table[j] = static_cast<uint8_t>(nearest_squared(p->rgb, r, g, b));
    }
  }
}

void pal_build_shades_up(const Palette* p) { pal_build_shades_toward(p, 1, 0); }
void pal_build_shades_down(const Palette* p) { pal_build_shades_toward(p, 2, 1); }

void pal_build_shades_ranges(const Palette* p) {
  automap_wall_levels = 1;
  automap_border_levels = 1;
  if (!p || !pal_shade_centre) return;
  for (int j = 0; j < kLevels; ++j) {
    uint8_t* table = upper_table(j);
    for (int i = 0; i < 256; ++i) {
      const PaletteRange* range = range_of(p, i);
      if (!range) {
        table[i] = static_cast<uint8_t>(i);
        continue;
      }
      const int end = range->first + range->count;
      if (j == 0) note_automap_levels(i, end);
      // Soft ranges spread the remaining colours over the levels; PAL_HARD moves every colour at
      // the same pace. With range 16 to 31 and colour 20, level 8 gives 20 + 104 / 16 = 26 when
      // soft and 28 when hard. A result past the range becomes entry 1.
      const int step = (p->flags & PAL_HARD) ? range->count : end - i + 1;
      const int g = i + (j * step) / 16;
      table[i] = static_cast<uint8_t>(g < end ? g : 1);
    }
  }
}

int pal_base_has_ranges() { return pal_base && pal_base->range_count > 0; }

int pal_ensure_blend() {
  if (!pal_blend_palette && pal_base) pal_build_blend(pal_base);
  return pal_blend_palette != nullptr;
}

void pal_build_blend(Palette* p) {
  // The search over all pairs is slow, so the palette already in the table is skipped.
  if (!p || p == pal_blend_palette) return;
  pal_blend_palette = p;
  for (int a = 0; a < 256; ++a) {
    pal_blend_table[a * 256 + a] = static_cast<uint8_t>(a);
    const uint8_t* ca = p->rgb + 3 * a;
    // Blending is symmetric, so each pair is searched once and stored both ways.
    for (int b = a + 1; b < 256; ++b) {
      const uint8_t* cb = p->rgb + 3 * b;
      const int entry = nearest_absolute(p->rgb, (ca[0] + cb[0]) >> 1, (ca[1] + cb[1]) >> 1, (ca[2] + cb[2]) >> 1);
      pal_blend_table[a * 256 + b] = static_cast<uint8_t>(entry);
      pal_blend_table[b * 256 + a] = static_cast<uint8_t>(entry);
    }
  }
}

// The factor selects how much is done: below 1024 only a fade from pal_base, from 1024 the full
// palette, from 2048 the shade tables too, and from 3072 also the blend table if the palette has
// PAL_BLUR. During a fade the shade and blend tables stay as they were.
void pal_select(Palette* p, int32_t factor) {
  if (!p) return;
  if (factor < 0) factor = 0;
  if (factor < 1024) {
    pal_fade(pal_base, p, factor);
    pal_current = p;
    pal_fade_factor = factor;
    return;
  }
  pal_current = pal_base = p;
  pal_fade_factor = 1024;
  pal_apply(p);
  if (factor < 2048) return;
  if (factor >= 3072 && (p->flags & PAL_BLUR)) pal_build_blend(p);
  if (p->flags & PAL_AUTORANGE)
    pal_build_shades_up(p);
  else
    pal_build_shades_ranges(p);
  // Must come before pal_build_shades_down, whose tables lie in the area filled here.
  if (shade_area) memset(shade_area, kBelowTables, static_cast<size_t>(pal_shade_centre - shade_area));
  pal_build_shades_down(p);
}

void pal_activate(Palette* p) { pal_select(p, 3072); }

int pal_activate_first(Palette* first) {
  if (!first) return 0;
  pal_activate(first);
  pal_anim_sequence = 1024;
  pal_anim_time = 0;
  return 1;
}

// Moves on by at most one palette per call and carries the surplus time: with delay 100, 90 stored
// and 30 elapsed, 20 remain. A delay below 1 is still stored, which stops pal_anim_tick.
void pal_anim_step(int32_t delay, int32_t elapsed) {
  pal_anim_delay = delay;
  if (delay < 1) return;
  if (int64_t{pal_anim_time} + elapsed < delay) {
    pal_anim_time += elapsed;
    return;
  }
  pal_anim_time = static_cast<int32_t>(int64_t{pal_anim_time} + elapsed - delay);
  Palette* next = nullptr;
  Palette* lowest = nullptr;
  for (Palette* p = world_palettes; p; p = p->next) {
    // Sequence 0 keeps a palette out of the animation. Among equal sequences the first in the list
    // is taken. With 1, 2 and 5, the step after 5 finds no higher one and wraps to 1.
    if (p->sequence == 0) continue;
    if (p->sequence > pal_anim_sequence && (!next || p->sequence < next->sequence)) next = p;
    if (!lowest || p->sequence < lowest->sequence) lowest = p;
  }
  Palette* chosen = next ? next : lowest;
  if (!chosen) return;
  // Only the displayed colours change; pal_base, pal_current and the tables stay.
  pal_apply(chosen);
  pal_anim_sequence = chosen->sequence;
}

void pal_anim_tick() {
  if (eng_stopped || pal_anim_delay < 1) return;
  const int64_t remaining = clock_elapsed(nullptr);
  // Equals (2000 - remaining) * 16, so 1900 left gives 1600. The clock must be read before it is
  // restarted below.
  const int64_t elapsed = (2048000 - remaining * 1024) >> 6;
  pal_anim_step(pal_anim_delay, static_cast<int32_t>(elapsed));
  clock_start(2000);
}

// Needed before palettes are freed: a new one at the same address would otherwise pass for the one
// already in the blend table.
void pal_forget_palettes() {
  pal_base = nullptr;
  pal_current = nullptr;
  pal_blend_palette = nullptr;
  pal_fade_factor = 1024;
}

int pal_add_range(Palette* p, int32_t first, int32_t count) {
  if (!p || p->range_count < 0 || p->range_count >= PAL_MAX_RANGES - 1) return 0;
  // Keeps entries 0 and 1 out of ranges and the end within 256: first 240 with count 16 is
  // accepted, with 17 refused.
  if (first < 2 || first > 254 || count < 2 || first + count > 256) return 0;
  p->ranges[p->range_count].first = static_cast<uint8_t>(first);
  p->ranges[p->range_count].count = static_cast<uint8_t>(count);
  ++p->range_count;
  return 1;
}

int pal_load_file(Palette* p, const char* file) {
  if (!p) return 0;
  ImageData* image = img_load_by_type(file);
  if (!image) return 0;
  // The picture itself is not needed; loading it is what fills img_palette. On failure p->rgb
  // keeps its old colours.
  mem_free(image);
  if (!img_palette_loaded) return 0;
  memcpy(p->rgb, img_palette, sizeof p->rgb);
  return 1;
}
