// Linked into every test program of the runtime: each test starts as it would
// in a process of its own, with the option defaults and on a fresh console
// line. Options are one record that many paths write (the window's size
// follows a resize, a profile sets switches), and the console remembers
// whether its last text ended a line, starting the next one with a line feed
// when it did not; without this, a test would see what the test before it
// left there, and pass or fail with the order the tests run in.
#include <gtest/gtest.h>

#include "core/options.h"
#include "core/sys.h"

namespace {

struct EachTestFresh : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    opt = OptionValues{};
    plat_console_line_start();
  }
};

// GoogleTest owns and frees the listener.
const bool registered = (testing::UnitTest::GetInstance()->listeners().Append(new EachTestFresh), true);

}  // namespace
