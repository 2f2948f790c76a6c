// Test helper: a private X server (Xvfb) for window tests, started once per
// test program and stopped at its exit; DISPLAY names it.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace xvfb_test {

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

// Gives true with DISPLAY set to a fresh Xvfb display of 1280 x 1024 x 24.
inline bool start_xvfb() {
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
  state = 1;
  return true;
}

}  // namespace xvfb_test
