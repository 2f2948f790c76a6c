// Save-game files: names and folders, the save buffer, the packed file with its
// header, and the write and load sequences around the section tables.
#include "world/sim/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/common/lzss.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/sys.h"
#include "render_sw/pick.h"
#include "script/action.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/link.h"
#include "world/records/world.h"
#include "world/save_path.h"
#include "world/sim/level.h"
#include "world/sim/save_sections.h"

namespace {

// A full save begins with its version: 1692 since it carries the actors'
// arrivals; 1691 carries the mark of the predefined skills it was written
// with and the database pieces, and 1690 neither. The saves of those earlier
// builds still load.
constexpr uint32_t VERSION_FULL = 1692;
constexpr uint32_t VERSION_FULL_BEFORE_ARRIVALS = 1691;
constexpr uint32_t VERSION_FULL_UNMARKED = 1690;
constexpr uint32_t VERSION_INFO = 390;
constexpr uint32_t END_MARK = 9765;
constexpr size_t NAME_BYTES = 13;
constexpr size_t PATH_MAX_CHARS = SAVE_PATH_MAX;

SaveBuffer file_buffer{};
SaveBuffer* current = &file_buffer;

// The file of the load under way, for its console line, and whether that
// line was printed.
char loading_path[PATH_MAX_CHARS + 1] = "";
bool refusal_printed = false;

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void put_name(const char* name) {
  char field[NAME_BYTES] = {};
  std::snprintf(field, sizeof field, "%s", name);
  save_buf_put_block(field, sizeof field);
}

void get_name(char* out) {
  save_buf_get_block(out, NAME_BYTES);
  out[NAME_BYTES - 1] = 0;
}

// Where a section's data lie in the body.
struct SectionSpan {
  size_t start;
  size_t size;
};
constexpr size_t MAX_SECTIONS = 16;

// Measures every section of the table (each size is kept in its row): the
// sum of their sizes and directory words, or -1 when the save would be too big.
int32_t size_sections(std::span<SaveSection> table) {
  int64_t sum = 0;
  for (SaveSection& s : table) {
    int64_t size = save_section_size(s);
    if (size > INT32_MAX / 2) return -1;
    s.cached = static_cast<int32_t>(size);
    sum += size + 8;
  }
  return sum > INT32_MAX / 2 ? -1 : static_cast<int32_t>(sum);
}

// Puts each section's size word, its offset word and its data, then the end mark.
void write_sections(std::span<SaveSection> table) {
  for (SaveSection& s : table) {
    save_buf_put32(static_cast<uint32_t>(s.cached));
    save_buf_put32(static_cast<uint32_t>(save_buf_tell()));
    save_section_write(s);
  }
  save_buf_put32(END_MARK);
}

// Walks the directory from the cursor without reading any section: every
// size and offset word and the end mark, and where each section's data lie.
// 0, -4 or -6; the cursor is kept.
int walk_sections(std::span<SaveSection> table, SectionSpan* spans) {
  size_t at = save_buf_tell();
  size_t size = current->size;
  if (table.size() > MAX_SECTIONS) return -4;
  for (size_t i = 0; i < table.size(); ++i) {
    uint32_t length = 0, offset = 0;
    if (size - at >= 8) {
      std::memcpy(&length, current->data + at, 4);
      std::memcpy(&offset, current->data + at + 4, 4);
    }
    if (size - at < 8 || offset != at + 4 || length > size - at - 8) {
      save_refuse("the file is damaged at the %s section", table[i].name);
      return -4;
    }
    spans[i] = SectionSpan{at + 8, length};
    at += 8 + length;
  }
  uint32_t mark = 0;
  if (size - at >= 4) std::memcpy(&mark, current->data + at, 4);
  if (size - at < 4 || mark != END_MARK) {
    save_refuse("its end mark is wrong");
    return -6;
  }
  return 0;
}

// Reads the walked sections in the mode: 0 or the first failure. Each reader
// is held to its own section's bytes and must read them all.
int read_sections(std::span<SaveSection> table, const SectionSpan* spans, SaveMode mode) {
  int result = 0;
  for (size_t i = 0; i < table.size() && result == 0; ++i) {
    size_t end = spans[i].start + spans[i].size;
    current->cursor = spans[i].start;
    current->limit = end;
    current->failed = false;
    result = save_section_read(table[i], mode, spans[i].size);
    if (result == 0 && (current->failed || save_buf_tell() != end)) result = -4;
    if (result == -4) save_refuse("the %s section does not fit this game", table[i].name);
  }
  current->limit = current->size;
  current->failed = false;
  return result;
}

// Checks every walked section against the running game, and only when all of
// them fit runs before_apply and applies them: 0 or the first failure, with
// nothing changed unless *applied is set.
int check_and_apply(std::span<SaveSection> table, const SectionSpan* spans, void (*before_apply)(),
                    bool* applied) {
  save_find_records();
  int r = read_sections(table, spans, SaveMode::Check);
  *applied = r == 0;
  if (r == 0) {
    if (before_apply) before_apply();
    r = read_sections(table, spans, SaveMode::Apply);
  }
  save_forget_records();
  return r;
}

int write_game(const char* name, Fixed number, bool full) {
  char path[PATH_MAX_CHARS + 1];
  if (save_make_path(name, number, 1, "SAV", path, sizeof path) != 0) return -2;
  std::span<SaveSection> table = full ? save_full_table() : save_info_table();
  int32_t sections = size_sections(table);
  if (sections < 0) return -1;
  size_t total = full ? 10051 + size_t(sections) : 12 + size_t(sections);
  if (save_buf_alloc(total) != 0) return -1;
  save_buf_put32(full ? VERSION_FULL : VERSION_INFO);
  if (full) {
    put_name(eng_script_name);
    put_name(level_map_name);
    put_name(eng_archive_name);
  }
  save_buf_put32(static_cast<uint32_t>(total));
  if (full) {
    save_buf_put32(static_cast<uint32_t>(VM_PREDEFINED_SKILLS));
    save_buf_put32(vm_predefined_skill_mark());
  }
  write_sections(table);
  if (current->failed) {
    save_buf_free();
    return -1;
  }
  int r = save_write_file(path);
  save_buf_free();
  return r;
}

// Reads a save file into the buffer: 0, or -1 / -2 for the load's result.
int open_game(const char* name, Fixed number) {
  refusal_printed = false;
  loading_path[0] = 0;
  if (save_make_path(name, number, 0, "SAV", loading_path, sizeof loading_path) != 0) {
    // A missing file is what a script asks about; an empty one is damaged.
    struct stat st;
    if (loading_path[0] && stat(loading_path, &st) == 0 && S_ISREG(st.st_mode)) save_refuse("the file is empty");
    return -2;
  }
  errno = 0;
  int64_t body = save_read_file(loading_path);
  if (body < 0) {
    save_refuse("%s", std::strerror(errno != 0 ? errno : EIO));
    return -1;
  }
  if (body == 0) {
    save_refuse("its header is damaged");
    save_buf_free();
    return -2;
  }
  return 0;
}

bool is_full(uint32_t version) {
  return version == VERSION_FULL || version == VERSION_FULL_BEFORE_ARRIVALS || version == VERSION_FULL_UNMARKED;
}

// Reads the version word: true when it is of the wanted kind (full or info).
bool version_is(bool full, uint32_t* version) {
  *version = save_buf_get32();
  if (full ? is_full(*version) : *version == VERSION_INFO) return true;
  if (is_full(*version) || *version == VERSION_INFO)
    save_refuse(is_full(*version) ? "it is a full save" : "it is an info save");
  else
    save_refuse("it was written by another version (%u)", *version);
  return false;
}

// The mark of the predefined skills a full save was written with: true when
// it is this build's set.
bool skill_set_matches() {
  uint32_t skills = save_buf_get32(), mark = save_buf_get32();
  if (current->failed) {
    save_refuse("its header is damaged");
    return false;
  }
  if (skills == uint32_t(VM_PREDEFINED_SKILLS) && mark == vm_predefined_skill_mark()) return true;
  save_refuse("it was written by a build with another set of predefined skills (%u, mark %08x; this build has %d, "
              "mark %08x)",
              skills, mark, VM_PREDEFINED_SKILLS, vm_predefined_skill_mark());
  return false;
}

int fail(int result) {
  save_buf_free();
  return result;
}

// The process id in the name of a writer's temporary file of the save
// (SAVE.PID.XXXXXX), or 0 for any other name.
long temporary_writer(const char* name, const char* save) {
  size_t n = std::strlen(save);
  if (std::strncmp(name, save, n) != 0 || name[n] != '.') return 0;
  const char* digits = name + n + 1;
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(digits, &end, 10);
  if (end == digits || !std::isdigit(static_cast<unsigned char>(*digits)) || errno != 0 || pid <= 0) return 0;
  return *end == '.' && std::strlen(end + 1) == 6 ? pid : 0;
}

bool process_alive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes the temporary files of the save at path whose writer is gone: its
// process no longer runs and nobody holds the file's lock (a writer of
// another process namespace).
void remove_stale_temporaries(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path) + (slash == path ? 1 : 0)) : ".";
  const char* save = slash ? slash + 1 : path;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    long pid = temporary_writer(entry->d_name, save);
    if (pid == 0 || process_alive(pid)) continue;
    std::string file = folder + "/" + entry->d_name;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(file.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace

// ---- Buffer ----

int save_buf_alloc(size_t size) {
  save_buf_free();
  uint8_t* data = static_cast<uint8_t*>(plat_alloc(size));
  if (!data) return -1;
  *current = SaveBuffer{data, size, 0, size, false};
  return 0;
}

void save_buf_free() {
  if (current->data) plat_free(current->data);
  *current = SaveBuffer{};
}

SaveBuffer* save_buf_current() { return current; }

uint8_t* save_buf_cursor() { return current->data ? current->data + current->cursor : nullptr; }

void save_buf_skip(size_t n) {
  if (n > save_buf_left()) {
    current->failed = true;
    current->cursor = current->limit;
    return;
  }
  current->cursor += n;
}

size_t save_buf_tell() { return current->cursor; }

size_t save_buf_left() {
  return current->limit > current->cursor ? current->limit - current->cursor : 0;
}

uint8_t save_buf_get_byte() {
  uint8_t b = 0;
  save_buf_get_block(&b, 1);
  return b;
}

uint32_t save_buf_get32() {
  uint8_t b[4] = {};
  if (!save_buf_get_block(b, 4)) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool save_buf_get_block(void* out, size_t size) {
  if (current->failed || size > save_buf_left()) {
    current->failed = true;
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, current->data + current->cursor, size);
  current->cursor += size;
  return true;
}

void save_buf_put_block(const void* data, size_t size) {
  if (current->failed || !current->data || size > current->size - current->cursor) {
    current->failed = true;
    return;
  }
  std::memcpy(current->data + current->cursor, data, size);
  current->cursor += size;
}

void save_buf_put32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  save_buf_put_block(b, 4);
}

// ---- Files ----

int64_t save_file_size(std::FILE* file) {
  struct stat st;
  if (!file || fstat(fileno(file), &st) != 0) return -1;
  return st.st_size;
}

int save_write_file(const char* path) {
  // Each writer has a temporary file of its own beside the save, named with
  // its process and locked while it writes: two games saving into one folder
  // never empty or remove each other's, and what a game that died left is
  // removed by the next save of that slot.
  remove_stale_temporaries(path);
  char temporary[PATH_MAX_CHARS + 32];
  int n = std::snprintf(temporary, sizeof temporary, "%s.%ld.XXXXXX", path, static_cast<long>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) return -1;
  int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) {
    msg_printf("\nCannot write %s: %s", path, std::strerror(errno));
    return -1;
  }
  flock(fd, LOCK_EX);
  // The new save keeps the old one's permissions.
  struct stat st;
  fchmod(fd, stat(path, &st) == 0 ? st.st_mode & 07777 : 0644);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    int error = errno;
    close(fd);
    unlink(temporary);
    msg_printf("\nCannot write %s: %s", path, std::strerror(error));
    return -1;
  }
  std::vector<uint8_t> packed = lzss_encode(std::span<const uint8_t>(current->data, current->cursor));
  uint8_t header[8];
  put_be32(header, static_cast<uint32_t>(packed.size()));
  put_be32(header + 4, static_cast<uint32_t>(current->cursor));
  // The first failing step's reason is the one the player is shown (a full
  // disk, a file-size limit).
  int error = 0;
  auto step = [&error](bool ok) {
    if (!ok && error == 0) error = errno != 0 ? errno : EIO;
    return ok;
  };
  errno = 0;
  bool ok = step(std::fwrite(header, 1, 8, file) == 8) &&
            step(std::fwrite(packed.data(), 1, packed.size(), file) == packed.size()) &&
            step(std::fflush(file) == 0) && step(fsync(fileno(file)) == 0);
  ok = step(std::fclose(file) == 0) && ok;
  // The old save stays whole until the new one is complete on disk.
  if (ok) ok = step(std::rename(temporary, path) == 0);
  if (!ok) {
    unlink(temporary);
    msg_printf("\nCannot write %s: %s", path, std::strerror(error));
    return -2;
  }
  return 1;
}

