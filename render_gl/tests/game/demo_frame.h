// The demo game in-process with the OpenGL world, as a test fixture: the
// engine started in a scratch folder by each test, everything shut down after.
#pragma once
#include <gtest/gtest.h>

#include "render_gl/tests/game/demo_run.h"
#include "script/base/skill_cells.h"

class DemoWorld : public testing::Test {
 protected:
  // The demo's 800 x 600 plane, shown one to one between bars.
  static constexpr int kWindowW = 1000, kWindowH = 600;

  void TearDown() override { demo_stop(&run_); }

  // Starts the demo in a 1000 x 600 window; `ready_` tells whether the test can go on.
  void start(std::vector<std::string> options = {}) {
    std::string why = demo_start(&run_, kWindowW, kWindowH, std::move(options));
    ready_ = why.empty();
    if (ready_) return;
    if (why.rfind("skip: ", 0) == 0) GTEST_SKIP() << why;
    ADD_FAILURE() << why;
  }

  DemoRun run_;
  bool ready_ = false;
};

// Starts the demo or leaves the test.
#define DEMO_START(...)       \
  do {                        \
    start(__VA_ARGS__);       \
    if (!ready_) return;      \
  } while (0)
