// Small text helpers shared by the runtime and the patch tool.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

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

constexpr char text_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Equality without regard to ASCII case (game files, archive entries, the
// store's resource names). Null equals nothing.
inline bool text_equal_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (text_lower(*a) != text_lower(*b)) return false;
  return *a == *b;
}

// The same over the first n characters of both (which must be there).
inline bool text_equal_nocase_n(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (text_lower(a[i]) != text_lower(b[i])) return false;
  return true;
}

// Text from a file (an archive's entry names) made safe for a terminal: bytes
// below 32 and 127 become "\xNN"; cut to fit out.
inline void text_printable(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  size_t n = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    char piece[5];
    if (c < 32 || c == 127) std::snprintf(piece, sizeof piece, "\\x%02x", c);
    else std::snprintf(piece, sizeof piece, "%c", c);
    size_t len = std::strlen(piece);
    if (n + len + 1 > out_size) break;
    std::memcpy(out + n, piece, len);
    n += len;
  }
  out[n] = '\0';
}
