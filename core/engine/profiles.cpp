/*
 * Recognises a game by the SHA-256 digest of its files and acts on the match. At start-up the
 * index is read first, then the archive and the script are each looked for by file name and,
 * failing that, by size and digest, and a profile found goes through the settings store into
 * effect. Separately, the list of known games is matched against a folder's files to build an
 * argument list, or against one archive to name its script. Tables and results sit in static
 * storage that later calls overwrite, so the functions are not reentrant.
 */
#include "core/engine/profiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/archive.h"
#include "core/common/text.h"
#include "core/engine/options.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/settings/config.h"
#include "core/sys.h"

namespace {

constexpr size_t kHashBlock = 64 * 1024;

ProfileIndexRow index_rows[PROF_MAX_INDEX_ROWS];
int index_count = 0;
// Ends with a separator once set, so a file name can be appended directly; empty when there is no
// base folder or the path does not fit.
char profiles_folder[512] = "";

KnownGame known_games[PROF_MAX_KNOWN_GAMES];
int known_count = 0;

GameFileHash scanned[PROF_MAX_SCANNED_FILES];

// Known-script cache: the archive last asked for and its answer.
char cached_archive[13] = "";
char cached_script[13] = "";
int cached_state = -1;  // -1 never asked, 0 not found, 1 found

// Null means the program's folder; otherwise it points at the copy below, so the caller's string
// need not outlive the call.
const char* base_override = nullptr;
char base_override_copy[1024];

// The argument list of a known game (static: it outlives the call).
char known_program[1024];
char known_archive_word[24];
char known_script_word[24];
// Room for three words at most and the closing null.
char* known_args[4];


const char* base_folder() { return base_override ? base_override : plat_base_path(); }

bool ends_with_separator(const char* folder) {
  size_t n = std::strlen(folder);
  return n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
}

// "<folder>/<name>", without doubling a separator; false when it does not fit.
bool join_path(char* out, size_t size, const char* folder, const char* name) {
  int n = std::snprintf(out, size, "%s%s%s", folder, ends_with_separator(folder) ? "" : "/", name);
  // snprintf gives the length it needed without the terminator, so a result equal to size was cut:
  // 8 characters do not fit in 8 bytes.
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of a line (blanks, tabs and line ends separate); null at its end.
char* next_word(char** cursor) {
  // Cuts the line in place: for "ab 12" the blank becomes the terminator of "ab" and the cursor
  // moves to "12". At the end the cursor stays on the terminator, so further calls keep giving
  // null and a caller may test its last word alone.
  char* p = *cursor;
  while (is_blank(*p) || *p == '\r' || *p == '\n') ++p;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* word = p;
  while (*p && !is_blank(*p) && *p != '\r' && *p != '\n') ++p;
  if (*p) *p++ = 0;
  *cursor = p;
  return word;
}

// A whole word of decimal digits (optional sign) into a 64-bit number.
bool parse_size(const char* word, int64_t* out) {
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(word, &end, 10);
  // No digits at all, or anything left after them as in "12k", refuses the word.
  if (errno != 0 || end == word || *end) return false;
  *out = value;
  return true;
}

// Hashes an open file from its current position, leaving out carriage returns
// when asked; gives the number of bytes hashed.
int64_t hash_stream(FILE* f, bool drop_cr, Sha256Digest* out) {
  Sha256Ctx ctx;
  sha256_init(&ctx);
  static uint8_t block[kHashBlock];
  int64_t hashed = 0;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    if (drop_cr) {
      // Packs the block in place; kept never passes i, so no unread byte is overwritten. A block
      // of nothing but carriage returns becomes 0 bytes without ending the loop, which tests the
      // count fread gave.
      size_t kept = 0;
      for (size_t i = 0; i < n; ++i)
        if (block[i] != 13) block[kept++] = block[i];
      n = kept;
    }
    sha256_update(&ctx, block, n);
    hashed += static_cast<int64_t>(n);
  }
  sha256_final(&ctx, out);
  return hashed;
}

// Asks the open descriptor, not the path, so the answer is about the very file that will be read;
// a folder named like a game file can pass fopen.
bool is_regular(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// The game file's kind from its last extension: 1 script, 0 archive, -1 neither.
int game_file_kind(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot) return -1;
  if (strcasecmp(dot, ".QSC") == 0) return 1;
  if (strcasecmp(dot, ".QAR") == 0) return 0;
  return -1;
}

// "<name up to its last '.', 8 characters at most>.QSC".
void script_from_base(char* out, size_t size, const char* name) {
  // "LONGGAMENAME.QAR" gives "LONGGAME.QSC": 8 characters, the extension and the terminator fill
  // exactly 13 bytes.
  const char* dot = std::strrchr(name, '.');
  size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (length > 8) length = 8;
  std::snprintf(out, size, "%.*s.QSC", static_cast<int>(length), name);
}

bool index_has_name(const char* name) {
  for (int i = 0; i < index_count; ++i)
    if (strcasecmp(index_rows[i].name, name) == 0) return true;
  return false;
}

}  // namespace

