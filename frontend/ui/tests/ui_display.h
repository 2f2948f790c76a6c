// Test helper: a private X server (Xvfb) for window tests, started once per
// test program and stopped at its exit, and the toolkit started on it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/ui/tests/xvfb_display.h"
#include "frontend/ui/ui.h"

namespace ui_test {

// Gives true with the toolkit started on a fresh Xvfb display.
inline bool start_display() {
  static int state = 0;  // 0 not tried, 1 up, -1 failed
  if (state) return state > 0;
  state = -1;
  if (!xvfb_test::start_xvfb()) return false;
  setenv("GDK_BACKEND", "x11", 1);
  // No accessibility bus or settings daemon in a test run.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  std::string error;
  if (!ui_init(&error)) {
    std::fprintf(stderr, "cannot start the toolkit: %s\n", error.c_str());
    return false;
  }
  state = 1;
  return true;
}

}  // namespace ui_test
