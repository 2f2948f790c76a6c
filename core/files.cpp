/*
 * Finds and loads resources by name, whole or in pieces, from the patch store first, then the
 * archive, then the disk. On disk a name is tried as spelled, then without regard to case or as a
 * DOS short name, first as given and then under each search path. Whole loads give a buffer of
 * their own, while streamed reads go on from one shared stream, so a call that names a resource
 * closes the one before. The unpatched functions leave out the patch store.
 */
#include "core/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "core/archive.h"
#include "core/common/sha256.h"
#include "core/common/text.h"
#include "core/msg.h"
#include "core/patchstore.h"

// Ends at the first null; the extra slot holds that end mark when every place is taken. The
// strings are copies owned by this table.
char* file_search_paths[FILE_MAX_SEARCH_PATHS + 1];

namespace {

void (*load_hook)() = nullptr;

enum class StreamKind { None, Memory, Archive, Plain };

// The one resource being read in pieces. The kind tells which source is in use, and stream_reset
// releases whatever is held.
struct FileStream {
  StreamKind kind = StreamKind::None;
  uint8_t* memory = nullptr;  // owned copy of a patched or replaced resource
  int32_t memory_length = 0;
  int32_t position = 0;
  std::FILE* file = nullptr;
  // Names the archive read begun by arc_stream_start; 0 means that it could not begin.
  uint32_t archive_ticket = 0;
  // Caps each read from an archive. For a plain file it starts at 0x7fffffff and decides nothing,
  // as fread finds the end.
  int32_t remaining = 0;
};

FileStream stream;

// Only regular files are resources: a folder opens too, but must never end a
// search or stand for a file.
std::FILE* open_file(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  struct stat st;
  // The open file is examined, not the path, so the check and the later reads concern the same
  // file.
  if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    f = nullptr;
  }
  return f;
}

bool is_folder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// "<folder>/<name>" (name alone for an empty folder, no doubled separator after
// "/"); false when it does not fit.
bool join(char* out, size_t size, const char* folder, const char* name) {
  size_t n = std::strlen(folder);
  const char* separator = n == 0 || folder[n - 1] == '/' ? "" : "/";
  int written = std::snprintf(out, size, "%s%s%s", folder, separator, name);
  // snprintf gives the length it needed, so a result equal to size means that the text was cut.
  return written >= 0 && size_t(written) < size;
}

// Both separators count, and a path that ends in one gives an empty name.
const char* base_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// The short-name form PREFIX~DIGITS.EXT; gives the prefix length and the
// extension (from the last dot), or false for an ordinary name.
bool short_name(const char* name, size_t* prefix_length, const char** extension) {
  // RESOUR~1.QXT gives the prefix length 6 and the extension ".QXT". There must be something
  // before the tilde and only digits between it and the last dot, so a second dot after the tilde
  // fails as well.
  const char* tilde = std::strchr(name, '~');
  const char* first_dot = std::strchr(name, '.');
  const char* last_dot = std::strrchr(name, '.');
  if (!tilde || !last_dot || (first_dot && first_dot < tilde)) return false;
  if (tilde == name || last_dot <= tilde + 1) return false;
  for (const char* p = tilde + 1; p < last_dot; ++p)
    if (*p < '0' || *p > '9') return false;
  size_t prefix = size_t(tilde - name);
  if (prefix > 15) return false;
  *prefix_length = prefix;
  *extension = last_dot;
  return true;
}

// An 8.3 name: such an entry has no long name a "~" name could stand for.
bool valid_short_name(const char* name) {
  if (std::strpbrk(name, " +,;=[]")) return false;
  const char* dot = std::strchr(name, '.');
  if (dot && std::strchr(dot + 1, '.')) return false;
  size_t before = dot ? size_t(dot - name) : std::strlen(name);
  if (before < 1 || before > 8) return false;
  if (!dot) return true;
  size_t after = std::strlen(dot + 1);
  return after >= 1 && after <= 3;
}

// LONGRE~1.QAR can stand for Longresource.qar: the first 6 letters and the extension agree, and
// the entry is too long to be an 8.3 name. The digits after the tilde are not compared, so several
// entries may match; find_entry counts them, and its callers accept exactly one.
bool entry_matches(const char* entry, const char* base, bool is_short, size_t prefix, const char* extension) {
  if (text_equal_nocase(entry, base)) return true;
  if (!is_short) return false;
  size_t len = std::strlen(entry);
  if (len <= prefix || valid_short_name(entry)) return false;
  const char* dot = std::strrchr(entry, '.');
  // The prefix has to lie wholly before the extension.
  if (!dot || size_t(dot - entry) < prefix) return false;
  return text_equal_nocase(dot, extension) && text_equal_nocase_n(entry, base, prefix);
}