void prof_set_base_folder(const char* folder) {
  if (folder) {
    text_copy_cut(base_override_copy, sizeof base_override_copy, folder);
    base_override = base_override_copy;
  } else {
    base_override = nullptr;
  }
  // The cached answer came from the previous folder's list and must not be given for the new one.
  cached_state = -1;
  cached_archive[0] = cached_script[0] = 0;
}

int sha256_file(const char* path, Sha256Digest* out) {
  FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    // The digest is set even on failure, so only the return value tells a missing file from an
    // empty one.
    sha256_digest("", 0, out);
    return 0;
  }
  hash_stream(f, false, out);
  std::fclose(f);
  return 1;
}

// ---- Profiles ----------------------------------------------------------------

void prof_read_index() {
  // Emptied before anything can fail, so an early return leaves no rows from an earlier read.
  index_count = 0;
  profiles_folder[0] = 0;
  const char* base = base_folder();
  if (!base || !base[0]) return;
  if (!join_path(profiles_folder, sizeof profiles_folder, base, "velmorpatch/profiles/")) {
    // A path that did not fit leaves its cut text in the buffer.
    profiles_folder[0] = 0;
    return;
  }
  char path[768];
  if (!join_path(path, sizeof path, profiles_folder, "index")) return;
  FILE* f = file_open_nocase(path, nullptr, 0);
  if (!f) return;
  char line[256];
  while (index_count < PROF_MAX_INDEX_ROWS && std::fgets(line, sizeof line, f)) {
    if (line[0] == '#') continue;
    char* cursor = line;
    char* digest_word = next_word(&cursor);
    char* size_word = next_word(&cursor);
    char* name_word = next_word(&cursor);
    if (!name_word) continue;
    // The row is filled in the first free slot and counted only after its digest and size pass, so
    // a refused line is overwritten by the next one.
    ProfileIndexRow& row = index_rows[index_count];
    if (!sha256_from_hex(digest_word, &row.digest)) continue;
    if (!parse_size(size_word, &row.size) || row.size < 0) continue;
    text_copy_cut(row.name, sizeof row.name, name_word);
    ++index_count;
  }
  std::fclose(f);
}

int prof_index_count() { return index_count; }

const ProfileIndexRow* prof_index_row(int index) {
  return index >= 0 && index < index_count ? &index_rows[index] : nullptr;
}

void prof_apply(const char* path, const char* name) {
  if (!cfg_read(path)) {
    msg_line("profile: %s cannot be read\n", path);
    return;
  }
  const char* args = cfg_get("args", nullptr);
  msg_line("profile: %s enforced from %s%s%s%s\n", name, path, args ? " (" : "", args ? args : "",
             args ? ")" : "");

  // Taken before cfg_apply, whose option parsing resets these names.
  EngGameNames names = eng_keep_game_names();
  cfg_apply(path);
  // A profile never changes which game runs; its own "-DIR" wins over the
  // command line's.
  eng_restore_game_names(names, true);
}

