// The one road by which the engine reads resources: the patch store, the open
// archive, then the file system (case-insensitive, DOS short names, search folders).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Sha256Digest;

constexpr int FILE_MAX_SEARCH_PATHS = 15;
constexpr size_t FILE_PATH_MAX = 767;    // a resolved path
constexpr size_t FILE_FOLDER_MAX = 511;  // the folder part of a path
constexpr size_t FILE_NAME_BUFFER = 512; // what callers pass for resolved names

// Search folders as the script wrote them, ended by a null entry.
extern char* file_search_paths[FILE_MAX_SEARCH_PATHS + 1];

// Opens a regular file for reading (binary), exactly as given or else by
// folder listings without regard to case: the folder part written either way
// (backslashes or slashes), each of its parts and the base name matched as on
// DOS, with short names NAME~N.EXT standing for the one long name they fit.
// Null when none or more than one entry fits. out (optional) receives the path
// opened.
std::FILE* file_open_nocase(const char* path, char* out, size_t out_size);
// Tries "folder\name", then "folder/name".
std::FILE* file_open_in_folder(const char* folder, const char* name, char* out, size_t out_size);
// For an absolute DOS or Unix folder, tries its tails as folders relative to the
// current folder, longest first: C:\GAMES\FOO\DATA as GAMES/FOO/DATA, FOO/DATA, DATA.
std::FILE* file_open_in_dos_folder(const char* folder, const char* name, char* out, size_t out_size);
// 1 and the resolved path: the name as given, then each search folder; else 0
// with the name copied unchanged.
int file_find(const char* name, char* out, size_t out_size);
// The whole file in a new buffer (two zero bytes after the data); null and
// length 0 for a missing, empty or unreadable file.
uint8_t* file_read_all(const char* path, int32_t* length);

// Loads a resource whole; the buffer has two zero bytes after the data and is
// freed by the caller with mem_free. Null (and length 0) when not found.
uint8_t* file_load(const char* name, int32_t* length);
uint8_t* file_load_resource(const char* name, int32_t* length);
// The script error report of a resource that the loader could not give.
void file_report_unloadable(const char* name);
// As file_load without the patch store: the archive, then the file system.
uint8_t* file_load_unpatched(const char* name, int32_t* length);
// The length file_load_unpatched would give, without reading the data (an
// archive entry's most decodable bytes, a file's size); -1 when it would give none.
int64_t file_unpatched_length(const char* name);
// The SHA-256 digest and length of what file_load_unpatched would give, read
// through a fixed buffer, so that a large resource is never held whole. 1, or
// 0 when it would give none.
int file_digest_unpatched(const char* name, Sha256Digest* digest, int32_t* length);
// Updates the loading window, then streams into dest when one is given, else loads whole.
uint8_t* file_load_or_stream(const char* name, int32_t* length, uint8_t* dest);
// What file_load_or_stream calls first: the platform's loading-window update,
// installed when video starts (null: nothing).
void file_set_load_hook(void (*hook)());

// Streamed reading, one stream at a time. A non-empty name starts a stream (the
// previous one ends); an empty or null name continues it. *length holds the
// wanted count and gets the count delivered. Gives dest, or null (length 0)
// when nothing more comes, which also ends the stream.
uint8_t* file_stream_read(const char* name, int32_t* length, uint8_t* dest);
void file_stream_close();

// 0 when the resource exists (patch store, the name as given, or the whole name
// as an archive entry), -2 when not, -1 for a null name.
int file_resource_exists(const char* name);
// 2 when the name's text from its first "." is ".QXT" (any case), else 1.
int file_is_qxt(const char* name);

// 1 when added or already listed (or for a null folder); 0 with an error report
// when 15 are listed, or when out of memory.
int file_add_search_path(const char* folder);
void file_clear_search_paths();