// Looks in folder for the one entry that base names (its exact name, the same
// without regard to case, or a DOS short name for it) and that is a regular
// file, or a folder when want_folder. Gives the number of such entries (0, 1,
// or 2 for more), with the name of the first in found.
int find_entry(const char* folder, const char* base, bool want_folder, char* found, size_t found_size) {
  size_t prefix = 0;
  const char* extension = nullptr;
  bool is_short = short_name(base, &prefix, &extension);
  DIR* dir = opendir(folder[0] ? folder : ".");
  if (!dir) return 0;
  int matches = 0;
  while (dirent* e = readdir(dir)) {
    if (!entry_matches(e->d_name, base, is_short, prefix, extension)) continue;
    bool folder_kind = e->d_type == DT_DIR, file_kind = e->d_type == DT_REG;
    // Some file systems give no type, and a link has to be followed to learn what it leads to;
    // stat settles both.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      char path[FILE_PATH_MAX + 1];
      struct stat st;
      if (!join(path, sizeof path, folder, e->d_name) || stat(path, &st) != 0) continue;
      folder_kind = S_ISDIR(st.st_mode);
      file_kind = S_ISREG(st.st_mode);
    }
    // Tested before counting, so a folder with the wanted name does not make a file ambiguous, nor
    // the other way round.
    if (want_folder ? !folder_kind : !file_kind) continue;
    if (++matches > 1) break;
    text_copy_cut(found, found_size, e->d_name);
  }
  closedir(dir);
  return matches;
}

// The folder part of a path as it lies on disk: backslashes become slashes and
// each part that is not there as spelled is looked for without regard to case
// (the one folder it names, as for file names). False when some part is
// missing or ambiguous, or the result is too long.
bool resolve_folder(const char* folder, char* out, size_t out_size) {
  char spelled[FILE_FOLDER_MAX + 1];
  size_t n = std::strlen(folder);
  if (n > FILE_FOLDER_MAX) return false;
  for (size_t i = 0; i <= n; ++i) spelled[i] = folder[i] == '\\' ? '/' : folder[i];
  if (is_folder(spelled)) {
    text_copy_cut(out, out_size, spelled);
    return true;
  }
  char resolved[FILE_PATH_MAX + 1] = "";
  // strtok_r drops leading separators, so the root has to be put in first or an absolute path
  // would turn into a relative one.
  if (spelled[0] == '/') std::strcpy(resolved, "/");
  char* save = nullptr;
  // Builds the path one part at a time. For Data\SAVE with data/Save on disk, spelled is
  // "Data/SAVE" and resolved goes from "" to "data" to "data/Save".
  for (char* part = strtok_r(spelled, "/", &save); part; part = strtok_r(nullptr, "/", &save)) {
    char next[FILE_PATH_MAX + 1];
    if (!join(next, sizeof next, resolved, part)) return false;
    // A part that exists as spelled is taken at once, so it wins over others that differ only in
    // case. The two dot names are never searched for.
    if (std::strcmp(part, ".") != 0 && std::strcmp(part, "..") != 0 && !is_folder(next)) {
      char found[256];
      if (find_entry(resolved, part, true, found, sizeof found) != 1) return false;
      if (!join(next, sizeof next, resolved, found)) return false;
    }
    std::memcpy(resolved, next, sizeof resolved);
  }
  if (std::strlen(resolved) > FILE_FOLDER_MAX) return false;
  // An empty folder has no parts and comes out as the current one.
  text_copy_cut(out, out_size, resolved[0] ? resolved : ".");
  return true;
}

void stream_reset() {
  if (stream.memory) stream.memory = mem_free(stream.memory);
  if (stream.file) std::fclose(stream.file);
  stream = FileStream{};
}

// The archive part of loading: the first entry with the resource's base name.
// An entry whose sizes no buffer can hold is passed over like a missing one.
int archive_index(const char* name) {
  int index = arc_find(base_name(name));
  if (index < 0 || !qar_entry_readable(arc_directory.entries[index])) return -1;
  return index;
}

// An archive entry goes before a file on disk. If that entry fails to load, the result is null and
// the disk is not tried.
uint8_t* load_unpatched(const char* name, int32_t* length) {
  int index = archive_index(name);
  if (index >= 0) return arc_load_entry(index, length);
  char path[FILE_NAME_BUFFER];
  if (!file_find(name, path, sizeof path)) return nullptr;
  return file_read_all(path, length);
}

