// The sections of save games and of the level-change snapshot. Each section
// is described once, field by field in file order, and that one description
// is run in every mode: it measures the section, writes it into the save
// buffer, checks saved data against the running world, and applies it (the
// reader finds the world's records by number, index or name).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

enum class SaveMode {
  Size,   // counts the bytes the section takes
  Write,  // puts them at the buffer's cursor
  Check,  // reads them and checks everything it would apply, changing nothing
  Apply,  // reads them into the running world
};

// One run of a section's description (private to the sections).
struct SavePass;

struct SaveSection {
  const char* name;  // for the console line of a refused load
  void (*describe)(SavePass& pass);
  int32_t cached;  // the size of the last size pass
};

// Full save: globals, textures, regions, objects, display elements, views,
// action bindings, synonyms, skills, running actions, bitmaps, strings,
// dataview rows, database pieces, arrivals. Info save: info skills, bitmaps,
// strings. Snapshot: display elements, views, textures, dataview rows.
std::span<SaveSection> save_full_table();
// The full save as earlier builds wrote it: without the arrivals, and before
// that without the database pieces too.
std::span<SaveSection> save_full_table_before_arrivals();
std::span<SaveSection> save_full_table_before_pieces();
// After a full load of a save without the arrivals: an actor that ended its
// last step within reach of its target is taken to have ended it within reach
// of the target it has now (TARGET_X, TARGET_Y, which the step keeps).
void save_arrivals_from_targets();
std::span<SaveSection> save_info_table();
std::span<SaveSection> save_snapshot_table();

// The bytes the section takes in the running game.
int64_t save_section_size(const SaveSection& section);
// Puts the section's data at the buffer's cursor.
void save_section_write(const SaveSection& section);
// Reads the section's saved_size bytes at the cursor, checking them or
// applying them: 0, or the load's failure result (-4 a section that does not
// fit, -1 one that names what the game does not have). A reader leaves the
// cursor where its data end.
int save_section_read(const SaveSection& section, SaveMode mode, size_t saved_size);

// The records that saved numbers name, found once for the reading of a save
// or snapshot (after the level it belongs to is loaded), and forgotten after.
void save_find_records();
void save_forget_records();

// Forgets what the pointer touches and hit, before a full save is read.
void save_reset_touch_state();

// Prints the one console line of a refused load, "Cannot load FILE: reason",
// for the first refusal of the load under way; later ones are not printed.
void save_refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
