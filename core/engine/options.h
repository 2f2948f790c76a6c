// The one parser of option words (command line, settings file, launcher
// defaults, per-game profiles) and the option defaults.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/options.h"

// Sets every option to its default, installs the default key aliases and
// clears the start-up state flags.
void eng_option_defaults();

// A game file named with a folder ("demo/DEMO.QAR"): the folder, which
// becomes the working folder once, after the first option pass; empty when the
// names had none. The script and archive paths as typed, for messages (empty
// when not given); a word without an extension names the game, whose archive
// or script may be there (`eng_game_as_typed`, empty unless the last game
// word was such a word).
constexpr size_t ENG_TYPED_PATH_SIZE = 1024;
extern char eng_game_folder[1024];
extern char eng_script_as_typed[ENG_TYPED_PATH_SIZE];
extern char eng_archive_as_typed[ENG_TYPED_PATH_SIZE];
extern char eng_game_as_typed[ENG_TYPED_PATH_SIZE];
// The map named with -QLV as typed, before it is cut to a DOS name (empty when not given).
extern char eng_map_as_typed[ENG_TYPED_PATH_SIZE];

// Parses words 1 to count - 1 (word 0 is a program or source name); gives the
// index after the last word consumed. Game-file words containing "." are
// turned to upper case in place. Words it does not know are said on the
// console, unless `quiet` (words parsed, and said, before).
int eng_parse_options(int count, char** words, bool quiet = false);

// The game-file names and the save folder, which every parse resets: kept
// around a parse that must not change which game runs.
struct EngGameNames {
  char script[13];
  char archive[13];
  char map_option[13];  // the map -QLV gave
  char level_map[13];   // the level's map
  char save_dir[128];
};
EngGameNames eng_keep_game_names();
// Puts the names back; the save folder only when the parse left none when
// `save_dir_if_cleared` (a profile's "-DIR" wins over the command line's).
void eng_restore_game_names(const EngGameNames& names, bool save_dir_if_cleared = false);

// The value of a key option: after one optional "=" or ":", "NONE" stores 0
// and a key name stores its code. Gives 0 for an empty text or an unknown name.
int eng_parse_key_option(const char* text, int32_t* key);

// ---- The settings store put into effect (core/settings/config.h) ----

// The "args" entry's words and the store's option words through the option
// parser; the game files and the save folder stay as they were around the
// option words (settings keys never name them).
void cfg_apply_args();
void cfg_apply_options();
// Puts the store into effect; the source name (null for "dravo.cfg") names it
// in messages, among them one line when the store passed entries over.
void cfg_apply(const char* source_name);
// The start-up settings step: the settings file, or the launcher's defaults
// when there is none and the game was found beside the program.
void cfg_load_startup();