// Gives the bytes read, at most want; with 10 bytes left and 64 wanted it gives 10. At 0 or less
// the source has ended or failed, and file_stream_read closes the stream.
int32_t stream_chunk(uint8_t* dest, int32_t want) {
  int32_t got = 0;
  switch (stream.kind) {
    case StreamKind::Memory: {
      int32_t left = stream.memory_length - stream.position;
      got = want < left ? want : left;
      if (got > 0) std::memcpy(dest, stream.memory + stream.position, size_t(got));
      stream.position += got > 0 ? got : 0;
      break;
    }
    case StreamKind::Archive:
      got = arc_stream_read(stream.archive_ticket, dest, want < stream.remaining ? want : stream.remaining);
      break;
    case StreamKind::Plain:
      got = int32_t(std::fread(dest, 1, size_t(want), stream.file));
      break;
    case StreamKind::None:
      break;
  }
  if (got > 0) stream.remaining -= got;
  return got;
}

// Follows the order of file_load. A patch that is listed but cannot be loaded falls through to the
// archive and the disk. It sets up a stream that is already reset, so the caller closes the old
// one first.
bool stream_open(const char* name) {
  char path[FILE_NAME_BUFFER];
  if (patch_lookup(name, path, sizeof path)) {
    patch_log_use(name, path);
    int32_t length = 0;
    uint8_t* data = patch_load(name, &length);
    if (data) {
      stream.kind = StreamKind::Memory;
      // The stream owns this buffer from here on, and stream_reset frees it.
      stream.memory = data;
      stream.memory_length = length;
      stream.remaining = length;
      return true;
    }
  }
  int index = archive_index(name);
  if (index >= 0) {
    stream.archive_ticket = arc_stream_start(index);
    if (!stream.archive_ticket) return false;
    stream.kind = StreamKind::Archive;
    stream.remaining = int32_t(arc_directory.entries[index].unpacked_size);
    return true;
  }
  if (!file_find(name, path, sizeof path)) return false;
  stream.file = file_open_nocase(path, nullptr, 0);
  if (!stream.file) return false;
  stream.kind = StreamKind::Plain;
  stream.remaining = 0x7fffffff;
  return true;
}

}  // namespace

std::FILE* file_open_nocase(const char* path, char* out, size_t out_size) {
  if (!path || !path[0]) return nullptr;
  // An exact name needs no folder scan, and it wins even where another entry differs only in case.
  if (std::FILE* f = open_file(path)) {
    text_copy_cut(out, out_size, path);
    return f;
  }
  const char* base = base_name(path);
  if (!*base) return nullptr;
  char folder[FILE_FOLDER_MAX + 1] = "";
  bool has_folder = base != path;
  if (has_folder) {
    // The separator is left off: "data/a.qxt" gives 4 characters. Right under the root it is the
    // whole folder, so that case keeps the 1 character "/".
    size_t n = base - 1 == path ? 1 : size_t(base - 1 - path);
    if (n > FILE_FOLDER_MAX) return nullptr;
    char spelled[FILE_FOLDER_MAX + 1];
    std::memcpy(spelled, path, n);
    spelled[n] = 0;
    if (!resolve_folder(spelled, folder, sizeof folder)) return nullptr;
  }
  char found[256];
  // Two entries that fit are as bad as none: the name is refused, not guessed.
  if (find_entry(folder, base, false, found, sizeof found) != 1) return nullptr;
  char resolved[FILE_PATH_MAX + 1];
  if (!join(resolved, sizeof resolved, folder, found)) return nullptr;
  std::FILE* f = open_file(resolved);
  if (f) text_copy_cut(out, out_size, resolved);
  return f;
}

std::FILE* file_open_in_folder(const char* folder, const char* name, char* out, size_t out_size) {
  if (!folder || !name) return nullptr;
  char path[FILE_PATH_MAX + 1];
  for (const char* form : {"%s\\%s", "%s/%s"}) {
    int n = std::snprintf(path, sizeof path, form, folder, name);
    // The buffer has one byte more than FILE_PATH_MAX, so a path of exactly that length still fits
    // with its end mark.
    if (n < 0 || size_t(n) > FILE_PATH_MAX) return nullptr;
    if (std::FILE* f = file_open_nocase(path, out, out_size)) return f;
  }
  return nullptr;
}

