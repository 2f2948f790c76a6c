#include "core/patchstore.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/text.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/sys.h"

PatchIndex patch_index;

namespace {

PatchCacheEntry cache[PATCH_CACHE_ENTRIES];
int cache_count = 0;
PatchCacheEntry spare;
char logged[PATCH_LOGGED_NAMES][64];
int logged_count = 0;
bool base_overridden = false;
std::string base_override;

uint8_t* copy_of(const uint8_t* data, int32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(mem_alloc(size_t(length) + 2));
  if (copy && length > 0) std::memcpy(copy, data, size_t(length));
  return copy;
}

bool store_usable(const char* name) {
  return opt.patches && name && name[0] && !std::strpbrk(name, "/\\");
}

// The cached entry for a name (insertion order, then the spare when it holds data).
const PatchCacheEntry* cache_find(const char* name) {
  for (int i = 0; i < cache_count; ++i)
    if (text_equal_nocase(cache[i].name, name)) return &cache[i];
  if (spare.data && text_equal_nocase(spare.name, name)) return &spare;
  return nullptr;
}

// The cache holds the result of the store for a name (null when it does not
// serve it), computing it on the first lookup.
const PatchCacheEntry* resolve(const char* name) {
  if (const PatchCacheEntry* hit = cache_find(name)) return hit->data ? hit : nullptr;
  patch_load_index();
  char path[512];
  uint8_t* data = nullptr;
  int32_t length = 0;
  if (patch_apply_for(name, path, sizeof path, &data, &length)) {
    patch_cache_store(name, path, data, length);
  } else {
    patch_cache_store(name, "", nullptr, 0);
  }
  const PatchCacheEntry* hit = cache_find(name);
  return hit && hit->data ? hit : nullptr;
}

// Reads one line into line (at most size - 1 characters); a longer line is
// consumed whole and gives an empty text, so its tail is never taken for a row.
bool read_line(std::FILE* f, char* line, size_t size) {
  if (!std::fgets(line, int(size), f)) return false;
  size_t n = std::strlen(line);
  if (n == size - 1 && line[n - 1] != '\n') {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    if (c == '\n') line[0] = 0;
  }
  return true;
}

// Opens "<base>velmorpatch/index" and sets the store folder to that folder;
// null (and the folder emptied) when it has no index.
std::FILE* open_store(const char* base) {
  int n = std::snprintf(patch_index.folder, sizeof patch_index.folder, "%svelmorpatch/", base);
  std::FILE* f = nullptr;
  if (n > 0 && size_t(n) < sizeof patch_index.folder) {
    char index_path[sizeof patch_index.folder + 8];
    std::snprintf(index_path, sizeof index_path, "%sindex", patch_index.folder);
    f = file_open_nocase(index_path, nullptr, 0);
  }
  if (!f) patch_index.folder[0] = 0;
  return f;
}

}  // namespace

void patch_load_index() {
  if (patch_index.loaded) return;
  patch_index.loaded = 1;
  patch_index.count = 0;
  patch_index.folder[0] = 0;
  const char* base = base_overridden ? base_override.c_str() : plat_base_path();
  if (!base) return;
  // The store beside the program; where that holds no index (the program file
  // itself may be named velmorpatch there), the one in the game folder, where
  // the patch tool writes by default.
  std::FILE* f = open_store(base);
  char game_folder[sizeof patch_index.folder - 16];
  if (!f && getcwd(game_folder, sizeof game_folder)) {
    size_t n = std::strlen(game_folder);
    if (n == 0 || game_folder[n - 1] != '/') text_copy_cut(game_folder + n, sizeof game_folder - n, "/");
    f = open_store(game_folder);
  }
  if (!f) return;
  char line[256];
  PatchIndexLine row;
  int passed_over = 0;  // rows past those kept, counted only to be named
  while (read_line(f, line, sizeof line)) {
    size_t length = std::strlen(line);
    if (length && line[length - 1] == '\n') --length;
    if (!patch_parse_index_row(line, length, PATCH_ROW_SIZES_RUNTIME, &row)) continue;
    if (patch_index.count == PATCH_INDEX_ROWS) {
      ++passed_over;
      continue;
    }
    PatchIndexRow& kept = patch_index.rows[patch_index.count++];
    kept.digest = row.digest;
    kept.size = int32_t(row.size);
    std::memcpy(kept.name, row.name, sizeof kept.name);
  }
  std::fclose(f);
  if (patch_index.count > 0)
    msg_line("velmorpatch: %d shipped patch(es) from %s\n", int(patch_index.count), patch_index.folder);
  if (passed_over > 0)
    msg_line("velmorpatch: %sindex holds %d row%s past the first %d, which are not read\n", patch_index.folder,
             passed_over, passed_over == 1 ? "" : "s", PATCH_INDEX_ROWS);
}

