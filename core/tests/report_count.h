// The script error reports a piece of test code raises.
#pragma once
#include "core/msg.h"

// Counted reports raised while running f.
template <typename F>
int reports_during(F f) {
  const int before = msg_error_count;
  f();
  return msg_error_count - before;
}