int64_t save_read_file(const char* path) {
  save_buf_free();
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  int64_t file_size = save_file_size(file);
  uint8_t header[8];
  if (file_size < 8 || std::fread(header, 1, 8, file) != 8) {
    std::fclose(file);
    return 0;
  }
  uint32_t packed_size = get_be32(header);
  uint32_t body_size = get_be32(header + 4);
  // The header is checked against the file before anything is allocated.
  if (body_size == 0 || (body_size & 0x80000000u) || packed_size > uint64_t(file_size - 8) ||
      body_size > lzss_max_output(packed_size)) {
    std::fclose(file);
    return 0;
  }
  std::vector<uint8_t> packed(packed_size);
  bool read_all = std::fread(packed.data(), 1, packed_size, file) == packed_size;
  std::fclose(file);
  if (!read_all || save_buf_alloc(body_size) != 0) return 0;
  size_t got = lzss_decode_buffer(packed, current->data, body_size);
  // A body that unpacks short is cut there, so that no read finds zeros
  // that were never written.
  current->size = current->limit = got;
  return static_cast<int64_t>(got);
}

// ---- Saving and loading ----

int save_game_full(const char* name, Fixed number) { return write_game(name, number, true); }

int save_game_info(const char* name, Fixed number) { return write_game(name, number, false); }

