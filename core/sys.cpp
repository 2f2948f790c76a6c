/*
 * Wraps the C library, POSIX write and SDL for memory, console output, time and the base path.
 * Console text goes through plat_write_stderr, which notes whether it ended a line. The line
 * functions read that note to decide whether a line feed must come first.
 */
#include "core/sys.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the last character written to the console ended a line (SDL may log
// from its own threads).
std::atomic<bool> console_at_line_start{true};

char* base_path = nullptr;

}  // namespace

// The block comes zeroed, and a size of 0 still asks for one byte, so null means the allocation
// failed.
void* plat_alloc(size_t size) { return std::calloc(size ? size : 1, 1); }

void plat_free(void* block) { std::free(block); }

void plat_write_stderr(const char* text) {
  if (!text) return;
  size_t length = std::strlen(text);
  if (length > 0) console_at_line_start = text[length - 1] == '\n';
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0) {
      // A signal interrupted the write before it took a byte, so the same rest is tried again;
      // another error drops it.
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void plat_write_line(const char* line) {
  if (!line || !line[0]) return;
  if (!console_at_line_start) plat_write_stderr("\n");
  plat_write_stderr(line);
}

void plat_end_console_line() {
  if (!console_at_line_start) plat_write_stderr("\n");
}

void plat_console_line_start() { console_at_line_start = true; }

void plat_format_pointer(const void* address, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  if (!address)
    std::snprintf(buffer, static_cast<size_t>(size), "(unknown)");
  else
    std::snprintf(buffer, static_cast<size_t>(size), "%p", address);
}

uint64_t clock_ns() { return SDL_GetTicksNS(); }
uint64_t clock_ms() { return SDL_GetTicks(); }

const char* plat_base_path() {
  // Asked again on each call until SDL gives a path; the copy is then kept.
  if (!base_path) {
    const char* p = SDL_GetBasePath();
    if (p) base_path = strdup(p);
  }
  return base_path;
}