// A profile named after the file wins and needs no index; the digest search runs only without one,
// and relies on prof_read_index having been called.
void prof_find(const char* name, int is_archive) {
  if (!name || !name[0] || name[0] == '.') return;

  // By name, from the working folder.
  char path[768];
  char opened[768];
  // The whole file name is kept, so "DEMO.QAR" looks for "DEMO.QAR.cfg". This path is relative to
  // the working folder, while the digest search uses the base folder.
  std::snprintf(path, sizeof path, "velmorpatch/profiles/%s.cfg", name);
  if (FILE* f = file_open_nocase(path, opened, sizeof opened)) {
    std::fclose(f);
    prof_apply(opened, name);
    return;
  }

  Sha256Digest digest;
  int64_t size = 0;
  if (is_archive) {
    FILE* f = file_open_nocase(name, nullptr, 0);
    if (!f) return;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fclose(f);
      return;
    }
    size = static_cast<int64_t>(st.st_size);
    // Hashing a large archive is costly, so it is done only when some row has both its size and
    // its name. A renamed archive is therefore not found by digest.
    bool listed = false;
    for (int i = 0; i < index_count && !listed; ++i)
      listed = index_rows[i].size == size && strcasecmp(index_rows[i].name, name) == 0;
    if (!listed) {
      std::fclose(f);
      return;
    }
    hash_stream(f, false, &digest);
    std::fclose(f);
  } else {
    // With no rows nothing can match, so the script is not loaded.
    if (index_count == 0) return;
    // The archive is open only around the load, so that the script can come from inside it.
    arc_open(eng_archive_name);
    int32_t length = 0;
    uint8_t* data = file_load_unpatched(name, &length);
    arc_close();
    if (!data) return;
    // Hashed without carriage returns, so DOS and Unix line ends match.
    Sha256Ctx ctx;
    sha256_init(&ctx);
    int32_t start = 0;
    // Runs one step past the last byte to hash the final run; i == length is tested first, so
    // data[length] is not read. "A\r\nB" is hashed as "A" and "\nB", giving size 3, the size an
    // index row for a script must hold.
    for (int32_t i = 0; i <= length; ++i) {
      if (i == length || data[i] == 13) {
        sha256_update(&ctx, data + start, static_cast<size_t>(i - start));
        size += i - start;
        start = i + 1;
      }
    }
    sha256_final(&ctx, &digest);
    data = mem_free(data);
  }

  // Size and digest decide here, not the name, so a renamed script still matches; the first
  // matching row wins.
  const ProfileIndexRow* match = nullptr;
  for (int i = 0; i < index_count && !match; ++i)
    if (index_rows[i].size == size && index_rows[i].digest == digest) match = &index_rows[i];
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(digest, hex);
  if (!match) {
    // Said only for a name the index lists, meaning a different edition of the file; other games
    // pass silently.
    if (index_has_name(name))
      msg_line("profile: no profile for this %s (size %ld, sha256 %s)\n", name, static_cast<long>(size), hex);
    return;
  }
  // The profile file is named by the digest in hex. A match implies rows were read, so
  // profiles_folder is set.
  std::snprintf(path, sizeof path, "%s%s.cfg", profiles_folder, hex);
  FILE* f = file_open_nocase(path, opened, sizeof opened);
  if (!f) {
    msg_line("profile: index lists %s but %s is missing\n", name, path);
    return;
  }
  // Opened only to learn the path as found; prof_apply reads it again by that path.
  std::fclose(f);
  prof_apply(opened, name);
}

int prof_load() {
  if (!prof_enabled) return 0;
  prof_read_index();
  // Copies: applying a profile puts the command line's names back in place.
  char archive[13], script[13];
  std::memcpy(archive, eng_archive_name, sizeof archive);
  std::memcpy(script, eng_script_name, sizeof script);
  prof_find(archive, 1);
  prof_find(script, 0);
  // Applying a profile left its entries in the store; reading the default file replaces them
  // there.
  return cfg_read_default();
}

// ---- Known games -------------------------------------------------------------

int prof_read_known_games(const char* folder) {
  known_count = 0;
  if (!folder) return 0;
  char path[1024];
  if (!join_path(path, sizeof path, folder, "known-games.txt")) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char line[512];
  while (known_count < PROF_MAX_KNOWN_GAMES && std::fgets(line, sizeof line, f)) {
    // Cuts at "#" anywhere, so a comment may follow an entry; the profile index accepts one only
    // at the start of a line.
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    char* cursor = line;
    char* digest_word = next_word(&cursor);
    if (!digest_word) continue;
    KnownGame& row = known_games[known_count];
    if (!sha256_from_hex(digest_word, &row.digest)) continue;
    char* script_word = next_word(&cursor);
    row.script[0] = 0;
    // A script name over 12 characters is dropped but the row stays, as if the list named none.
    if (script_word && std::strlen(script_word) <= 12) text_copy_cut(row.script, sizeof row.script, script_word);
    ++known_count;
  }
  std::fclose(f);
  return known_count;
}

const KnownGame* prof_known_game(int index) {
  return index >= 0 && index < known_count ? &known_games[index] : nullptr;
}

void prof_hash_game_file(const char* folder, const char* name, int* count) {
  if (!folder || !name || !count || *count < 0 || *count >= PROF_MAX_SCANNED_FILES) return;
  // Longer names would not fit the row's 13 bytes.
  if (std::strlen(name) > 12) return;
  int kind = game_file_kind(name);
  if (kind < 0) return;
  char path[1024];
  if (!join_path(path, sizeof path, folder, name)) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  if (!is_regular(f)) {
    std::fclose(f);
    return;
  }
  GameFileHash& row = scanned[*count];
  // Carriage returns are dropped for scripts only, where they are line ends; in an archive they
  // are data.
  hash_stream(f, kind == 1, &row.digest);
  std::fclose(f);
  text_copy_cut(row.name, sizeof row.name, name);
  row.kind = kind;
  // Advanced only on success, so a skipped file leaves no gap and its slot is reused.
  ++*count;
}

