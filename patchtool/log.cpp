/*
 * Formats a message into a stack buffer and passes it to the installed hook, or else writes and
 * flushes it to a standard stream.
 */
#include "patchtool/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

PtoolLogHook g_hook = nullptr;
void* g_hook_data = nullptr;

void emit(int kind, const char* format, va_list args) {
  char line[1024 + 1];
  int n = std::vsnprintf(line, 1024, format, args);
  if (n < 0) n = 0;
  // vsnprintf returns the untruncated length: for 3000 characters n becomes 1023, so the line feed
  // and terminator fill the last two places.
  if (n > 1023) n = 1023;
  line[n] = '\n';
  line[n + 1] = '\0';
  if (g_hook) {
    g_hook(g_hook_data, kind, line);
    return;
  }
  std::FILE* out = kind == 0 ? stdout : stderr;
  std::fwrite(line, 1, static_cast<size_t>(n) + 1, out);
  // Results and warnings interleave in the order they were made.
  std::fflush(out);
}

}  // namespace

void ptool_set_log_hook(PtoolLogHook hook, void* data) {
  g_hook = hook;
  g_hook_data = data;
}

void ptool_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(0, format, args);
  va_end(args);
}

void ptool_warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(1, format, args);
  va_end(args);
}

