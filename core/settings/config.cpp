#include "core/settings/config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/text.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/settings/settings_table.h"

namespace {

constexpr const char* kDefaultName = "dravo.cfg";
constexpr int kLineSize = 1096;  // one read takes at most 1095 characters

// The settings as the file holds them: every line in file order, whatever
// their number, comments and blank lines included, so that a rewrite keeps
// what it did not change. A line is what one read takes (a longer line of the
// file is several, only the last with its line feed).
struct CfgLine {
  std::string text;    // as read, line feed included; empty for an entry set since
  bool entry = false;  // a key and value
  bool known = false;  // its key is one that dravo or the launcher reads
  bool fresh = false;  // set or added since the file was read
  SettingsEntry kv{};
};
std::vector<CfgLine> lines;
// The store: the entries the engine reads, as line numbers in file order.
std::vector<int> store;
int passed_over = 0;  // entries the store leaves out
char settings_path[1024] = "";
// Why the file last read could not be read (it is there but unreadable), with
// its path: such a file is never replaced by a rewrite that would lose it.
char read_error[1200] = "";
char read_error_path[1024] = "";
const char* source_name = kDefaultName;


bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims in place: leading blanks and tabs, trailing blanks, tabs and line ends.
char* trim(char* text) {
  while (cfg_is_blank(*text)) ++text;
  size_t n = std::strlen(text);
  while (n > 0 && is_trailing(text[n - 1])) text[--n] = 0;
  return text;
}

void add_word(CfgOptionWords* out, const char* word) {
  if (out->count >= CFG_MAX_WORDS) return;
  char* dst = out->words[out->count];
  text_copy_cut(dst, CFG_WORD_SIZE, word);
  out->list[out->count] = dst;
  ++out->count;
  out->list[out->count] = nullptr;
}

// Key or mouse-button code of a word; below 1 when it names nothing.
int key_or_mouse_code(const char* word) {
  int code = input_key_code(word);
  if (code >= 1) return code;
  return input_mouse_button_code(word);
}

void apply_key_variables() {
  struct KeyVar {
    const char* key;
    int32_t* var;
  };
  const KeyVar vars[] = {{"key_panel", &opt.key_panel},
                         {"key_forward", &opt.key_forward},
                         {"key_back", &opt.key_back},
                         {"key_left", &opt.key_left},
                         {"key_right", &opt.key_right}};
  for (const KeyVar& kv : vars) {
    const char* value = cfg_get(kv.key, nullptr);
    if (!value || !value[0]) continue;
    if (strcasecmp(value, "None") == 0) {
      *kv.var = 0;
      continue;
    }
    int code = input_key_code(value);
    if (code < 1)
      msg_printf("\n %s: %s  %s  not understood ", source_name, kv.key, value);
    else
      *kv.var = code;
  }
}

void apply_aliases() {
  int rebinds = cfg_count("rebind");
  if (rebinds == 0) {
    if (cfg_get_int("rebind_none", 0) != 0) input_alias_clear();
  } else {
    input_alias_clear();
    for (int i = 0; i < rebinds; ++i) {
      char first[64], second[64];
      cfg_split_pair(cfg_get_nth("rebind", i), first, second);
      int target = key_or_mouse_code(first);
      int source = key_or_mouse_code(second);
      if (target < 1 || source < 1 ||
          !input_alias_add(static_cast<uint32_t>(target), static_cast<uint32_t>(source)))
        msg_printf("\n %s: rebind  %s %s  not understood ", source_name, first, second);
    }
  }

  int drops = cfg_count("rebind_drop");
  for (int i = 0; i < drops; ++i) {
    char first[64], second[64];
    cfg_split_pair(cfg_get_nth("rebind_drop", i), first, second);
    int target = key_or_mouse_code(first);
    int source = key_or_mouse_code(second);
    if (target < 1 || source < 1) {
      msg_printf("\n %s: rebind_drop  %s %s  not understood ", source_name, first, second);
      continue;
    }
    for (int a = input_alias_count() - 1; a >= 0; --a) {
      const KeyAlias* alias = input_alias_at(a);
      if (alias && alias->target == static_cast<uint32_t>(target) &&
          alias->source == static_cast<uint32_t>(source)) {
        input_alias_remove(a);
        msg_printf("\n %s: rebind  %s %s  dropped ", source_name, first, second);
      }
    }
  }
}

void apply_joybinds() {
  int binds = cfg_count("joybind");
  if (binds == 0) return;
  input_joybind_clear();
  for (int i = 0; i < binds; ++i) {
    const char* value = cfg_get_nth("joybind", i);
    JoyBinding b;
    if (input_joybind_read(value, &b) && input_joybind_add(b.source_kind, b.source, b.target_kind, b.target))
      continue;
    char first[64], second[64];
    cfg_split_pair(value, first, second);
    msg_printf("\n %s: joybind  %s %s  not understood ", source_name, first, second);
  }
}

}  // namespace

