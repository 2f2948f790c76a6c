// Palettes: the base palette and its switches and fades, the 32 shade tables,
// the blend table and the timed palette animation.
#pragma once
#include <cstdint>

#include "core/types.h"

// Flags of a PALETTE's FLAGS statement.
constexpr int32_t PAL_HARD = 0x01;
constexpr int32_t PAL_BLUR = 0x02;
constexpr int32_t PAL_AUTORANGE = 0x04;

constexpr int PAL_MAX_RANGES = 24;

struct PaletteRange {
  uint8_t first;  // 2..254
  uint8_t count;  // at least 2, first + count at most 256
};

// One PALETTE object.
struct Palette {
  Palette* next;       // next of the world's palette list (newest first)
  int32_t number;      // 1 for the first, else the list head's number + 1
  const char* name;
  uint8_t rgb[768];    // red, green, blue per colour, 6-bit components
  int32_t range_count; // used entries of ranges
  Fixed sequence;      // CYCLE; 0 keeps the palette out of the animation
  PaletteRange ranges[PAL_MAX_RANGES];
  int32_t flags;       // PAL_HARD, PAL_BLUR, PAL_AUTORANGE
};

// The world's palette list (newest first); the palette definition adds to it
// and the world release frees it.
extern Palette* world_palettes;

extern Palette* pal_base;         // last selected with a factor of 1024 or more
extern Palette* pal_current;      // last selected or faded toward
extern int32_t pal_fade_factor;   // 1024 when no fade is in force
extern uint8_t* pal_shade_centre; // centre of the shade tables (null before the area exists)
extern uint8_t pal_blend_table[65536];  // [a * 256 + b]
extern Palette* pal_blend_palette;      // the palette the blend table was built for
extern int32_t pal_anim_delay;
extern int32_t pal_anim_time;
extern int32_t pal_anim_sequence;
// Intensity levels of the automap's wall and border lines (8 before any build).
extern int32_t automap_wall_levels;
extern int32_t automap_border_levels;

// Engine cells of the COLOR_WALLS and COLOR_BORDER skills; null (read as 0)
// until the predefined-skill table points them at the skills' values.
extern Fixed* pal_skill_color_walls;
extern Fixed* pal_skill_color_border;

// The shade area: 24576 zero-filled bytes, the centre at the start rounded down
// to 8192 plus 12288. The renderer's set-up allocates it once per level and its
// release frees it; 1 on success, 0 when out of memory (reported).
int pal_shade_area_alloc();
void pal_shade_area_free();
// Start and end (one past the last byte) of the shade area, null when none.
uint8_t* pal_shade_area_start();
uint8_t* pal_shade_area_end();

// The palette switch: factor 0..1023 fades from pal_base toward p; 1024 and
// more switch to p; 2048 and more rebuild the shade tables; 3072 and more also
// rebuild the blend table for a BLUR palette. Negative counts as 0.
void pal_select(Palette* p, int32_t factor);
// pal_select with 3072.
void pal_activate(Palette* p);
// Level start: activates the first palette and restarts the animation at
// sequence 1024. 1 done, 0 for no palette (the caller reports).
int pal_activate_first(Palette* first);
// 1 when the lighting tables shade: they come from the base palette, and a
// base palette without colour ranges leaves every surface unlit (a fade in
// progress does not change that).
int pal_base_has_ranges();
// Shows p's colours; nothing else changes.
void pal_apply(const Palette* p);
// Shows the mix of two palettes, (b * 1024 + (t - b) * factor) >> 10 per component.
void pal_fade(const Palette* from, const Palette* to, int32_t factor);

void pal_build_blend(Palette* p);
// The blend table for translucent textures: when none was ever built (the
// palettes have no BLUR), the base palette's is built now. 1 when a table
// exists afterwards.
int pal_ensure_blend();
void pal_build_shades_up(const Palette* p);
void pal_build_shades_down(const Palette* p);
void pal_build_shades_ranges(const Palette* p);
void pal_build_shades_toward(const Palette* p, int target, int lower);

// One step of the palette animation at most: when the time carried plus
// elapsed reaches delay, the palette with the next CYCLE number is shown.
void pal_anim_step(int32_t delay, int32_t elapsed);
// The animation while a level loads, driven by the game clock.
void pal_anim_tick();

// Forgets every pointer to palette records; the world release calls it
// before freeing the palettes, so that a new record at a freed one's address is
// never taken for the palette the tables were built for.
void pal_forget_palettes();

// Helpers of the PALETTE body. A range with first 2..254, count of at least 2,
// first + count at most 256, while fewer than 23 ranges exist: 1 added, 0 refused.
int pal_add_range(Palette* p, int32_t first, int32_t count);
// PALFILE: reads the image file (its pixels are freed at once) and takes its
// colour table: 1 taken, 0 when the file fails to load or has no colour table
// (the caller reports).
int pal_load_file(Palette* p, const char* file);
