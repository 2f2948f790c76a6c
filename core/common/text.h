// Small text helpers shared by the runtime and the patch tool.
#pragma once
#include <cstddef>

// Copies src into dst of cap bytes, cutting it to cap - 1 characters; always
// terminates (nothing is written when cap is 0; a null src gives an empty text).
inline void text_copy_cut(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  size_t n = 0;
  if (src) {
    while (n + 1 < cap && src[n]) {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = 0;
}
