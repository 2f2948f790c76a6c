// The sections of save games and of the level-change snapshot: each has a
// size pass, a writer into the save buffer and a reader back into the
// running world (which finds its records by number, index or name).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct SaveSection {
  int32_t (*size)();
  void (*write)();
  // The section's saved size in bytes; 0, or the load's failure result.
  int (*read)(size_t saved_size);
  int32_t cached;  // the size of the last size pass
};

// Full save: globals, textures, regions, objects, display elements, views,
// action bindings, synonyms, skills, running actions, bitmaps, strings,
// dataview rows. Info save: info skills, bitmaps, strings. Snapshot: display
// elements, views, textures, dataview rows.
std::span<SaveSection> save_full_table();
std::span<SaveSection> save_info_table();
std::span<SaveSection> save_snapshot_table();

// Forgets what the pointer touches and hit, before a full save is read.
void save_reset_touch_state();
