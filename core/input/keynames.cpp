// The key names by which scripts, settings and the launcher name keys.
#include <strings.h>

#include "core/input/input.h"

// Linear searches over one table turn key names into scan codes and back, and a second set of
// lookups numbers the same rows, followed by the three mouse buttons, as one list of targets. Row
// order matters twice: code 13 stands under both APO and EQUALS and the first row gives its name,
// and a row's index is its target entry, so an insertion shifts all later entries. The row with
// the null name ends the walks that carry no count.
const KeyName input_key_names[INPUT_KEY_NAME_ROWS + 1] = {
    {"BKSP", 14},   {"ENTER", 28},  {"ESC", 1},     {"ALT", 56},    {"CTRL", 29},   {"SPACE", 57},
    {"TAB", 15},    {"F1", 59},     {"F2", 60},     {"F3", 61},     {"F4", 62},     {"F5", 63},
    {"F6", 64},     {"F7", 65},     {"F8", 66},     {"F9", 67},     {"F10", 68},    {"F11", 87},
    {"F12", 88},    {"A", 30},      {"B", 48},      {"C", 46},      {"D", 32},      {"E", 18},
    {"F", 33},      {"G", 34},      {"H", 35},      {"I", 23},      {"J", 36},      {"K", 37},
    {"L", 38},      {"M", 50},      {"N", 49},      {"O", 24},      {"P", 25},      {"Q", 16},
    {"R", 19},      {"S", 31},      {"T", 20},      {"U", 22},      {"V", 47},      {"W", 17},
    {"X", 45},      {"Y", 21},      {"Z", 44},      {"CUU", 72},    {"CUD", 80},    {"CUR", 77},
    {"CUL", 75},    {"PGUP", 73},   {"PGDN", 81},   {"HOME", 71},   {"END", 79},    {"INS", 82},
    {"DEL", 83},    {"CAR", 52},    {"CAL", 51},    {"SZ", 12},     {"APO", 13},    {"UE", 26},
    {"PLUS", 27},   {"MINUS", 53},  {"EQUALS", 13}, {"PERIOD", 52}, {"COMMA", 51},  {"BRACKL", 26},
    {"BRACKR", 27}, {"SEMIC", 39},  {"BKSL", 43},   {"SLASH", 53},  {"1", 2},       {"2", 3},
    {"3", 4},       {"4", 5},       {"5", 6},       {"6", 7},       {"7", 8},       {"8", 9},
    {"9", 10},      {"0", 11},      {"PAUSE", 69},  {nullptr, 0},
};

namespace {
// The mouse buttons' names, in code order from INPUT_MOUSE_LEFT.
constexpr const char* kMouseNames[3] = {"MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE"};
}

int input_key_code(const char* name) {
  if (!name) return -1;
  for (const KeyName* row = input_key_names; row->name; ++row)
    if (strcasecmp(row->name, name) == 0) return row->code;
  return -1;
}

const char* input_key_name(int code) {
  // No row is named None, so this answer does not turn back into 0 through input_key_code.
  if (code == 0) return "None";
  for (const KeyName* row = input_key_names; row->name; ++row)
    if (row->code == code) return row->name;
  return nullptr;
}

const char* input_mouse_button_name(int code) {
  if (code < INPUT_MOUSE_LEFT || code > INPUT_MOUSE_MIDDLE) return nullptr;
  return kMouseNames[code - INPUT_MOUSE_LEFT];
}

int input_mouse_button_code(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 3; ++i) {
    // Only lower-case ASCII letters fold; the names hold nothing else that could.
    const char* a = name;
    const char* b = kMouseNames[i];
    // The walk stops at the first difference or at the end of either string. Both must have ended
    // for a match: MOUSE stops with b still at the underscore and is refused.
    while (*a && *b) {
      char c = *a;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != *b) break;
      ++a;
      ++b;
    }
    if (!*a && !*b) return INPUT_MOUSE_LEFT + i;
  }
  return -1;
}

const char* input_target_name(int entry) {
  if (entry < 0 || entry >= INPUT_TARGET_ROWS) return nullptr;
  if (entry < INPUT_TARGET_MOUSE_LEFT) return input_key_names[entry].name;
  return kMouseNames[entry - INPUT_TARGET_MOUSE_LEFT];
}

// A name finds its own row even when it shares its code: EQUALS gives 62, while
// input_target_entry(13) gives 58.
int input_target_find(const char* name) {
  if (!name) return -1;
  for (int entry = 0; entry < INPUT_TARGET_ROWS; ++entry)
    if (strcasecmp(input_target_name(entry), name) == 0) return entry;
  return -1;
}

int input_target_entry(uint32_t code) {
  if (code >= INPUT_MOUSE_LEFT && code <= INPUT_MOUSE_MIDDLE)
    return INPUT_TARGET_MOUSE_LEFT + static_cast<int>(code - INPUT_MOUSE_LEFT);
  // Bounded by the row count, so the closing row's code 0 is never matched and code 0 gives -1.
  for (int entry = 0; entry < INPUT_KEY_NAME_ROWS; ++entry)
    if (static_cast<uint32_t>(input_key_names[entry].code) == code) return entry;
  return -1;
}

uint32_t input_target_code(int entry) {
  // 0 can stand for a bad entry because no named row has that code.
  if (entry < 0 || entry >= INPUT_TARGET_ROWS) return 0;
  if (entry < INPUT_TARGET_MOUSE_LEFT) return static_cast<uint32_t>(input_key_names[entry].code);
  return static_cast<uint32_t>(INPUT_MOUSE_LEFT + entry - INPUT_TARGET_MOUSE_LEFT);
}
