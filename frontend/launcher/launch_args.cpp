// The launcher's argument list and its preview, from plain values.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/launcher/launcher.h"

// Indexed by LaunchFileKind in launch_pick_file, so the rows must stay in the order of that enum.
// The extension has no dot.
const FileKind launch_file_kinds[4] = {
    {"QBN", "Data file (*.qbn)"},
    {"QLV", "Map (*.qlv)"},
    {"QAR", "Archive (*.qar)"},
    {"QSC", "Script (*.qsc)"},
};

// Formats one word, cut to 511 characters, and appends a heap copy that the list owns. On a failed
// allocation it returns 0 and the words already there stay valid.
int launch_append_arg(ArgList* list, const char* format, ...) {
  char word[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(word, sizeof word, format, args);
  va_end(args);
  // One slot is kept free for the null that ends the list: with capacity 16 and count 15 the array
  // grows to 32 before the 16th word goes in.
  if (list->count + 1 >= list->capacity) {
    int capacity = list->capacity == 0 ? 16 : list->capacity * 2;
    auto* items = static_cast<char**>(std::realloc(list->items, sizeof(char*) * capacity));
    if (!items) return 0;
    list->items = items;
    list->capacity = capacity;
  }
  char* copy = strdup(word);
  if (!copy) return 0;
  list->items[list->count++] = copy;
  list->items[list->count] = nullptr;
  return 1;
}

// Leaves the list empty, so freeing it again does nothing and it can be filled anew.
void launch_free_args(ArgList* list) {
  for (int k = 0; k < list->count; ++k) std::free(list->items[k]);
  std::free(list->items);
  *list = ArgList{};
}

namespace {

// A text longer than limit is refused, so 12 characters pass and 13 do not; an empty text adds no
// word.
struct NameCheck {
  const std::string LaunchValues::*field;
  const char* word;
  size_t limit;
  const char* message;
};

// Steps 2 to 6: the only refusals.
const NameCheck kNameChecks[] = {
    {&LaunchValues::script, "-QSC", 12,
     "The script name is longer than 12 characters. Use Browse: it puts the file name here and "
     "its folder in Game folder."},
    {&LaunchValues::archive, "-QAR", 12, "The archive name is longer than 12 characters."},
    {&LaunchValues::map, "-QLV", 12, "The map name is longer than 12 characters."},
    {&LaunchValues::data_file, "-QBN", 12, "The data-file name is longer than 12 characters."},
    {&LaunchValues::save_path, "-DIR", 127,
     "The save path is too long. Use a folder whose full path is under 128 characters."},
};

// Each value is joined to its switch as one word, such as -NETPORT2300.
void append_network_words(const LaunchValues& v, ArgList* list) {
  if (v.node_on) launch_append_arg(list, "-NODE%d", v.node);
  if (!v.player.empty()) launch_append_arg(list, "-PLAYER%s", v.player.c_str());
  if (!v.peer.empty()) launch_append_arg(list, "-NETIP%s", v.peer.c_str());
  if (v.port_on) launch_append_arg(list, "-NETPORT%d", v.port);
}

}  // namespace

// Points into v, so it lasts no longer than v does; an unknown key gives null.
int32_t* launch_setting(LaunchValues* v, const char* key) {
  const SettingRow* row = setting_find(key);
  return row ? &v->settings[setting_index(*row)] : nullptr;
}

// Word 0 is a placeholder that launch_run_window replaces with the program path. On a refusal it
// returns 0 with the words so far still in the list, so the caller frees the list either way.
int launch_build_args(const LaunchValues& v, ArgList* list, std::string* message) {
  launch_append_arg(list, "velmororvane");
  for (const NameCheck& check : kNameChecks) {
    const std::string& text = v.*check.field;
    if (text.empty()) continue;
    if (text.size() > check.limit) {
      *message = check.message;
      return 0;
    }
    launch_append_arg(list, "%s%s", check.word, text.c_str());
  }
  if (!v.define.empty()) {
    // The switch and its value are two words here, unlike the joined ones above.
    launch_append_arg(list, "-D");
    launch_append_arg(list, "%s", v.define.c_str());
  }
  // The settings, the words of the Network tab before those of the Demo tab.
  bool network = false;
  for (const SettingRow* in_order : setting_rows_in(SettingOrder::Launch)) {
    const SettingRow& row = *in_order;
    if (!network && row.tab == SettingTab::Demo) {
      append_network_words(v, list);
      network = true;
    }
    const SettingRow* number = setting_number_of(row);
    char word[64];
    if (setting_word(row, v.settings[setting_index(row)], number ? v.settings[setting_index(*number)] : 0,
                     SettingWords::Launcher, word, sizeof word))
      launch_append_arg(list, "%s", word);
  }
  // Covers a table with no Demo row, where the loop never adds these words.
  if (!network) append_network_words(v, list);
  return 1;
}

// Shows the refusal message in place of the command when the values are refused. The last word may
// pass the limit, so the text is cut once more at the end.
std::string launch_preview_text(const LaunchValues& v) {
  constexpr size_t kLimit = 4095;
  std::string text;
  if (!v.game_folder.empty()) text = "cd " + v.game_folder + "\n";
  ArgList list;
  std::string message;
  if (!launch_build_args(v, &list, &message)) {
    text += message;
  } else {
    text += "velmororvane";
    for (int k = 1; k < list.count && text.size() < kLimit; ++k) text += std::string(" ") + list.items[k];
  }
  launch_free_args(&list);
  if (text.size() > kLimit) text.resize(kLimit);
  return text;
}

// Matches either case of each letter: QSC gives *.[qQ][sS][cC]. At most 15 characters of the
// extension are used.
std::string launch_filter_pattern(const char* extension) {
  std::string pattern = "*.";
  for (int k = 0; extension[k] && k < 15; ++k) {
    // tolower and toupper need a value in the range of unsigned char, which a negative char is
    // not.
    unsigned char ch = static_cast<unsigned char>(extension[k]);
    pattern += '[';
    pattern += static_cast<char>(std::tolower(ch));
    pattern += static_cast<char>(std::toupper(ch));
    pattern += ']';
  }
  return pattern;
}