// Tries the tails of an absolute folder from the longest to the shortest, relative to the working
// directory. C:\GAMES\KLAT is tried as GAMES/KLAT and then as KLAT.
std::FILE* file_open_in_dos_folder(const char* folder, const char* name, char* out, size_t out_size) {
  if (!folder || !name) return nullptr;
  bool drive = ((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') && folder[1] == ':' && folder[2];
  // Relative folders are refused; file_find has already tried them as they are.
  if (!drive && folder[0] != '/' && folder[0] != '\\') return nullptr;
  for (const char* p = folder; *p; ++p) {
    if (*p != '/' && *p != '\\') continue;
    // A doubled or final separator starts no tail of its own.
    if (!p[1] || p[1] == '/' || p[1] == '\\') continue;
    char tail[FILE_FOLDER_MAX + 1];
    size_t n = std::strlen(p + 1);
    if (n > FILE_FOLDER_MAX) continue;
    for (size_t i = 0; i <= n; ++i) tail[i] = p[1 + i] == '\\' ? '/' : p[1 + i];
    if (std::FILE* f = file_open_in_folder(tail, name, out, out_size)) return f;
  }
  return nullptr;
}

int file_find(const char* name, char* out, size_t out_size) {
  if (!name) {
    text_copy_cut(out, out_size, "");
    return 0;
  }
  std::FILE* f = file_open_nocase(name, out, out_size);
  for (int i = 0; !f && file_search_paths[i]; ++i) {
    f = file_open_in_folder(file_search_paths[i], name, out, out_size);
    if (!f) f = file_open_in_dos_folder(file_search_paths[i], name, out, out_size);
  }
  if (f) {
    // The file was opened only to prove that it can be; the caller gets the path in out and opens
    // it again.
    std::fclose(f);
    return 1;
  }
  // After a failure out holds the name as it was asked for, not the last path tried.
  text_copy_cut(out, out_size, name);
  return 0;
}

uint8_t* file_read_all(const char* path, int32_t* length) {
  if (length) *length = 0;
  if (!path || !path[0]) return nullptr;
  std::FILE* f = open_file(path);
  if (!f) return nullptr;
  struct stat st;
  uint8_t* buffer = nullptr;
  // Lengths are i32 and buffers two bytes longer than the data; a folder opens
  // but is no resource.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7FFFFFFD) {
    size_t size = size_t(st.st_size);
    // The size was limited to 0x7FFFFFFD, so with the two extra bytes it is at most 0x7FFFFFFF.
    buffer = static_cast<uint8_t*>(mem_alloc(size + 2));
    // A short read gives up the whole buffer, and the length stays 0.
    if (buffer && std::fread(buffer, 1, size, f) != size) buffer = mem_free(buffer);
    if (buffer && length) *length = int32_t(size);
  }
  std::fclose(f);
  return buffer;
}

uint8_t* file_load(const char* name, int32_t* length) {
  if (length) *length = 0;
  if (!name || !name[0]) return nullptr;
  char path[FILE_NAME_BUFFER];
  if (patch_lookup(name, path, sizeof path)) {
    patch_log_use(name, path);
    // A patch that cannot be loaded is no failure yet: the unpatched resource is loaded in its
    // place.
    if (uint8_t* data = patch_load(name, length)) return data;
  }
  return load_unpatched(name, length);
}

uint8_t* file_load_resource(const char* name, int32_t* length) { return file_load_or_stream(name, length, nullptr); }

void file_report_unloadable(const char* name) {
  msg_report_error("%s cannot be loaded: no such file, or it is empty or unreadable", name ? name : "");
}

uint8_t* file_load_unpatched(const char* name, int32_t* length) {
  if (length) *length = 0;
  if (!name || !name[0]) return nullptr;
  return load_unpatched(name, length);
}

namespace {

// The size file_read_all accepts for a file, or -1.
int64_t readable_size(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7FFFFFFD) return -1;
  return int64_t(st.st_size);
}

}  // namespace

int64_t file_unpatched_length(const char* name) {
  if (!name || !name[0]) return -1;
  int index = archive_index(name);
  // This is the upper bound up to which file_digest_unpatched reads an entry; the decoding can
  // stop short of it.
  if (index >= 0) return int64_t(qar_decode_capacity(arc_directory.entries[index], arc_directory.file_size));
  char path[FILE_NAME_BUFFER];
  if (!file_find(name, path, sizeof path)) return -1;
  std::FILE* f = open_file(path);
  if (!f) return -1;
  int64_t size = readable_size(f);
  std::fclose(f);
  return size;
}

