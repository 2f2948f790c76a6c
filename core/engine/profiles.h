// Per-game profiles (settings files under velmorpatch/profiles/ applied over
// the player's settings for one game) and the known games beside the program
// (known-games.txt), both recognised by the SHA-256 digest of the game's files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common/sha256.h"

constexpr int PROF_MAX_INDEX_ROWS = 256;
constexpr int PROF_MAX_KNOWN_GAMES = 256;
constexpr int PROF_MAX_SCANNED_FILES = 128;

struct ProfileIndexRow {
  Sha256Digest digest;
  int64_t size;   // bytes
  char name[64];  // the game file's name
};

struct KnownGame {
  Sha256Digest digest;
  char script[13];  // empty when the list names none
};

struct GameFileHash {
  char name[13];
  Sha256Digest digest;
  int32_t kind;  // 1 script, 0 archive
};

// The profile step of start-up: the archive's profile, then the script's, then
// the store holds dravo.cfg again. Gives cfg_read_default's result, 0 when
// profiles are off (-NOPROFILE).
int prof_load();
// Fills the index from <program folder>velmorpatch/profiles/index.
void prof_read_index();
int prof_index_count();
const ProfileIndexRow* prof_index_row(int index);
// Finds and applies the profile of one game file (by name, else by digest).
void prof_find(const char* name, int is_archive);
// Applies one profile file; the game that runs never changes, and the save
// folder changes only when the profile names one.
void prof_apply(const char* path, const char* name);

// SHA-256 of a whole file; an unreadable file gives the digest of nothing.
// Gives 1 when the file was read, 0 when it could not be opened.
int sha256_file(const char* path, Sha256Digest* out);

// Reads <folder>/known-games.txt; gives the row count (0 without the file).
int prof_read_known_games(const char* folder);
const KnownGame* prof_known_game(int index);
// Adds one .QSC or .QAR file of the folder to the scan.
void prof_hash_game_file(const char* folder, const char* name, int* count);
const GameFileHash* prof_scanned_file(int index);
// 1 and both names when a file of the folder is a known game (the archive name
// empty when the game was found through its script); else 0.
int prof_find_known_game(const char* folder, char* archive_name, size_t archive_size, char* script_name,
                         size_t script_size);
// The argument list that starts a known game found in the folder: the program,
// "-QAR<archive>" when there is one, "-QSC<script>". Null when none is found.
char** prof_known_game_args(const char* folder, const char* program, int* count);
// 1 and the script of a known game for this archive (looked up in the program's
// folder, cached for the run); else 0.
int prof_known_script_for(const char* archive_name, char* script_name, size_t script_size);

// Test hook: the folder used instead of the program's folder (null restores it);
// also forgets the cached known script.
void prof_set_base_folder(const char* folder);