void cfg_set_path(const char* program_path) {
  settings_path[0] = 0;
  if (!program_path) return;
  const char* slash = std::strrchr(program_path, '/');
  const char* backslash = std::strrchr(program_path, '\\');
  const char* last = slash > backslash ? slash : backslash;
  if (!last) return;
  size_t folder = static_cast<size_t>(last - program_path) + 1;
  if (folder + 11 > sizeof settings_path) return;
  std::memcpy(settings_path, program_path, folder);
  std::strcpy(settings_path + folder, kDefaultName);
}

const char* cfg_path() { return settings_path[0] ? settings_path : kDefaultName; }

namespace {

// Keys outside the settings table that the engine applies from the store.
constexpr const char* kFurtherKeys[] = {"key_panel", "key_forward", "key_back", "key_left", "key_right",
                                        "rebind",    "rebind_none", "rebind_drop", "rebind_enable",
                                        "joybind",   "joybind_enable", "args"};

bool key_is_known(const char* key) {
  for (const char* k : kFurtherKeys)
    if (std::strcmp(k, key) == 0) return true;
  return setting_find(key) != nullptr;
}

// The store holds what a start-up would read of the lines as they stand: at
// most 128 entries in file order, those of known keys first, so that no
// number of foreign entries keeps a setting from the engine.
void select_store() {
  int entries = 0, known = 0;
  for (const CfgLine& line : lines)
    if (line.entry) {
      ++entries;
      known += line.known;
    }
  const int foreign_room = known < CFG_MAX_ENTRIES ? CFG_MAX_ENTRIES - known : 0;
  int known_taken = 0, foreign_taken = 0;
  store.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    const CfgLine& line = lines[i];
    if (!line.entry) continue;
    const bool take = line.known ? known_taken++ < CFG_MAX_ENTRIES : foreign_taken++ < foreign_room;
    if (take) store.push_back(static_cast<int>(i));
  }
  passed_over = entries - static_cast<int>(store.size());
}

const SettingsEntry& stored(int n) { return lines[static_cast<size_t>(store[static_cast<size_t>(n)])].kv; }

// Adds one entry line; gives it.
CfgLine& add_line(const char* key, const char* value) {
  CfgLine& line = lines.emplace_back();
  line.entry = true;
  text_copy_cut(line.kv.key, sizeof line.kv.key, key);
  text_copy_cut(line.kv.value, sizeof line.kv.value, value);
  line.known = key_is_known(line.kv.key);
  return line;
}

bool ends_line(const std::string& text) { return !text.empty() && text.back() == '\n'; }

}  // namespace

void cfg_clear() {
  lines.clear();
  store.clear();
  passed_over = 0;
  read_error[0] = read_error_path[0] = 0;
}

void cfg_add(const char* key, const char* value) {
  if (!key || !value) return;
  add_line(key, value).fresh = true;
  select_store();
}