int patch_find_override(const char* name, char* path, size_t path_size) {
  if (!name) return 0;
  char candidate[FILE_PATH_MAX + 1];
  auto try_open = [&](const char* form, const char* folder) {
    int n = folder ? std::snprintf(candidate, sizeof candidate, form, folder, name)
                   : std::snprintf(candidate, sizeof candidate, form, name);
    if (n < 0 || size_t(n) > FILE_PATH_MAX) return false;
    char opened[FILE_PATH_MAX + 1];
    std::FILE* f = file_open_nocase(candidate, opened, sizeof opened);
    if (!f) return false;
    std::fclose(f);
    text_copy_cut(path, path_size, opened);
    return true;
  };
  for (int i = 0; file_search_paths[i]; ++i)
    if (try_open("%s\\velmorpatch\\%s", file_search_paths[i]) || try_open("%s/velmorpatch/%s", file_search_paths[i]))
      return 1;
  return try_open("velmorpatch/%s", nullptr) ? 1 : 0;
}

int patch_apply_for(const char* name, char* path, size_t path_size, uint8_t** data, int32_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  bool listed = false;
  for (int i = 0; i < patch_index.count && !listed; ++i) listed = text_equal_nocase(patch_index.rows[i].name, name);
  if (!listed) return 0;
  // An original that a row's size names is loaded whole, since its patch
  // needs it; any other is only digested, through a fixed buffer, for the
  // message that no patch fits it.
  int32_t size = 0;
  uint8_t* original = nullptr;
  Sha256Digest digest;
  int64_t predicted = file_unpatched_length(name);
  bool sized = false;
  for (int i = 0; i < patch_index.count && !sized; ++i) sized = patch_index.rows[i].size == predicted;
  if (sized) {
    original = file_load_unpatched(name, &size);
    if (!original) return 0;
    sha256_digest(original, size_t(size), &digest);
  } else if (!file_digest_unpatched(name, &digest, &size)) {
    return 0;
  }
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(digest, hex);
  const PatchIndexRow* row = nullptr;
  for (int i = 0; i < patch_index.count && !row; ++i)
    if (patch_index.rows[i].size == size && patch_index.rows[i].digest == digest) row = &patch_index.rows[i];
  if (!row) {
    msg_line("velmorpatch: no patch for %s (size %d, sha256 %s)\n", name, int(size), hex);
    if (original) mem_free(original);
    return 0;
  }
  if (!original) {
    // Shorter than it looked (a damaged archive entry) and a row's size after all.
    // The patch's own check of its result stands guard over the bytes.
    int32_t loaded = 0;
    original = file_load_unpatched(name, &loaded);
    if (!original) return 0;
    if (loaded != size) {
      mem_free(original);
      return 0;
    }
  }
  char file_name[PATCH_FILE_NAME_SIZE];
  patch_file_name(digest, file_name);
  char patch_path[sizeof patch_index.folder + PATCH_FILE_NAME_SIZE];
  std::snprintf(patch_path, sizeof patch_path, "%s%s", patch_index.folder, file_name);
  char opened[FILE_PATH_MAX + 1];
  std::FILE* f = file_open_nocase(patch_path, opened, sizeof opened);
  if (!f) {
    msg_line("velmorpatch: index lists %s but %s is missing\n", name, patch_path);
    mem_free(original);
    return 0;
  }
  std::fclose(f);
  int32_t patch_length = 0;
  uint8_t* patch = file_read_all(opened, &patch_length);
  if (!patch) {
    msg_line("velmorpatch: %s cannot be read\n", patch_path);
    mem_free(original);
    return 0;
  }
  PatchHeader header;
  const char* message = "";
  int result = 0;
  if (!patch_parse_header_buf(patch, size_t(patch_length), &header, &message)) {
    msg_line("velmorpatch: %s: %s\n", patch_path, message);
  } else if (!patch_check_before_apply(patch, size_t(patch_length), size_t(size), digest, &header, &message)) {
    msg_line("velmorpatch: patch for %s refused: %s\n", name, message);
  } else {
    // The result's room is taken only now that the patch names this original
    // and could produce its out size; without that room the original is used.
    uint8_t* out = static_cast<uint8_t*>(mem_alloc_raw(size_t(header.out_size) + 2));
    int64_t n = -1;
    if (!out) {
      message = "no room for the result";
    } else {
      n = patch_apply_known(patch, size_t(patch_length), original, size_t(size), digest, out,
                            size_t(header.out_size) + 1, &message);
    }
    if (n < 0) {
      msg_line("velmorpatch: patch for %s refused: %s\n", name, message);
      if (out) mem_free_raw(out);
    } else {
      out[n] = 0;
      out[n + 1] = 0;
      text_copy_cut(path, path_size, patch_path);
      if (data) *data = out;
      else mem_free_raw(out);
      if (length) *length = int32_t(n);
      result = 1;
    }
  }
  mem_free(patch);
  mem_free(original);
  return result;
}

