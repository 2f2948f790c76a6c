// Placeholder: stands for save games until they are built; no save file exists.
#include "world/save.h"

#include <cstdio>

int save_game_full(const char*, Fixed) { return -1; }
int save_game_info(const char*, Fixed) { return -1; }
int save_load_full(const char*, Fixed) { return -2; }
int save_load_info(const char*, Fixed) { return -2; }
int save_make_path(const char* name, Fixed number, int for_writing, const char* extension, char* path,
                   size_t path_size) {
  if (!for_writing) return -2;
  std::snprintf(path, path_size, "%.5s%d.%s", name, number < 0 ? 0 : number >> 10 > 999 ? 999 : number >> 10, extension);
  return 0;
}

// Until save sections exist no snapshot is taken.
SaveBuffer* save_snapshot_take() { return nullptr; }
int save_snapshot_restore(SaveBuffer*) { return -1; }
SaveBuffer* save_snapshot_free(SaveBuffer*) { return nullptr; }
