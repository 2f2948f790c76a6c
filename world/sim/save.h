// Save games: full saves, info saves, their file names and the level-change
// snapshot of screen objects, views, textures and dataview rows.
//
// A save file is an 8-byte header (packed size and body size, big-endian) and
// an LZSS-packed body: a version word, for a full save the level's three names,
// the total size, for a full save the count and the mark of the predefined
// skills it was written with, the sections (each a size word, a word holding
// its own body offset, then the data) and the end mark. Every file is untrusted: its
// directory is walked and every section checked against the running game
// before anything in it changes; a refused load prints one console line,
// "Cannot load FILE: reason".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/types.h"

// 1 saved; -1 no buffer or the file not created; -2 the folder not made or the file not written.
int save_game_full(const char* name, Fixed number);
int save_game_info(const char* name, Fixed number);
// 2 another level was loaded, 3 the running level kept; -1 the file cannot be
// opened; -2 no such file, an empty file, an unknown version or another set
// of predefined skills; -3 the archive of the saved level cannot be opened;
// -4 a section offset does not match (or the body is damaged, or a section
// does not fit the running game); -6 a wrong end mark; -1 a saved skill,
// string or waiting action the game does not have; or a failed level load.
// Only a save of another level changes the game before a refusal: that level
// is loaded.
int save_load_full(const char* name, Fixed number);
// 2 loaded; -1, -2, -4, -6 as above.
int save_load_info(const char* name, Fixed number);

// ---- The save buffer ----

struct SaveBuffer {
  uint8_t* data;
  size_t size;
  size_t cursor;
  size_t limit;  // gets stop here (the end of the section being read)
  bool failed;   // a get went past the limit
};

// Frees any previous buffer and makes a zeroed one of size bytes current: 0, or -1.
int save_buf_alloc(size_t size);
void save_buf_free();
uint8_t* save_buf_cursor();
void save_buf_skip(size_t n);
size_t save_buf_tell();
uint8_t save_buf_get_byte();
void save_buf_put32(uint32_t value);
void save_buf_put_block(const void* data, size_t size);
uint32_t save_buf_get32();
// Copies size bytes out; false (and the buffer failed) when they are not there.
bool save_buf_get_block(void* out, size_t size);
// Bytes left before the limit.
size_t save_buf_left();
// The current buffer, or null.
SaveBuffer* save_buf_current();

// ---- Files ----

// Writes the current buffer's used bytes, packed, through a temporary file of
// this writer's own in the same folder that then replaces path: 1, -1 not
// created, -2 not written. Either failure prints "Cannot write FILE: reason";
// the temporary file is removed and the old save kept.
int save_write_file(const char* path);
// Reads the file into a new current buffer: its body size, 0 for an empty or
// damaged header or body, or -1 when the file cannot be opened.
int64_t save_read_file(const char* path);
int64_t save_file_size(std::FILE* file);

// The BMAP flag bit that FREEZE sets: such a bitmap's pixels go into saves.
constexpr uint8_t BMAP_MODIFIED = 0x01;

// The level-change snapshot: taken before the world is released, restored
// (and freed) after the new map and script are compiled. Restoring gives 0, or
// -1 for a null or mismatched snapshot.
SaveBuffer* save_snapshot_take();
int save_snapshot_restore(SaveBuffer* snapshot);
// Frees a snapshot that will not be restored; gives null.
SaveBuffer* save_snapshot_free(SaveBuffer* snapshot);