// A full or info save is read twice: a first pass checks every section
// against the running game and changes nothing; only when all of it is good
// does the second pass apply it. A save of another level can only be checked
// once that level is loaded, so there its framing is checked first.
int save_load_full(const char* name, Fixed number) {
  int r = open_game(name, number);
  if (r != 0) return r;
  uint32_t version;
  if (!version_is(true, &version)) return fail(-2);
  char script[NAME_BYTES], map[NAME_BYTES], archive[NAME_BYTES];
  get_name(script);
  get_name(map);
  get_name(archive);
  save_buf_get32();  // the total
  bool marked = version != VERSION_FULL_UNMARKED;
  if (current->failed) {
    save_refuse("its header is damaged");
    return fail(-2);
  }
  if (marked && !skill_set_matches()) return fail(-2);
  std::span<SaveSection> table = version == VERSION_FULL                 ? save_full_table()
                                 : version == VERSION_FULL_BEFORE_ARRIVALS ? save_full_table_before_arrivals()
                                                                           : save_full_table_before_pieces();
  SectionSpan spans[MAX_SECTIONS];
  if (int walk = walk_sections(table, spans); walk != 0) return fail(walk);

  int result = 3;
  bool same_archive = strcasecmp(archive, eng_archive_name) == 0;
  // The level of another archive is only loaded from that archive: the
  // running one may hold a script of the same name that is another level.
  if (!same_archive && arc_open(archive) < 0) {
    arc_open(eng_archive_name);
    save_refuse("it names the archive %s, which cannot be opened", archive);
    return fail(-3);
  }
  if (!same_archive || std::strcmp(script, eng_script_name) != 0 ||
      std::strcmp(map, level_map_name) != 0) {
    int loaded = level_load(script, map[0] ? map : nullptr, same_archive ? nullptr : archive,
                            LEVEL_LOAD_SAVE);
    if (loaded < 0) {
      save_refuse("it was saved in the level %s, which cannot be loaded", script);
      return fail(loaded);
    }
    result = 2;
  }
  bool applied;
  r = check_and_apply(
      table, spans,
      [] {
        sched_start_action = nullptr;
        save_reset_touch_state();
        pick_reset();
        vm_rewind_actions();
      },
      &applied);
  save_buf_free();
  // The world is linked again even if applying stopped, which the check
  // pass rules out.
  if (applied) level_link_world();
  if (applied && version != VERSION_FULL) save_arrivals_from_targets();
  return r != 0 ? r : result;
}

