#include "world/save_path.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"

namespace {

constexpr size_t PATH_MAX_CHARS = SAVE_PATH_MAX;

// The names refused so far: each is reported once.
constexpr int kRefusedKept = 16;
char refused[kRefusedKept][64];
int refused_count = 0;

bool reported_before(const char* name) {
  for (int i = 0; i < refused_count; ++i)
    if (std::strncmp(refused[i], name, sizeof refused[i] - 1) == 0) return true;
  if (refused_count < kRefusedKept) {
    std::snprintf(refused[refused_count], sizeof refused[refused_count], "%s", name);
    ++refused_count;
  }
  return false;
}

// A script's SAVEDIR must stay below the game folder; a refusal is reported
// once per folder text.
void report_refused_folder(const char* folder) {
  static char reported[128] = "";
  if (std::strcmp(reported, folder) == 0) return;
  std::snprintf(reported, sizeof reported, "%s", folder);
  msg_printf("\nSave folder refused: %.60s", folder);
  msg_report_error("a SAVEDIR is a folder inside the game folder, without .. or a leading /");
}

// The save folder as this system names it: "/" for every "\", no drive
// letter (a DOS game's "C:\SAVES" or "c:saves" is the folder SAVES below the
// game folder), an absolute -DIR as given, any other folder below the current
// one. Empty for the current folder itself; false when refused or too long.
bool save_folder(char* folder, size_t size) {
  folder[0] = 0;
  if (!eng_save_dir[0]) return true;
  char dir[sizeof eng_save_dir];
  std::snprintf(dir, sizeof dir, "%s", eng_save_dir);
  for (char* p = dir; *p; ++p)
    if (*p == '\\') *p = '/';
  for (size_t n = std::strlen(dir); n > 1 && dir[n - 1] == '/'; --n) dir[n - 1] = 0;
  const char* rest = dir;
  if (std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':') {
    rest = dir + 2;
    while (*rest == '/') ++rest;
  }
  if (eng_save_dir_from_script && (rest[0] == '/' || std::strstr(rest, ".."))) {
    report_refused_folder(eng_save_dir);
    return false;
  }
  if (!rest[0]) return true;
  if (rest[0] == '/') {
    int n = std::snprintf(folder, size, "%s", rest);
    return n > 0 && static_cast<size_t>(n) < size;
  }
  char cwd[PATH_MAX_CHARS + 1];
  if (plat_get_cwd(cwd, sizeof cwd) != 0) return false;
  int n = std::snprintf(folder, size, "%s/%s", cwd, rest);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Makes the folder and every missing folder above it: 0 or -1.
int make_folders(const char* folder) {
  char path[PATH_MAX_CHARS + 1];
  int n = std::snprintf(path, sizeof path, "%s", folder);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    int made = plat_make_dir(path);
    *p = '/';
    if (made != 0) return -1;
  }
  return plat_make_dir(path);
}

int32_t slot_of(Fixed number) {
  int32_t slot = number >> 10;
  return slot < 0 ? 0 : slot > 999 ? 999 : slot;
}

}  // namespace

bool save_name_allowed(const char* name) {
  bool bad = !name || !name[0];
  if (!bad) {
    for (const char* p = name; *p; ++p) {
      if (*p == '/' || *p == '\\' || *p == ':' || (p[0] == '.' && p[1] == '.')) bad = true;
    }
  }
  if (!bad) return true;
  if (name && !reported_before(name)) {
    msg_printf("\nFile name refused: %.60s", name);
    msg_report_error("a file that a script names is a plain name, without a folder, a : or ..");
  }
  return false;
}

int save_make_path(const char* name, Fixed number, int for_writing, const char* extension, char* path,
                   size_t path_size) {
  int failure = for_writing ? -1 : -2;
  if (!name) name = "";
  // A name from a script never leaves the save folder.
  if (name[0] && !save_name_allowed(name)) return failure;
  char file[32];
  std::snprintf(file, sizeof file, "%.5s%d.%s", name, slot_of(number), extension);
  char folder[PATH_MAX_CHARS + 1];
  if (!save_folder(folder, sizeof folder)) return failure;
  int n = folder[0] ? std::snprintf(path, path_size, "%s/%s", folder, file)
                    : std::snprintf(path, path_size, "%s", file);
  if (n < 0 || static_cast<size_t>(n) >= path_size || static_cast<size_t>(n) > PATH_MAX_CHARS)
    return failure;
  if (for_writing) {
    if (folder[0] && make_folders(folder) != 0) {
      msg_printf("\nCannot write %s: %s", path, std::strerror(errno != 0 ? errno : EIO));
      return -1;
    }
    return 0;
  }
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return -2;
  return 0;
}
