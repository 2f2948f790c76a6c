// The sections of save games and of the level-change snapshot: each has a
// size pass, a writer into the save buffer and a reader back into the
// running world (which finds its records by number, index or name).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct SaveSection {
  const char* name;  // for the console line of a refused load
  int32_t (*size)();
  void (*write)();
  // The section's saved size in bytes. A reader runs twice over the same
  // bytes: first with apply false, when it checks everything it would apply
  // and changes nothing, then, once every section passed, with apply true.
  // 0, or the load's failure result.
  int (*read)(size_t saved_size, bool apply);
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

// Prints the one console line of a refused load, "Cannot load FILE: reason",
// for the first refusal of the load under way; later ones are not printed.
void save_refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