int save_load_info(const char* name, Fixed number) {
  int r = open_game(name, number);
  if (r != 0) return r;
  uint32_t version;
  if (!version_is(false, &version)) return fail(-2);
  save_buf_get32();  // the total
  if (current->failed) {
    save_refuse("its header is damaged");
    return fail(-2);
  }
  SectionSpan spans[MAX_SECTIONS];
  if (int walk = walk_sections(save_info_table(), spans); walk != 0) return fail(walk);
  bool applied;
  r = check_and_apply(save_info_table(), spans, nullptr, &applied);
  save_buf_free();
  return r != 0 ? r : 2;
}

void save_refuse(const char* format, ...) {
  if (refusal_printed) return;
  refusal_printed = true;
  char reason[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  msg_printf("\nCannot load %s: %s", loading_path, reason);
}

// ---- The level-change snapshot ----

SaveBuffer* save_snapshot_take() {
  std::span<SaveSection> table = save_snapshot_table();
  int32_t sections = size_sections(table);
  SaveBuffer* snapshot = static_cast<SaveBuffer*>(plat_alloc(sizeof(SaveBuffer)));
  if (!snapshot || sections < 0) return save_snapshot_free(snapshot);
  SaveBuffer* previous = current;
  current = snapshot;
  if (save_buf_alloc(static_cast<size_t>(sections) + 4) == 0) write_sections(table);
  bool failed = current->failed || !current->data;
  current = previous;
  if (failed) return save_snapshot_free(snapshot);
  return snapshot;
}

int save_snapshot_restore(SaveBuffer* snapshot) {
  if (!snapshot) return -1;
  SaveBuffer* previous = current;
  current = snapshot;
  current->cursor = 0;
  current->limit = current->size;
  current->failed = false;
  // The snapshot is the engine's own, read in one pass; one that no longer
  // fits the new level is dropped quietly where it stops fitting.
  refusal_printed = true;
  SectionSpan spans[MAX_SECTIONS];
  int r = walk_sections(save_snapshot_table(), spans);
  if (r == 0) {
    save_find_records();
    r = read_sections(save_snapshot_table(), spans, SaveMode::Apply);
    save_forget_records();
  }
  current = previous;
  save_snapshot_free(snapshot);
  return r == 0 ? 0 : -1;
}

SaveBuffer* save_snapshot_free(SaveBuffer* snapshot) {
  if (snapshot) {
    if (snapshot->data) plat_free(snapshot->data);
    plat_free(snapshot);
  }
  return nullptr;
}