namespace {

// Removes the entries of the key whose value drop takes; later lines move up.
template <typename Drop>
void remove_entries(const char* key, Drop drop) {
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    CfgLine& line = lines[i];
    if (line.entry && std::strcmp(line.kv.key, key) == 0 && drop(line.kv.value)) {
      // The rest of a line too long for one read keeps its own line.
      if (ends_line(line.text) && kept > 0 && !lines[kept - 1].text.empty() && !ends_line(lines[kept - 1].text))
        lines[kept - 1].text += '\n';
      continue;
    }
    if (kept != i) lines[kept] = std::move(line);
    ++kept;
  }
  lines.resize(kept);
  select_store();
}

}  // namespace

void cfg_remove(const char* key) {
  if (key) remove_entries(key, [](const char*) { return true; });
}


void cfg_remove_if(const char* key, bool (*drop)(const char* value)) {
  if (key && drop) remove_entries(key, drop);
}

void cfg_set(const char* key, const char* value) {
  if (!key || !value) return;
  // The key or value may point into the store itself; keep copies across the shift.
  SettingsEntry copy;
  text_copy_cut(copy.key, sizeof copy.key, key);
  text_copy_cut(copy.value, sizeof copy.value, value);
  cfg_remove(copy.key);
  cfg_add(copy.key, copy.value);
}

void cfg_set_int(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  cfg_set(key, text);
}

int cfg_count(const char* key) {
  if (!key) return 0;
  int n = 0;
  for (size_t i = 0; i < store.size(); ++i)
    if (std::strcmp(stored(static_cast<int>(i)).key, key) == 0) ++n;
  return n;
}

const char* cfg_get_nth(const char* key, int n) {
  if (!key || n < 0) return nullptr;
  for (size_t i = 0; i < store.size(); ++i) {
    const SettingsEntry& e = stored(static_cast<int>(i));
    if (std::strcmp(e.key, key) == 0 && n-- == 0) return e.value;
  }
  return nullptr;
}

int32_t eng_read_number(const char* text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text++ - '0');
    if (value > 0x80000000ll) value = 0x80000000ll;
  }
  if (negative) value = -value;
  if (value > 0x7fffffffll) value = 0x7fffffffll;
  return static_cast<int32_t>(value);
}

const char* cfg_get(const char* key, const char* fallback) {
  const char* value = cfg_get_nth(key, 0);
  return value ? value : fallback;
}

int cfg_get_int(const char* key, int fallback) {
  const char* value = cfg_get_nth(key, 0);
  return value ? eng_read_number(value) : fallback;
}

int cfg_entry_count() { return static_cast<int>(store.size()); }

const SettingsEntry* cfg_entry(int index) {
  return index >= 0 && index < cfg_entry_count() ? &stored(index) : nullptr;
}

int cfg_read(const char* path) {
  cfg_clear();
  if (!path || !path[0]) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    const int error = errno;
    struct stat st;
    if (error != ENOENT && stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
      std::snprintf(read_error, sizeof read_error, "cannot read %s (%s)", path, std::strerror(error));
      text_copy_cut(read_error_path, sizeof read_error_path, path);
    }
    return 0;
  }
  std::string text;
  bool more = true;
  while (more) {
    // One read: at most 1095 characters, up to and with a line feed.
    text.clear();
    int c = 0;
    while (text.size() < kLineSize - 1 && (c = std::getc(f)) != EOF) {
      text += static_cast<char>(c);
      if (c == '\n') break;
    }
    more = c != EOF;
    if (text.empty()) break;
    CfgLine line;
    line.text = text;
    // The line as text ends at a NUL byte; the bytes after it are kept all the same.
    char parsed[kLineSize];
    text_copy_cut(parsed, sizeof parsed, text.c_str());
    char* hash = std::strchr(parsed, '#');
    if (hash) *hash = 0;
    char* eq = std::strchr(parsed, '=');
    if (eq) {
      *eq = 0;
      char* key = trim(parsed);
      char* value = trim(eq + 1);
      if (key[0]) {
        line.entry = true;
        text_copy_cut(line.kv.key, sizeof line.kv.key, key);
        text_copy_cut(line.kv.value, sizeof line.kv.value, value);
        line.known = key_is_known(line.kv.key);
      }
    }
    lines.push_back(std::move(line));
  }
  // A read error (a folder in place of the file, a failing disk) is no settings file.
  const int error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (error) {
    cfg_clear();
    // A folder cannot be replaced by a file anyway: the write says so itself.
    struct stat st;
    if (!(stat(path, &st) == 0 && S_ISDIR(st.st_mode))) {
      std::snprintf(read_error, sizeof read_error, "cannot read %s (%s)", path, std::strerror(error));
      text_copy_cut(read_error_path, sizeof read_error_path, path);
    }
    return 0;
  }
  select_store();
  return 1;
}

