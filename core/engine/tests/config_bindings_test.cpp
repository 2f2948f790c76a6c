// Key aliases and joystick bindings applied from the settings store.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/options.h"
#include "core/input/input.h"
#include "core/settings/config.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Clears the store before and after, so no row reaches a later call. Aliases and joystick bindings
// are not reset here, so calls within one test build on each other.
std::string apply(const Entries& entries) {
  cfg_clear();
  for (const auto& [k, v] : entries) cfg_add(k.c_str(), v.c_str());
  testing::internal::CaptureStderr();
  cfg_apply(nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  cfg_clear();
  return out;
}

// Each pair is target first, then source, the order of a row's two names: "HOME SPACE" reads back
// as {71, 57}.
Pairs aliases() {
  Pairs out;
  for (int i = 0; i < input_alias_count(); ++i) out.emplace_back(input_alias_at(i)->target, input_alias_at(i)->source);
  return out;
}

const Pairs kDefaults = {{71, 57}, {79, 46}, {57, 18}, {18, 33}, {29, 52}};

class SettingsBindings : public testing::Test {
 protected:
  // The option defaults bring back the aliases in kDefaults; the joystick bindings are cleared by
  // a call of their own.
  void SetUp() override {
    eng_option_defaults();
    input_joybind_clear();
  }
  void TearDown() override {
    eng_option_defaults();
    input_joybind_clear();
  }
};

TEST_F(SettingsBindings, RebindRowsReplaceTheAliases) {
  ASSERT_EQ(aliases(), kDefaults);
  // Names match in either case, and mouse buttons share the aliases' number range with keys:
  // MOUSE_LEFT is 128, MOUSE_RIGHT 129. A bad row is reported and skipped while the good ones
  // still replace the defaults.
  EXPECT_EQ(apply({{"rebind", "HOME SPACE"},
                   {"rebind", "mouse_left e"},
                   {"rebind", "E MOUSE_RIGHT"},
                   {"rebind", "XYZ A"},
                   {"rebind", "A"}}),
            "\n dravo.cfg: rebind  XYZ A  not understood "
            "\n dravo.cfg: rebind  A   not understood ");
  EXPECT_EQ(aliases(), (Pairs{{71, 57}, {128, 18}, {18, 129}}));

  // Without rebind rows the aliases stay, unless rebind_none asks to remove them.
  apply({{"rebind_none", "0"}});
  // The three aliases left by the apply above, not the five defaults.
  EXPECT_EQ(aliases().size(), 3u);
  apply({{"rebind_none", "1"}});
  EXPECT_TRUE(aliases().empty());
  // rebind_none has no say when there are rebind rows.
  apply({{"rebind_none", "1"}, {"rebind", "A B"}});
  EXPECT_EQ(aliases(), (Pairs{{30, 48}}));
}

TEST_F(SettingsBindings, SeventeenthRebindIsRefused) {
  Entries rows;
  const char* keys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q"};
  for (const char* k : keys) rows.emplace_back("rebind", std::string(k) + " SPACE");
  // The rows replace the five defaults, so A to P fill all 16 places and Q gets the same message
  // as an unknown name.
  EXPECT_EQ(apply(rows), "\n dravo.cfg: rebind  Q SPACE  not understood ");
  EXPECT_EQ(aliases().size(), 16u);
}

TEST_F(SettingsBindings, RebindDropRemovesEveryEqualAlias) {
  input_alias_add(71, 57);  // a second HOME from SPACE
  // One row drops both equal aliases and prints a line for each. "A B" names real keys but matches
  // no alias, so it passes silently, unlike the unknown FOO BAR.
  EXPECT_EQ(apply({{"rebind_drop", "HOME SPACE"}, {"rebind_drop", "FOO BAR"}, {"rebind_drop", "A B"}}),
            "\n dravo.cfg: rebind  HOME SPACE  dropped "
            "\n dravo.cfg: rebind  HOME SPACE  dropped "
            "\n dravo.cfg: rebind_drop  FOO BAR  not understood ");
  EXPECT_EQ(aliases(), (Pairs{{79, 46}, {57, 18}, {18, 33}, {29, 52}}));
}

TEST_F(SettingsBindings, JoybindRows) {
  input_joybind_add(1, 5, 0, 30);
  apply({{"x", "1"}});
  EXPECT_EQ(input_joybind_count(), 1);  // no joybind rows: the bindings stay

  // Three good rows replace the binding added above, giving a count of 3, not 4. Source numbers
  // end at 31: axis 31 is taken, button 32 refused.
  EXPECT_EQ(apply({{"joybind", "BTN0 SPACE"},
                   {"joybind", "AXIS1- MOUSE_LEFT"},
                   {"joybind", "aXIS31+ mouse_middle"},
                   {"joybind", "BTN32 A"},
                   {"joybind", "BTN1 NOKEY"},
                   {"joybind", "POV0 A"}}),
            "\n dravo.cfg: joybind  BTN32 A  not understood "
            "\n dravo.cfg: joybind  BTN1 NOKEY  not understood "
            "\n dravo.cfg: joybind  POV0 A  not understood ");
  ASSERT_EQ(input_joybind_count(), 3);
  struct Row {
    uint32_t kind, number, target_kind, target;
  };
  // Source kind 1 is a button, 2 an axis's plus side, 3 its minus side. Target kind 0 is a key, 1
  // a mouse button counted from 0, so AXIS1- MOUSE_LEFT gives {3, 1, 1, 0}.
  const Row rows[] = {{1, 0, 0, 57}, {3, 1, 1, 0}, {2, 31, 1, 2}};
  for (int i = 0; i < 3; ++i) {
    const JoyBinding* b = input_joybind_at(i);
    EXPECT_EQ(b->source_kind, rows[i].kind) << i;
    EXPECT_EQ(b->source, rows[i].number) << i;
    EXPECT_EQ(b->target_kind, rows[i].target_kind) << i;
    EXPECT_EQ(b->target, rows[i].target) << i;
  }
}

}  // namespace
