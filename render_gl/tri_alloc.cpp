// Counted, refusable allocation for the triangulation and the region meshes.
#include "render_gl/tri_alloc.h"

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/msg.h"

namespace {

// Byte counts come from malloc_usable_size, which can exceed the size asked for.
TriAllocStats stats = {0, 0, 0};
int64_t allowed_left = -1;  // negative: refuse nothing

bool refuse() {
  if (allowed_left < 0) return false;
  // With 2 allowed, two calls count down to 0 and later ones stop here.
  if (allowed_left == 0) {
    ++stats.refusals;
    return true;
  }
  --allowed_left;
  return false;
}

void taken(void* block) {
  if (!block) return;
  stats.current += malloc_usable_size(block);
  if (stats.current > stats.peak) stats.peak = stats.current;
}

void given_back(void* block) {
  if (!block) return;
  size_t n = malloc_usable_size(block);
  // Stops at 0, since the unsigned count would otherwise wrap.
  stats.current = n < stats.current ? stats.current - n : 0;
}

}  // namespace

void* tri_alloc(size_t bytes) {
  if (refuse()) return nullptr;
  // Zero bytes become one, so null can only mean failure.
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) ++stats.refusals;
  taken(block);
  return block;
}

void* tri_calloc(size_t count, size_t size) {
  // An overflowing product uses up no allowance and counts as no refusal.
  if (size && count > SIZE_MAX / size) return nullptr;
  if (refuse()) return nullptr;
  void* block = std::calloc(count ? count : 1, size ? size : 1);
  if (!block) ++stats.refusals;
  taken(block);
  return block;
}

void* tri_realloc(void* block, size_t bytes) {
  if (refuse()) return nullptr;
  // Read now, because realloc may free the old block.
  size_t before = block ? malloc_usable_size(block) : 0;
  void* grown = std::realloc(block, bytes ? bytes : 1);
  if (!grown) {
    ++stats.refusals;
    return nullptr;
  }
  size_t after = malloc_usable_size(grown);
  // A block that moved was copied while the old one was still held.
  if (grown != block && stats.current + after > stats.peak) stats.peak = stats.current + after;
  stats.current = (before < stats.current ? stats.current - before : 0) + after;
  if (stats.current > stats.peak) stats.peak = stats.current;
  return grown;
}

void tri_free(void* block) {
  // Must come before the free, as the size is read from the live block.
  given_back(block);
  std::free(block);
}

TriAllocStats tri_alloc_stats() { return stats; }

void tri_alloc_reset_peak() { stats.peak = stats.current; }

void tri_alloc_refuse_after(int64_t allowed) { allowed_left = allowed < 0 ? -1 : allowed; }

void tri_shortage(TriShortage* shortage, const char* what_format, ...) {
  // Stays silent until tri_shortage_over clears the flag, so a shortage repeated every frame
  // prints once.
  if (shortage->said) return;
  shortage->said = true;
  char what[256];
  va_list args;
  va_start(args, what_format);
  // Longer text is cut to 255 characters.
  std::vsnprintf(what, sizeof what, what_format, args);
  va_end(args);
  msg_line("dravo: out of memory for %s; it is left out and the frame goes on\n", what);
}