int cfg_read_default() { return cfg_read(cfg_path()); }

namespace {

char write_error[1200] = "";
char write_unread[1200] = "";

// Records why the settings file cannot be replaced; gives 0.
int write_failed(int error) {
  std::snprintf(write_error, sizeof write_error, "cannot write %s (%s)", cfg_path(), std::strerror(error));
  return 0;
}

bool in_group(gid_t group) {
  if (getegid() == group) return true;
  gid_t groups[256];
  const int n = getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == group) return true;
  return false;
}

// Whether the file's own permission lets it be written: its mode bits, as
// the system reads them for a user who is not root. Root is held to them too
// (any write bit), so that a file its owner write-protected is never replaced
// by a rename that its folder would allow.
bool mode_permits_write(const struct stat& st) {
  const uid_t user = geteuid();
  if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// What stands in the way of replacing the settings file, whatever its folder
// allows: a folder in its place, or a file that may not be written. 0 when
// nothing does.
int replace_refused(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return mode_permits_write(st) ? 0 : EACCES;
}

// The temporary file that a write replaces the settings file with, beside it.
int open_temporary(char* temp, size_t size) {
  if (std::snprintf(temp, size, "%s.XXXXXX", cfg_path()) >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return mkstemp(temp);
}

// Whether the file reads to its end; the error when not.
bool readable(const char* path, int* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = errno;
    return false;
  }
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
  }
  *error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  return *error == 0;
}

}  // namespace

int cfg_write() {
  const char* path = cfg_path();
  write_error[0] = 0;
  write_unread[0] = 0;
  // A file that could not be read would lose every line the store misses.
  if (read_error[0] && std::strcmp(read_error_path, path) == 0) {
    text_copy_cut(write_error, sizeof write_error, read_error);
    return 0;
  }
  if (int refused = replace_refused(path)) return write_failed(refused);
  // The new contents go to a temporary file beside the old one, which is
  // renamed over it only once everything is on disk: a crash or a full disk
  // mid-write leaves the old file whole.
  char temp[1040];
  int fd = open_temporary(temp, sizeof temp);
  if (fd < 0) return write_failed(errno);
  struct stat st;
  mode_t mode = 0644;
  if (stat(path, &st) == 0) mode = st.st_mode & 07777;
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    int error = errno;
    close(fd);
    unlink(temp);
    return write_failed(error);
  }
  bool ok = true;
  const std::string* last = nullptr;  // the text last written
  for (CfgLine& line : lines) {
    if (!ok) break;
    if (!line.fresh && !line.text.empty()) {
      ok = std::fwrite(line.text.data(), 1, line.text.size(), f) == line.text.size();
      last = &line.text;
      continue;
    }
    // An entry set since the read; the file's last line may lack its line feed.
    if (last && !ends_line(*last)) ok = std::fputc('\n', f) != EOF;
    line.text = std::string(line.kv.key) + " = " + line.kv.value + "\n";
    ok = ok && std::fwrite(line.text.data(), 1, line.text.size(), f) == line.text.size();
    last = &line.text;
  }
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp, path) != 0) {
    int error = errno ? errno : EIO;
    unlink(temp);
    return write_failed(error);
  }
  // The file holds every line; a setting set here that a start-up would pass
  // over is lost to the engine all the same, and named.
  std::string unread;
  int unread_keys = 0;
  for (size_t i = 0, s = 0; i < lines.size(); ++i) {
    CfgLine& line = lines[i];
    const bool read = s < store.size() && store[s] == static_cast<int>(i);
    if (read) ++s;
    if (line.fresh && line.known && !read) {
      const std::string key = line.kv.key;
      if ((", " + unread + ", ").find(", " + key + ", ") == std::string::npos) {
        unread += (unread.empty() ? "" : ", ") + key;
        ++unread_keys;
      }
    }
    line.fresh = false;
  }
  if (unread_keys > 0)
    std::snprintf(write_unread, sizeof write_unread, "%s holds more than %d settings, and %s set here %s past the %d "
                  "that dravo reads", path, CFG_MAX_ENTRIES, unread.c_str(), unread_keys == 1 ? "lies" : "lie",
                  CFG_MAX_ENTRIES);
  return 1;
}