int patch_lookup(const char* name, char* path, size_t path_size) {
  if (!store_usable(name)) return 0;
  if (patch_find_override(name, path, path_size)) return 1;
  const PatchCacheEntry* hit = resolve(name);
  if (!hit) return 0;
  text_copy_cut(path, path_size, hit->path);
  return 1;
}

uint8_t* patch_load(const char* name, int32_t* length) {
  if (length) *length = 0;
  if (!store_usable(name)) return nullptr;
  char path[FILE_PATH_MAX + 1];
  if (patch_find_override(name, path, sizeof path)) return file_read_all(path, length);
  const PatchCacheEntry* hit = resolve(name);
  if (!hit) return nullptr;
  uint8_t* copy = copy_of(hit->data, hit->length);
  if (copy && length) *length = hit->length;
  return copy;
}

void patch_log_use(const char* name, const char* path) {
  if (!name || !path) return;
  for (int i = 0; i < logged_count; ++i)
    if (text_equal_nocase(logged[i], name)) return;
  msg_line("velmorpatch: %s -> %s\n", name, path);
  if (logged_count < PATCH_LOGGED_NAMES) text_copy_cut(logged[logged_count++], sizeof logged[0], name);
}

void patch_cache_store(const char* name, const char* path, uint8_t* data, int32_t length) {
  if (!name) {
    if (data) mem_free(data);
    return;
  }
  PatchCacheEntry* slot = nullptr;
  if (cache_count < PATCH_CACHE_ENTRIES) {
    slot = &cache[cache_count++];
  } else if (data) {
    if (spare.data) spare.data = mem_free(spare.data);
    slot = &spare;
  } else {
    return;  // full: negative results are not kept
  }
  text_copy_cut(slot->name, sizeof slot->name, name);
  text_copy_cut(slot->path, sizeof slot->path, path ? path : "");
  slot->data = data;
  slot->length = data ? length : 0;
}

void patch_cache_clear() {
  for (int i = 0; i < cache_count; ++i)
    if (cache[i].data) cache[i].data = mem_free(cache[i].data);
  cache_count = 0;
  if (spare.data) spare.data = mem_free(spare.data);
  spare = PatchCacheEntry{};
  logged_count = 0;
}

void patch_set_store_base(const char* folder) {
  base_overridden = folder != nullptr;
  base_override = folder ? folder : "";
  patch_cache_clear();
  patch_index.loaded = 0;
  patch_index.count = 0;
  patch_index.folder[0] = 0;
}