int file_digest_unpatched(const char* name, Sha256Digest* digest, int32_t* length) {
  if (length) *length = 0;
  if (!name || !name[0]) return 0;
  int index = archive_index(name);
  if (index >= 0) {
    // The entry decoded piece by piece, as far as a whole load decodes it.
    uint32_t ticket = arc_stream_start(index);
    uint8_t* buffer = ticket ? static_cast<uint8_t*>(mem_alloc_raw(SHA256_STREAM_BUFFER)) : nullptr;
    if (!buffer) return 0;
    uint64_t most = qar_decode_capacity(arc_directory.entries[index], arc_directory.file_size), total = 0;
    Sha256Ctx ctx;
    sha256_init(&ctx);
    // Ends at that bound or at the first read that gives nothing. An entry that stops early still
    // returns 1, with the digest and length of the bytes that were decoded.
    while (total < most) {
      uint64_t want = most - total < SHA256_STREAM_BUFFER ? most - total : SHA256_STREAM_BUFFER;
      int32_t got = arc_stream_read(ticket, buffer, int32_t(want));
      if (got <= 0) break;
      sha256_update(&ctx, buffer, size_t(got));
      total += uint64_t(got);
    }
    sha256_final(&ctx, digest);
    mem_free_raw(buffer);
    if (length) *length = int32_t(total);
    return 1;
  }
  char path[FILE_NAME_BUFFER];
  if (!file_find(name, path, sizeof path)) return 0;
  std::FILE* f = open_file(path);
  if (!f) return 0;
  int64_t size = readable_size(f);
  uint64_t got = 0;
  // The count must equal the size taken before, so a file cut short in between gives no digest of
  // a part.
  bool ok = size > 0 && sha256_read_fd(fileno(f), uint64_t(size), digest, &got) && got == uint64_t(size);
  std::fclose(f);
  if (!ok) return 0;
  if (length) *length = int32_t(size);
  return 1;
}

void file_set_load_hook(void (*hook)()) { load_hook = hook; }

// The hook runs before each load made here, also when the load then fails. Direct calls of
// file_load and file_stream_read do not run it.
uint8_t* file_load_or_stream(const char* name, int32_t* length, uint8_t* dest) {
  if (load_hook) load_hook();
  if (dest) return file_stream_read(name, length, dest);
  return file_load(name, length);
}

// A name starts a new stream and reads its first piece; a null or empty name reads on. The caller
// sets *length to the size wanted before each call and finds the size read in it afterwards. A
// null result means the end or a failure; once a read has been tried, it also closes the stream.
uint8_t* file_stream_read(const char* name, int32_t* length, uint8_t* dest) {
  if (!length) return nullptr;
  int32_t want = *length;
  *length = 0;
  if (!dest || want <= 0) return nullptr;
  if (name && name[0]) {
    file_stream_close();
    if (!stream_open(name)) {
      file_stream_close();
      return nullptr;
    }
  }
  int32_t got = stream_chunk(dest, want);
  if (got <= 0) {
    file_stream_close();
    return nullptr;
  }
  *length = got;
  return dest;
}

void file_stream_close() { stream_reset(); }

// Gives 0 when the resource is found, -1 for a null name and -2 when it is nowhere. The search
// paths are not tried.
int file_resource_exists(const char* name) {
  if (!name) return -1;
  char path[FILE_NAME_BUFFER];
  if (patch_lookup(name, path, sizeof path)) return 0;
  if (std::FILE* f = file_open_nocase(name, nullptr, 0)) {
    std::fclose(f);
    return 0;
  }
  return arc_find(name) >= 0 ? 0 : -2;
}

int file_is_qxt(const char* name) {
  // The first dot decides, so A.B.QXT gives 1 and only a name like A.QXT gives 2.
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  return dot && text_equal_nocase(dot, ".QXT") ? 2 : 1;
}

// A null folder or one already in the table counts as success; 0 means a full table or no memory.
int file_add_search_path(const char* folder) {
  if (!folder) return 1;
  int count = 0;
  for (; file_search_paths[count]; ++count)
    if (text_equal_nocase(file_search_paths[count], folder)) return 1;
  if (count >= FILE_MAX_SEARCH_PATHS) {
    msg_report_error("at most %d search folders can be named", FILE_MAX_SEARCH_PATHS);
    return 0;
  }
  size_t n = std::strlen(folder);
  char* copy = static_cast<char*>(mem_alloc(n + 1));
  if (!copy) return 0;
  std::memcpy(copy, folder, n + 1);
  file_search_paths[count] = copy;
  // The count is below FILE_MAX_SEARCH_PATHS here, so the end mark lands in the extra slot at the
  // latest.
  file_search_paths[count + 1] = nullptr;
  return 1;
}

void file_clear_search_paths() {
  // Each slot takes the null that mem_free gives back, which leaves the table empty and ready for
  // new folders.
  for (int i = 0; file_search_paths[i]; ++i) file_search_paths[i] = mem_free(file_search_paths[i]);
}