const char* cfg_write_error() { return write_error; }
const char* cfg_write_unread() { return write_unread; }

void cfg_say_write(int written) {
  if (!written) msg_line("dravo: settings not saved: %s\n", write_error);
  else if (write_unread[0]) msg_line("dravo: settings saved, but %s\n", write_unread);
}

int cfg_check_writable(char* why, size_t size) {
  if (why && size) why[0] = 0;
  const char* path = cfg_path();
  int error = replace_refused(path);
  struct stat st;
  if (!error && stat(path, &st) == 0 && !readable(path, &error)) {
    // Rewriting a file that cannot be read would lose it.
    if (why && size) std::snprintf(why, size, "cannot read %s (%s)", path, std::strerror(error));
    return 0;
  }
  if (!error) {
    char temp[1040];
    int fd = open_temporary(temp, sizeof temp);
    if (fd < 0) {
      error = errno;
    } else {
      close(fd);
      unlink(temp);
    }
  }
  if (error == 0) return 1;
  if (why && size) std::snprintf(why, size, "cannot write %s (%s)", path, std::strerror(error));
  return 0;
}

void cfg_split_pair(const char* text, char first[64], char second[64]) {
  first[0] = second[0] = 0;
  if (!text) return;
  char* outs[2] = {first, second};
  const char* p = text;
  for (char* out : outs) {
    while (cfg_is_blank(*p)) ++p;
    size_t n = 0;
    while (*p && !cfg_is_blank(*p)) {
      if (n < 63) out[n++] = *p;
      ++p;
    }
    out[n] = 0;
  }
}

int cfg_to_option_words(CfgOptionWords* out) {
  if (!out) return 0;
  out->count = 0;
  out->list[0] = nullptr;
  for (const SettingRow* row : setting_rows_in(SettingOrder::Words)) {
    if (!cfg_count(row->key)) continue;
    const SettingRow* number = setting_number_of(*row);
    char word[CFG_WORD_SIZE];
    if (setting_word(*row, cfg_get_int(row->key, 0), number ? cfg_get_int(number->key, number->def) : 0,
                     SettingWords::File, word, sizeof word))
      add_word(out, word);
  }
  return out->count;
}

void cfg_fill_defaults() {
  for (const SettingRow* row : setting_rows_in(SettingOrder::Defaults)) {
    cfg_set_int(row->key, row->def);
    // The launcher's switch of the rebinds reaches the engine as rebind_enable.
    if (std::strcmp(row->key, "rebind_on") == 0) cfg_set_int("rebind_enable", row->def);
  }
}

void cfg_begin_apply(const char* name) {
  source_name = name ? name : kDefaultName;
  if (passed_over > 0)
    msg_printf("\n %s: %d settings past %d not read ", source_name, passed_over, CFG_MAX_ENTRIES);
}

const char* cfg_source_name() { return source_name; }

void cfg_finish_apply() {
  apply_key_variables();
  apply_aliases();
  apply_joybinds();
  if (cfg_count("rebind_enable")) opt.rebind_enable = cfg_get_int("rebind_enable", 0) != 0;
  if (cfg_count("joybind_enable")) opt.joybind_enable = cfg_get_int("joybind_enable", 0) != 0;
  source_name = kDefaultName;
}
