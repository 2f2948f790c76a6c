// The runtime's reader of the patch store: the folder velmorpatch/ beside the
// program, or else the one in the game folder (an index and one patch per
// original, checked by SHA-256), and loose replacement files in a velmorpatch
// folder of the game and search folders.
// Consulted first on every resource load unless the patches option is off.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common/patch_format.h"

constexpr int PATCH_INDEX_ROWS = PATCH_INDEX_ROWS_READ;
constexpr int PATCH_CACHE_ENTRIES = 64;
constexpr int PATCH_LOGGED_NAMES = 32;

struct PatchIndex {
  PatchIndexRow rows[PATCH_INDEX_ROWS];
  int32_t count;
  char folder[512];  // the store folder with its trailing separator, empty without an index
  int32_t loaded;
};

struct PatchCacheEntry {
  char name[64];
  char path[512];   // the patch file, empty for a negative result
  uint8_t* data;    // owned; null for a negative result
  int32_t length;
};

extern PatchIndex patch_index;

// Reads the index once per run; later calls do nothing. The store is the
// program folder's velmorpatch/ when it holds an index, else the current
// (game) folder's.
void patch_load_index();
// 1 with the path of what serves it when a patched or replaced version exists.
int patch_lookup(const char* name, char* path, size_t path_size);
// The patched or replaced resource in a new buffer (two zero bytes after it), or null.
uint8_t* patch_load(const char* name, int32_t* length);
// "velmorpatch: NAME -> PATH", once per name for the first 32 names.
void patch_log_use(const char* name, const char* path);
// 1 with the path of a loose replacement file for the resource.
int patch_find_override(const char* name, char* path, size_t path_size);
// Applies the index's patch for the resource: 1 with the patch path and the
// result (owned by the caller), else 0 after the console line that says why.
int patch_apply_for(const char* name, char* path, size_t path_size, uint8_t** data, int32_t* length);
// Keeps a result (data owned by the cache from here on; null for a negative one).
void patch_cache_store(const char* name, const char* path, uint8_t* data, int32_t length);
// Frees every cached result and forgets the logged names (the index stays).
void patch_cache_clear();

// Test hook: the store is looked for under this folder (with its trailing
// separator) instead of the program's folder, and the index is read again.
void patch_set_store_base(const char* folder);
