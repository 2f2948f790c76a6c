// Test helper: a private X server (Xvfb) for window tests, started once per
// test program and stopped at its exit, and the toolkit started on it.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/ui/ui.h"

namespace ui_test {

inline pid_t& xvfb_pid() {
  static pid_t pid = 0;
  return pid;
}

inline void stop_xvfb() {
  if (xvfb_pid() > 0) {
    kill(xvfb_pid(), SIGTERM);
    waitpid(xvfb_pid(), nullptr, 0);
    xvfb_pid() = 0;
  }
}

// Gives true with the toolkit started on a fresh Xvfb display.
inline bool start_display() {
  static int state = 0;  // 0 not tried, 1 up, -1 failed
  if (state) return state > 0;
  state = -1;
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  xvfb_pid() = pid;
  std::atexit(stop_xvfb);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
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
