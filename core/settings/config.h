// The settings store and the settings file `dravo.cfg` beside the program.
//
// In memory the file is kept line for line, whatever the number of its lines,
// so that a rewrite keeps every line it did not change (comments and blank
// lines too). The store is what the engine reads of it: an ordered list of at
// most 128 key/value entries in which a key may repeat, those of the keys it
// knows taken first. The engine never reads settings directly: the store is
// turned into option words for the option parser (the engine's options.h puts
// the store into effect), and only the key variables, key aliases and
// joystick bindings are applied from the store itself.
#pragma once
#include <cstddef>
#include <cstdint>

struct SettingsEntry {
  char key[64];     // at most 63 characters
  char value[1024]; // at most 1023 characters
};

constexpr int CFG_MAX_ENTRIES = 128;
constexpr int CFG_MAX_WORDS = 96;
constexpr int CFG_WORD_SIZE = 24;  // 23 characters and the terminator
constexpr int CFG_ARGS_MAX_WORDS = 64;

// The option words a store turns into; `list` points at `words` and ends with null.
struct CfgOptionWords {
  char words[CFG_MAX_WORDS][CFG_WORD_SIZE];
  int count;
  char* list[CFG_MAX_WORDS + 1];
};

// Sets the settings file's path from the program path: the program's folder
// followed by "dravo.cfg", or the bare name in the working folder.
void cfg_set_path(const char* program_path);
const char* cfg_path();

// The store. Keys compare exactly. A change goes to the file's lines; the
// store then holds what a start-up would read of them, so an entry added past
// 128 is written but not in the store unless its key is one the engine reads
// and the store has foreign entries to give up for it.
void cfg_clear();
void cfg_add(const char* key, const char* value);
void cfg_remove(const char* key);
// Removes the entries of the key whose value drop takes, keeping the others
// as they are, where they are.
void cfg_remove_if(const char* key, bool (*drop)(const char* value));
void cfg_set(const char* key, const char* value);  // the key moves to the end
void cfg_set_int(const char* key, int value);
int cfg_count(const char* key);
const char* cfg_get_nth(const char* key, int n);
const char* cfg_get(const char* key, const char* fallback);
int cfg_get_int(const char* key, int fallback);
// Entries in store order, for the launcher and the panel.
int cfg_entry_count();
const SettingsEntry* cfg_entry(int index);

// Empties the store and reads the file; 1 when read, 0 when it cannot be opened.
int cfg_read(const char* path);
int cfg_read_default();
// Replaces `cfg_path()` with the lines, through a temporary file in the same
// folder that is renamed over it: 1 when the file was written, 0 when nothing
// was. A file that may not be written (cfg_check_writable) or that is there
// but could not be read is never replaced.
int cfg_write();
// Why the last cfg_write gave 0 ("cannot write PATH (reason)", "cannot read
// PATH (reason)"), or "" after one that gave 1.
const char* cfg_write_error();
// After a cfg_write that gave 1: the settings set since the file was read
// that a start-up would pass over, behind more than 128 entries of keys the
// engine reads ("PATH holds more than 128 settings, and res_w, res_h set here
// lie past the 128 that dravo reads"), or "".
const char* cfg_write_unread();
// The console line for a write that gave `written`: "dravo: settings not
// saved: WHY" when nothing was written, "dravo: settings saved, but ..." when
// settings were written that the engine would not read; nothing otherwise.
void cfg_say_write(int written);
// Whether the settings file may be written now: the one decision of the
// launcher, Run, the panel and the game's end. The file, when there, must be
// no folder, its own permission (its mode bits, to root as to anyone) must
// let it be written, and it must read to its end; its folder must take new
// files. 1, or 0 with "cannot write PATH (reason)" or "cannot read PATH
// (reason)" in `why`. Nothing is left behind.
int cfg_check_writable(char* why, size_t size);

// The separators of a value's words: blanks and tabs.
inline bool cfg_is_blank(char c) { return c == ' ' || c == '\t'; }
// The first two words of the text (blanks and tabs separate), 63 characters each.
void cfg_split_pair(const char* text, char first[64], char second[64]);
// Reads a decimal integer as the option parser does (sign, leading digits,
// no digit reads 0); saturates instead of overflowing.
int32_t eng_read_number(const char* text);

// Turns the store into option words; gives their count.
int cfg_to_option_words(CfgOptionWords* out);
// The store's side of putting it into effect (the engine's cfg_apply): the
// source name (null for "dravo.cfg") names it in messages from the begin to
// the finish, and the begin says in one line when the store passed entries
// over; the finish applies the key variables, key aliases and joystick
// bindings and their switches.
void cfg_begin_apply(const char* source_name);
const char* cfg_source_name();
void cfg_finish_apply();
// Sets every setting of the settings table to the launcher's default, in the
// order of the launcher's defaults.
void cfg_fill_defaults();
