// The settings of dravo.cfg that are options, one row each: what the settings
// file's key turns into as option words, what the option parser does with
// those words, and how the launcher and the in-game panel show the setting.
// Every place that reads or writes such a setting goes through its row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/options.h"

enum class SettingKind : uint8_t {
  Switch,  // 0 or 1: a check box
  Number,  // a number in its range: a number box, a slider
  Choice,  // one of a few: radio buttons
};

// The launcher's tab; the panel has the same but for Game and Demo.
enum class SettingTab : uint8_t { Game, Devices, Display, Demo, Enhancements, Keys, Joystick };

// When a change made in the panel takes effect.
enum class SettingApplies : uint8_t {
  Now,
  AtStartup,     // the panel shows it; only the launcher changes it
  NextLevel,     // at the next level load
  OnFullscreen,  // at once when fullscreen, else at the next switch to it
  Launcher,      // the launcher's own: not in the panel
};

enum SettingFlag : uint32_t {
  SETTING_VALUE_AFTER_EQ = 1u << 0,     // a "=" or ":" may stand between the word and its value
  SETTING_NO_UPPER_BOUND = 1u << 1,     // the option word bounds the value below only
  SETTING_LAUNCH_NO_DEFAULT = 1u << 2,  // the launcher leaves out a word that would give the option its default
  SETTING_WITH_ROWS = 1u << 3,          // turns a list of rows on: the panel saves it with the rows
  // How the launcher lays it out.
  SETTING_BESIDE = 1u << 4,         // on the row of the control before it, its label (if any) between
  SETTING_INDENT = 1u << 5,         // its label indented
  SETTING_OWN_ROW = 1u << 6,        // a check box after a blank label in a row of its own, the tooltip on the row
  SETTING_FORM = 1u << 7,           // a number box in a form, its label on the left
  SETTING_PANEL_SECTION = 1u << 8,  // its section is the panel's alone: the launcher draws no box for it
  // How the panel draws its slider.
  SETTING_WIDE = 1u << 9,
  SETTING_PERCENT = 1u << 10,
};

struct SettingChoice {
  const char* label;
  const char* word;  // the launcher's option word for it, null for none
};

struct SettingRow {
  const char* key;
  SettingKind kind = SettingKind::Switch;
  // A switch's words for on and off (either may be absent); a number's word,
  // its value joined to it. Neither for a setting of the launcher alone.
  const char* on = nullptr;
  const char* off = nullptr;
  // A switch whose "on" is said by a number's word and value (-SIMHZ32).
  const char* number = nullptr;
  int32_t def = 0;  // the launcher's default
  int32_t lo = 0, hi = 1;
  // The engine's state: the option variable (`inverse`: it holds the
  // opposite of the key), or a reader of state kept elsewhere; neither for
  // the launcher's own settings.
  int32_t OptionValues::*field = nullptr;
  bool inverse = false;
  int32_t (*read)() = nullptr;
  const char* label = nullptr;        // the launcher's; none for a number beside its switch
  const char* panel_label = nullptr;  // null: the same
  const char* tooltip = nullptr;
  const char* note = nullptr;  // text under the row, lines parted by "\n"
  SettingTab tab = SettingTab::Enhancements;
  const char* section = nullptr;  // the launcher's titled box, the panel's separator
  SettingApplies applies = SettingApplies::Now;
  const char* needs[3] = {};  // switches that must be on for it to be enabled
  uint32_t flags = 0;
  std::span<const SettingChoice> choices = {};
};

// Room the launcher and the panel keep for the rows.
constexpr int SETTING_MAX = 96;

std::span<const SettingRow> setting_rows();

// The orders, besides the table's, that settings go in where the order shows:
// the launcher's argument list, the launcher's save of its controls, its
// defaults as they fill the settings store, and the option words the
// settings file becomes. The save and the defaults take every row; the
// argument list and the option words the rows that give words there.
enum class SettingOrder : uint8_t { Launch, Store, Defaults, Words };
std::span<const SettingRow* const> setting_rows_in(SettingOrder order);
const SettingRow* setting_find(const char* key);
int setting_index(const SettingRow& row);
// The number a switch's "on" stands with, and the switch a number goes with.
const SettingRow* setting_number_of(const SettingRow& row);
const SettingRow* setting_switch_of(const SettingRow& row);

// The engine's state of the setting, as the settings file writes it; 0 with
// *kept false when the engine keeps none.
int32_t setting_engine_value(const SettingRow& row, bool* kept = nullptr);

// The option word of the setting at a value (a switch with a number: joined
// to the number's value); 1 with the word, 0 when it has none. The launcher
// leaves out the words that would give the option its default where the row
// says so, and says a choice's word, which the settings file does not.
enum class SettingWords { File, Launcher };
int setting_word(const SettingRow& row, int32_t value, int32_t number, SettingWords whose, char* out, size_t size);
