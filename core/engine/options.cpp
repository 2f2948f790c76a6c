#include "core/engine/options.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/clock.h"
#include "core/common/text.h"
#include "core/engine/engine.h"
#include "core/engine/frame.h"
#include "core/engine/profiles.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_sys.h"
#include "core/settings/config.h"
#include "core/settings/settings_table.h"
#include "script/base/defines.h"
#include "world/records/world.h"

namespace {


bool starts_with_nocase(const char* word, const char* prefix) {
  return strncasecmp(word, prefix, std::strlen(prefix)) == 0;
}

bool parse_quietly = false;
void report_unknown(const char* word) {
  if (!parse_quietly) msg_printf("\n option  %s  unknown ", word);
}

// -P without a readable tape: the replay stays off and the game goes on. Both
// option passes meet it; the console names the tape once.
void start_replay_option() {
  static bool told = false;
  if (std::FILE* tape = std::fopen(TAPE_DEFAULT_FILE, "rb")) {
    std::fclose(tape);
    tape_start_replay(nullptr, 0);
    return;
  }
  if (!told) msg_printf("\nDemo tape %s cannot be read - replay mode off", TAPE_DEFAULT_FILE);
  told = true;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Value after at most one "=" or ":".
const char* skip_separator(const char* text) { return (*text == '=' || *text == ':') ? text + 1 : text; }

// How an option takes its value.
enum class Form {
  Whole,     // the whole word is the option
  Prefix,    // any word that begins with it; no value
  JoinedOrNext,       // joined value, or the next word when the word is exactly the option
  JoinedOrNextStop,   // as above; without a next word parsing stops
  Next,      // always the next word (whole word only)
  Joined,    // joined value required
  JoinedEq,  // joined value after at most one "=" or ":"
  Key,       // key option: joined value read by eng_parse_key_option
};

struct OptionRow {
  const char* word;
  Form form;
  void (*apply)(const char* value, const char* word);
};

void set_game_file(char* dst, const char* value) { text_copy_cut(dst, 13, value); }

// A game file given with a folder ("demo/DEMO.QAR", "/games/demo/DEMO.QAR"):
// the folder is the game folder, where the program runs as if started from
// it, and the 12-character rule of DOS names holds for the file name alone.
// Gives the file name; `typed` keeps the path as typed for messages.
const char* split_game_path(const char* path, char* typed) {
  text_copy_cut(typed, ENG_TYPED_PATH_SIZE, path);
  const char* slash = std::strrchr(path, '/');
  if (!slash) return path;
  size_t length = static_cast<size_t>(slash - path);
  if (length == 0) length = 1;  // a file directly under the root folder
  if (length >= sizeof eng_game_folder) length = sizeof eng_game_folder - 1;
  std::memcpy(eng_game_folder, path, length);
  eng_game_folder[length] = 0;
  return slash + 1;
}

void set_game_path(char* dst, char* typed, const char* value) {
  set_game_file(dst, split_game_path(value, typed));
  eng_game_as_typed[0] = 0;
}

// A table row names its variable as a field of opt (a pointer to member) or
// as a global of its own; pointers into opt are not template arguments that
// every compiler takes.
template <auto Var>
int32_t& option_cell() {
  if constexpr (std::is_member_object_pointer_v<decltype(Var)>)
    return opt.*Var;
  else
    return *Var;
}

template <auto Var>
void set_at_least_zero(const char* value, const char*) {
  int32_t v = eng_read_number(value);
  option_cell<Var>() = v < 0 ? 0 : v;
}

template <auto Var>
void set_key(const char* value, const char* word) {
  if (!eng_parse_key_option(value, &option_cell<Var>())) report_unknown(word);
}

template <auto Var, int32_t Value>
void set_switch(const char*, const char*) {
  option_cell<Var>() = Value;
}

void set_v308(int32_t value) { opt.v308 = opt.v308_frames = opt.v308_vm = opt.v308_names = value; }

constexpr OptionRow kOptions[] = {
    // Game files and errors
    {"-QSCERR", Form::Whole, [](const char*, const char*) { msg_echo_errors = 1; }},
    {"-CONSOLE", Form::Whole, [](const char*, const char*) {}},
    {"-QSC", Form::JoinedOrNext,
     [](const char* v, const char*) { set_game_path(eng_script_name, eng_script_as_typed, v); }},
    {"-E", Form::JoinedOrNext, [](const char* v, const char*) { eng_error_limit = eng_read_number(v); }},
    {"-QLV", Form::JoinedOrNext,
     [](const char* v, const char*) {
       set_game_file(eng_map_option, v);
       text_copy_cut(eng_map_as_typed, sizeof eng_map_as_typed, v);
     }},
    {"-QAR", Form::JoinedOrNext,
     [](const char* v, const char*) { set_game_path(eng_archive_name, eng_archive_as_typed, v); }},
    {"-DIR", Form::JoinedOrNext,
     [](const char* v, const char*) {
       text_copy_cut(eng_save_dir, sizeof eng_save_dir, v);
       eng_save_dir_from_script = 0;
     }},
    {"-D", Form::Next,
     [](const char* v, const char*) {
       char name[256];
       text_copy_cut(name, sizeof name, v);
       char* comma = std::strchr(name, ',');
       if (comma) {
         *comma = 0;
         qsc_add_define(name, comma + 1, 3);
       } else {
         qsc_add_define(name, name, 3);
       }
     }},
    {"-QBN", Form::JoinedOrNext,
     [](const char* v, const char*) {
       char name[13];
       if (std::strchr(v, '.')) {
         text_copy_cut(name, sizeof name, v);
       } else {
         char stem[9];
         text_copy_cut(stem, sizeof stem, v);
         std::strcpy(name, stem);
         std::strcat(name, ".QBN");
       }
       plat_set_data_file_name(name);
     }},
    // Network
    {"-NODE", Form::JoinedOrNext,
     [](const char* v, const char*) {
       int32_t n = clamp(eng_read_number(v), -2097152, 2097151);
       net_node_start = n * 1024;
     }},
    {"-NETPORT", Form::JoinedOrNextStop,
     [](const char* v, const char*) {
       int32_t port = eng_read_number(v);
       if (port >= 1 && port <= 65534) net_base_port = port;
     }},
    {"-NETIP", Form::JoinedOrNextStop,
     [](const char* v, const char*) {
       if (v[0]) text_copy_cut(net_peer_address, sizeof net_peer_address, v);
     }},
    {"-COM", Form::JoinedOrNext, [](const char*, const char*) {}},
    {"-PLAYER", Form::JoinedOrNext, [](const char*, const char*) {}},
    {"-MODEM", Form::Prefix, [](const char*, const char*) {}},
    {"-TCP", Form::Prefix, [](const char*, const char*) {}},
    {"-IPX", Form::Prefix, [](const char*, const char*) {}},
    // Devices and demo
    {"-OM", Form::Whole, [](const char*, const char*) { eng_music_request = 128; }},
    {"-OS", Form::Whole, [](const char*, const char*) { eng_sound_request = 64; }},
    {"-NJ", Form::Whole, [](const char*, const char*) { input_device_flags &= ~0x02; }},
    {"-NM", Form::Whole, [](const char*, const char*) { input_device_flags &= ~0x01; }},
    {"-OT", Form::Whole,
     [](const char*, const char*) {
       eng_music_request = 128;
       opt.cd_audio = 0;
       snd_timer_on = 0;
       eng_sound_request = 64;
     }},
    {"-R", Form::Whole, [](const char*, const char*) { tape_start_record(nullptr, 0); }},
    {"-P", Form::Whole, [](const char*, const char*) { start_replay_option(); }},
    {"-WND", Form::Whole, [](const char*, const char*) { eng_display_flags &= ~0x01; }},
    {"-3D_SIMEYE", Form::Whole, [](const char*, const char*) { eng_display_flags |= 0x04 | 0x08; }},
    // Switch pairs
    {"-V308", Form::Whole, [](const char*, const char*) { set_v308(1); }},
    {"-NV308", Form::Whole, [](const char*, const char*) { set_v308(0); }},
    {"-V368Z", Form::Whole, set_switch<&OptionValues::compat368z, 1>},
    {"-NV368Z", Form::Whole, set_switch<&OptionValues::compat368z, 0>},
    {"-PROFILE", Form::Whole, set_switch<&prof_enabled, 1>},
    {"-NOPROFILE", Form::Whole, set_switch<&prof_enabled, 0>},
    {"-TICK16", Form::Whole, set_switch<&OptionValues::deterministic, 1>},
    {"-NTICK16", Form::Whole, set_switch<&OptionValues::deterministic, 0>},
    {"-REBIND", Form::Whole, set_switch<&OptionValues::rebind_enable, 1>},
    {"-NREBIND", Form::Whole, set_switch<&OptionValues::rebind_enable, 0>},
    {"-JBIND", Form::Whole, set_switch<&OptionValues::joybind_enable, 1>},
    {"-NJBIND", Form::Whole, set_switch<&OptionValues::joybind_enable, 0>},
    {"-INTERPTGT", Form::Whole, [](const char*, const char*) {}},
    {"-NINTERPTGT", Form::Whole, [](const char*, const char*) {}},
};

// After the settings table's switch pairs and numbers (setting_rows), which
// come between the rows above and these.
constexpr OptionRow kLateOptions[] = {
    {"-HERECHECK", Form::Prefix,
     [](const char* v, const char*) {
       if (!v[0]) {
         opt.herecheck_threshold = 32;
       } else {
         int32_t n = eng_read_number(skip_separator(v));
         opt.herecheck_threshold = n <= 0 ? 1 : n;
       }
     }},
    {"-FUZZWALK", Form::JoinedEq,
     [](const char* v, const char*) {
       // Unsigned 32 bits: digits beyond that wrap as the original's integer did.
       const char* p = v;
       bool negative = false;
       if (*p == '+' || *p == '-') negative = *p++ == '-';
       uint32_t seed = 0;
       while (*p >= '0' && *p <= '9') seed = seed * 10u + static_cast<uint32_t>(*p++ - '0');
       opt.fuzz_walk_seed = negative ? 0u - seed : seed;
     }},
    {"-FRAMES", Form::JoinedEq, set_at_least_zero<&eng_frames_option>},
    // Key options
    {"-KPANEL", Form::Key, set_key<&OptionValues::key_panel>},
    {"-KFWD", Form::Key, set_key<&OptionValues::key_forward>},
    {"-KBACK", Form::Key, set_key<&OptionValues::key_back>},
    {"-KLEFT", Form::Key, set_key<&OptionValues::key_left>},
    {"-KRIGHT", Form::Key, set_key<&OptionValues::key_right>},
};

// What a word matched: the value it takes (null: none to take), the words it
// consumes, and whether parsing stops there.
struct Match {
  bool matched = false;
  const char* value = nullptr;
  int consumed = 1;
  bool stop = false;
};

// Whether the word is the option in that form; `next` is the word after it.
Match match_form(const char* word, const char* option, Form form, const char* next) {
  Match m;
  const bool exact = strcasecmp(word, option) == 0;
  const bool prefix = starts_with_nocase(word, option);
  const char* joined = word + std::strlen(option);
  switch (form) {
    case Form::Whole:
      if (exact) m = {true, "", 1, false};
      break;
    case Form::Next:
      if (exact) m = next ? Match{true, next, 2, false} : Match{true, nullptr, 1, false};
      break;
    case Form::Prefix:
      if (prefix) m = {true, joined, 1, false};
      break;
    case Form::JoinedOrNext:
    case Form::JoinedOrNextStop:
      if (!prefix) break;
      if (!exact) m = {true, joined, 1, false};
      else if (next) m = {true, next, 2, false};
      else m = {true, nullptr, 1, form == Form::JoinedOrNextStop};
      break;
    case Form::Joined:
    case Form::Key:
      if (prefix && !exact) m = {true, joined, 1, false};
      break;
    case Form::JoinedEq:
      if (prefix && !exact) m = {true, skip_separator(joined), 1, false};
      break;
  }
  return m;
}

template <size_t N>
Match match_rows(const OptionRow (&rows)[N], const char* word, const char* next) {
  for (const OptionRow& row : rows) {
    Match m = match_form(word, row.word, row.form, next);
    if (!m.matched) continue;
    if (m.value && !m.stop) row.apply(m.value, word);
    return m;
  }
  return {};
}

// The settings table's words of the settings with an option variable: a
// switch's two words whole, a number's word with its value joined, clamped to
// the setting's range (the number also turns on the switch it goes with).
Match match_settings(const char* word) {
  for (const SettingRow& row : setting_rows()) {
    if (!row.field) continue;
    int32_t& cell = opt.*row.field;
    if (row.kind == SettingKind::Switch) {
      for (const char* w : {row.on, row.off}) {
        if (!w || strcasecmp(word, w) != 0) continue;
        cell = (w == row.on) != row.inverse ? 1 : 0;
        return {true, "", 1, false};
      }
      continue;
    }
    if (row.kind != SettingKind::Number || !row.on) continue;
    const Form form = row.flags & SETTING_VALUE_AFTER_EQ ? Form::JoinedEq : Form::Joined;
    const Match m = match_form(word, row.on, form, nullptr);
    if (!m.matched) continue;
    const int32_t v = eng_read_number(m.value);
    cell = row.flags & SETTING_NO_UPPER_BOUND ? (v < row.lo ? row.lo : v) : clamp(v, row.lo, row.hi);
    const SettingRow* with = setting_switch_of(row);
    if (with && with->field) opt.*with->field = with->inverse ? 0 : 1;
    return m;
  }
  return {};
}

// A word that names a game file: the script, the archive, or both. Only the
// file name is turned to upper case; a folder before it keeps its spelling.
void take_game_file_word(char* word) {
  char typed[ENG_TYPED_PATH_SIZE];
  char* name = word + (split_game_path(word, typed) - word);
  if (std::strchr(name, '.')) {
    for (char* p = name; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (std::strstr(name, ".QAR")) {
      set_game_file(eng_archive_name, name);
      std::memcpy(eng_archive_as_typed, typed, sizeof typed);
    } else {
      set_game_file(eng_script_name, name);
      std::memcpy(eng_script_as_typed, typed, sizeof typed);
    }
    eng_game_as_typed[0] = 0;
    return;
  }
  char stem[9];
  text_copy_cut(stem, sizeof stem, name);
  std::strcpy(eng_script_name, stem);
  std::strcat(eng_script_name, ".QSC");
  std::strcpy(eng_archive_name, stem);
  std::strcat(eng_archive_name, ".QAR");
  // The word names the game, whichever of its two files it has.
  std::memcpy(eng_game_as_typed, typed, sizeof typed);
  eng_script_as_typed[0] = eng_archive_as_typed[0] = 0;
}

// "/?" asks for the usage, as on DOS; any other word that begins with "/" is
// a path on Linux and names a game file.
bool is_path_word(const char* word) { return word[0] == '/' && std::strcmp(word, "/?") != 0; }

}  // namespace

int eng_parse_key_option(const char* text, int32_t* key) {
  if (!text) return 0;
  text = skip_separator(text);
  if (!text[0]) return 0;
  if (strcasecmp(text, "NONE") == 0) {
    if (key) *key = 0;
    return 1;
  }
  int code = input_key_code(text);
  if (code <= 0) return 0;
  if (key) *key = code;
  return 1;
}

void eng_option_defaults() {
  std::strcpy(eng_script_name, ".QSC");
  std::strcpy(eng_archive_name, ".QAR");
  eng_map_option[0] = 0;
  eng_save_dir[0] = 0;
  eng_save_dir_from_script = 0;
  eng_error_limit = 0;
  plat_set_data_file_name("DRAVO.QBN");
  msg_echo_errors = 0;

  net_node_start = -1024;
  net_base_port = 2300;
  std::strcpy(net_peer_address, "255.255.255.255");

  opt = OptionValues{};
  snd_timer_on = 1;
  input_device_flags = 0x03;
  prof_enabled = 1;
  eng_frames_option = 0;

  input_alias_defaults();
  eng_level_failed = 0;
  eng_clear_frame_state();
}

char eng_game_folder[1024] = "";
char eng_script_as_typed[ENG_TYPED_PATH_SIZE] = "";
char eng_archive_as_typed[ENG_TYPED_PATH_SIZE] = "";
char eng_game_as_typed[ENG_TYPED_PATH_SIZE] = "";
char eng_map_as_typed[ENG_TYPED_PATH_SIZE] = "";

EngGameNames eng_keep_game_names() {
  EngGameNames names;
  std::memcpy(names.script, eng_script_name, sizeof names.script);
  std::memcpy(names.archive, eng_archive_name, sizeof names.archive);
  std::memcpy(names.map_option, eng_map_option, sizeof names.map_option);
  std::memcpy(names.level_map, level_map_name, sizeof names.level_map);
  std::memcpy(names.save_dir, eng_save_dir, sizeof names.save_dir);
  return names;
}

void eng_restore_game_names(const EngGameNames& names, bool save_dir_if_cleared) {
  std::memcpy(eng_script_name, names.script, sizeof names.script);
  std::memcpy(eng_archive_name, names.archive, sizeof names.archive);
  std::memcpy(eng_map_option, names.map_option, sizeof names.map_option);
  std::memcpy(level_map_name, names.level_map, sizeof names.level_map);
  if (!save_dir_if_cleared || !eng_save_dir[0]) std::memcpy(eng_save_dir, names.save_dir, sizeof names.save_dir);
}

int eng_parse_options(int count, char** words, bool quiet) {
  parse_quietly = quiet;
  std::strcpy(eng_script_name, ".QSC");
  std::strcpy(eng_archive_name, ".QAR");
  eng_map_option[0] = 0;
  eng_map_as_typed[0] = 0;
  eng_game_folder[0] = 0;
  eng_script_as_typed[0] = 0;
  eng_archive_as_typed[0] = 0;
  eng_game_as_typed[0] = 0;
  level_map_name[0] = 0;
  eng_save_dir[0] = 0;
  eng_save_dir_from_script = 0;

  int i = 1;
  while (i < count) {
    char* word = words[i];
    if (!word) {
      ++i;
      continue;
    }
    if ((word[0] != '-' && word[0] != '?' && word[0] != '/') || is_path_word(word)) {
      take_game_file_word(word);
      ++i;
      continue;
    }

    const char* next = i + 1 < count ? words[i + 1] : nullptr;
    Match m = match_rows(kOptions, word, next);
    if (!m.matched) m = match_settings(word);
    if (!m.matched) m = match_rows(kLateOptions, word, next);
    if (m.stop) {
      i = count;
      break;
    }
    if (!m.matched) report_unknown(word);
    i += m.consumed;
  }

  if (std::strcmp(eng_script_name, ".QSC") == 0 && eng_archive_name[0] && eng_archive_name[0] != '.') {
    char known[13];
    if (prof_known_script_for(eng_archive_name, known, sizeof known) == 1 && known[0]) {
      set_game_file(eng_script_name, known);
    } else {
      char stem[9];
      const char* dot = std::strrchr(eng_archive_name, '.');
      size_t length = dot ? static_cast<size_t>(dot - eng_archive_name) : std::strlen(eng_archive_name);
      if (length > 8) length = 8;
      std::memcpy(stem, eng_archive_name, length);
      stem[length] = 0;
      std::strcpy(eng_script_name, stem);
      std::strcat(eng_script_name, ".QSC");
    }
  }
  parse_quietly = false;
  return i;
}

// ---- The settings put into effect ----

void cfg_apply_args() {
  const char* args = cfg_get("args", nullptr);
  if (!args || !args[0]) return;
  static char copy[1024];
  text_copy_cut(copy, sizeof copy, args);
  static char* words[CFG_ARGS_MAX_WORDS + 2];
  words[0] = const_cast<char*>(cfg_source_name());
  int count = 1;
  bool more = false;
  char* p = copy;
  while (*p) {
    while (cfg_is_blank(*p)) *p++ = 0;
    if (!*p) break;
    if (count > CFG_ARGS_MAX_WORDS) {
      more = true;
      break;
    }
    words[count++] = p;
    while (*p && !cfg_is_blank(*p)) ++p;
  }
  words[count] = nullptr;
  if (count > 1) eng_parse_options(count, words);
  if (more) msg_printf("\n %s: args past %d words ignored ", cfg_source_name(), CFG_ARGS_MAX_WORDS);
}

void cfg_apply_options() {
  static CfgOptionWords option_words;
  int count = cfg_to_option_words(&option_words);
  if (count < 1) return;
  char* words[CFG_MAX_WORDS + 2];
  words[0] = const_cast<char*>(cfg_source_name());
  for (int i = 0; i < count; ++i) words[i + 1] = option_words.list[i];
  words[count + 1] = nullptr;
  // Settings keys never name game files or the save folder, but the parser
  // resets them at every call; keep what the command line or the "args"
  // entry set, so a profile's "-DIR" is not lost to its other keys.
  EngGameNames names = eng_keep_game_names();
  eng_parse_options(count + 1, words);
  eng_restore_game_names(names);
}

void cfg_apply(const char* name) {
  cfg_begin_apply(name);
  cfg_apply_args();
  cfg_apply_options();
  cfg_finish_apply();
}

void cfg_load_startup() {
  if (cfg_read_default()) {
    cfg_apply(nullptr);
    return;
  }
  if (eng_known_game_found) {
    cfg_clear();
    cfg_fill_defaults();
    cfg_apply("the launcher's defaults (no dravo.cfg)");
    cfg_clear();
  }
}