// Bounded by the table's size, as the caller holds the scan count; rows past that count may be
// left from an earlier scan.
const GameFileHash* prof_scanned_file(int index) {
  return index >= 0 && index < PROF_MAX_SCANNED_FILES ? &scanned[index] : nullptr;
}

int prof_find_known_game(const char* folder, char* archive_name, size_t archive_size, char* script_name,
                         size_t script_size) {
  if (archive_name && archive_size) archive_name[0] = 0;
  if (script_name && script_size) script_name[0] = 0;
  if (!folder || !archive_name || !script_name || archive_size < 13 || script_size < 13) return 0;
  // Read before the scan, so without a list no file is hashed.
  if (prof_read_known_games(folder) == 0) return 0;

  int count = 0;
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  while (struct dirent* entry = readdir(dir)) {
    if (count >= PROF_MAX_SCANNED_FILES) break;
    prof_hash_game_file(folder, entry->d_name, &count);
  }
  closedir(dir);

  // List rows form the outer loop, so the earliest row with a match wins, whatever order readdir
  // gave the files in.
  for (int k = 0; k < known_count; ++k) {
    for (int s = 0; s < count; ++s) {
      if (!(known_games[k].digest == scanned[s].digest)) continue;
      // A match through a script leaves the archive name empty.
      if (scanned[s].kind == 0) text_copy_cut(archive_name, archive_size, scanned[s].name);
      if (known_games[k].script[0])
        text_copy_cut(script_name, script_size, known_games[k].script);
      else
        script_from_base(script_name, script_size, scanned[s].name);
      return 1;
    }
  }
  return 0;
}

char** prof_known_game_args(const char* folder, const char* program, int* count) {
  if (count) *count = 0;
  char archive[16], script[16];
  if (!prof_find_known_game(folder, archive, sizeof archive, script, sizeof script)) return nullptr;
  text_copy_cut(known_program, sizeof known_program, program ? program : "dravo");
  int n = 0;
  known_args[n++] = known_program;
  if (archive[0]) {
    std::snprintf(known_archive_word, sizeof known_archive_word, "-QAR%s", archive);
    known_args[n++] = known_archive_word;
  }
  std::snprintf(known_script_word, sizeof known_script_word, "-QSC%s", script);
  known_args[n++] = known_script_word;
  // Closed with a null like argv, which count leaves out: DEMO.QAR gives "dravo", "-QARDEMO.QAR",
  // "-QSCDEMO.QSC" and count 3.
  known_args[n] = nullptr;
  if (count) *count = n;
  return known_args;
}

int prof_known_script_for(const char* archive_name, char* script_name, size_t script_size) {
  if (script_name && script_size) script_name[0] = 0;
  if (!archive_name || !archive_name[0] || std::strlen(archive_name) > 12 || !script_name || script_size < 13)
    return 0;
  // One archive is remembered, with "not found" kept too, so repeated questions do not hash it
  // again.
  if (cached_state != -1 && strcasecmp(cached_archive, archive_name) == 0) {
    if (cached_state == 1) text_copy_cut(script_name, script_size, cached_script);
    return cached_state;
  }
  text_copy_cut(cached_archive, sizeof cached_archive, archive_name);
  cached_script[0] = 0;
  // Set to "not found" before the search, so each way it can fail leaves a valid answer in the
  // cache.
  cached_state = 0;
  const char* base = base_folder();
  if (base && prof_read_known_games(base) > 0) {
    // A missing archive matches nothing (not even a row listing the digest of nothing).
    Sha256Digest digest;
    if (sha256_file(archive_name, &digest)) {
      for (int k = 0; k < known_count; ++k) {
        if (!(known_games[k].digest == digest)) continue;
        if (known_games[k].script[0]) {
          text_copy_cut(cached_script, sizeof cached_script, known_games[k].script);
          cached_state = 1;
        }
        // The first row with this digest settles it, even when it names no script: the answer is
        // then 0, where prof_find_known_game would build a name.
        break;
      }
    }
  }
  if (cached_state == 1) text_copy_cut(script_name, script_size, cached_script);
  return cached_state;
}
