// TEXT objects and the bitmap-font drawer.
#include "render_sw/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "core/types.h"
#include "render_sw/compiled.h"
#include "render_sw/screen.h"
#include "render_sw/sw.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/records/world.h"

namespace {

constexpr uint8_t kCursorGlyph = 127;
// The cursor shows while this bit of the total time is clear, so it is on for 8 whole units of
// that clock and off for the next 8.
constexpr Fixed kBlinkBit = 8 * FIXED_ONE;

// The drawer compares a cell's end with right and bottom by a strict less-than, so a cell that
// ends exactly on either is dropped: with right 320 and an advance of 8 the last pen position
// drawn is 311.
struct Clip {
  int32_t left, top, right, bottom;
};

Clip clip_for(const Bitmap* target) {
  // A target bitmap takes whole cells up to its edges.
  if (target) return {0, 0, target->width + 1, target->height + 1};
  // Only the clip changes for view-relative text; the pen is not shifted by the view's corner.
  if (scr_view_relative) {
    ViewRect view = input_view_rect();
    return {view.x, view.y, view.x + view.width, view.y + view.height};
  }
  return {0, 0, plat_plane_width(), plat_plane_height()};
}

// The cell of the source image that holds character c; false without one.
bool glyph_cell(const FontDef* f, uint8_t c, int32_t* col, int32_t* row) {
  int32_t k = scr_font_glyph_of(f, c);
  if (k < 0) return false;
  scr_font_glyph_cell(f, k, col, row);
  return true;
}

// Copies the glyph's opaque pixels into a column-major, bottom-up bitmap.
void glyph_into(const FontDef* f, uint8_t c, Bitmap* target, int32_t x, int32_t y) {
  int32_t col, row;
  if (!f->source || !target->pixels || !glyph_cell(f, c, &col, &row)) return;
  for (int32_t cx = 0; cx < f->cell_w; ++cx)
    for (int32_t cy = 0; cy < f->cell_h; ++cy) {
      size_t sx = static_cast<size_t>(col * f->cell_w + cx);
      // Cell rows count from the top but the pixels are stored bottom-up, hence the flip: in an
      // image 64 high with cells 8 high, the top line of cell row 1 is at 64 - 1 - 8 = 55.
      size_t sy = f->image_h - 1 - static_cast<size_t>(row * f->cell_h + cy);
      uint8_t v = f->source[sx * f->image_h + sy];
      if (v)
        target->pixels[static_cast<size_t>(x + cx) * target->height + (target->height - 1 - (y + cy))] = v;
    }
}

// The line feed itself is not counted, so it does not shift a centred line.
int32_t line_length(const char* p) {
  int32_t n = 0;
  while (p[n] && p[n] != '\n') ++n;
  return n;
}

}  // namespace

int32_t scr_font_glyph_of(const FontDef* font, uint8_t c) {
  int32_t k;
  // With 11 glyphs '0' to '9' give 0 to 9 and the blank gives 10; a minus sign or a letter has no
  // glyph.
  if (font->digit_font) {
    if (c == ' ') k = font->glyph_count - 1;
    else if (c >= '0' && c < '0' + font->glyph_count - 1) k = c - '0';
    else return -1;
  } else {
    k = c;
  }
  // Requiring cells_per_row above 0 here keeps scr_font_glyph_cell from dividing by zero.
  return k < font->glyph_count && font->cells_per_row > 0 ? k : -1;
}

int32_t scr_font_character_of(const FontDef* font, int32_t k) {
  if (!font->digit_font) return k;
  // The inverse of scr_font_glyph_of for glyphs the font has: in an 11-glyph font 3 gives '3' and
  // 10 gives the blank.
  return k == font->glyph_count - 1 ? ' ' : '0' + k;
}

void scr_font_glyph_cell(const FontDef* font, int32_t k, int32_t* col, int32_t* row) {
  // A digit font that fits in one row has all its glyphs in row 0. Otherwise k is split by the row
  // length: 16 cells per row put glyph 35 at column 3, row 2.
  int32_t per_row =
      font->digit_font && font->cells_per_row >= font->glyph_count ? font->glyph_count : font->cells_per_row;
  *col = k % per_row;
  *row = k / per_row;
}

int32_t scr_text_line_count(const char* text) {
  // Null and empty texts count as one line, and a trailing line feed opens another: "a\n" has 2.
  int32_t lines = 1;
  for (const char* p = text; p && *p; ++p) lines += *p == '\n';
  return lines;
}

int scr_font_build_glyphs(FontDef* f) {
  if (!f) return -1;
  // The old area goes first and the table is cleared with it, so that a build that fails below
  // leaves no glyph pointing into freed memory.
  f->code = mem_free(f->code);
  for (CompiledBitmap*& g : f->glyphs) g = nullptr;
  int32_t w = f->cell_w, h = f->cell_h, count = f->glyph_count;
  if (!f->source || w <= 0 || h <= 0 || count <= 0 || count > FONT_GLYPHS || f->cells_per_row <= 0) return -1;
  // Room for the longest program of every glyph, so that no cell size overruns.
  int64_t area = int64_t{count} * (img_compiled_bound(w, h) + int64_t(alignof(CompiledBitmap)));
  auto* code = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(area)));
  if (!code) return -1;
  // One scratch cell serves all glyphs; the loops below overwrite every pixel of it, so nothing
  // carries over.
  std::vector<uint8_t> cell(static_cast<size_t>(w) * h);
  uint8_t* cursor = code;
  const uint8_t* end = code + area;
  for (int32_t k = 0; k < count; ++k) {
    int32_t col, row;
    scr_font_glyph_cell(f, k, &col, &row);
    for (int32_t cx = 0; cx < w; ++cx)
      for (int32_t cy = 0; cy < h; ++cy) {
        size_t sx = static_cast<size_t>(col * w + cx), sy = f->image_h - 1 - static_cast<size_t>(row * h + cy);
        cell[static_cast<size_t>(cx) * h + (h - 1 - cy)] = f->source[sx * f->image_h + sy];
      }
    // The compiler moves cursor past what it wrote, so the glyphs lie one after another and cursor
    // ends at the used size.
    CompiledBitmap* glyph = img_compile_bitmap_into(w, h, cell.data(), &cursor, end);
    if (!glyph) {
      mem_free(code);
      for (CompiledBitmap*& g : f->glyphs) g = nullptr;
      msg_report_error("a character of the FONT %s cannot be compiled", f->name ? f->name : "");
      return -1;
    }
    // Filed by character, not by glyph number, so the drawer can index with the text's byte: the
    // blank of an 11-glyph font is glyph 10 but goes to slot 32.
    f->glyphs[scr_font_character_of(f, k)] = glyph;
  }
  // The area is cut to its used size, the glyphs moved with it.
  size_t used = static_cast<size_t>(cursor - code);
  // If this allocation fails, the larger area is simply kept and the glyph pointers stay as they
  // are.
  auto* cut = static_cast<uint8_t*>(mem_alloc(used ? used : 1));
  if (cut) {
    std::memcpy(cut, code, used);
    for (CompiledBitmap*& g : f->glyphs)
      if (g) g = reinterpret_cast<CompiledBitmap*>(cut + (reinterpret_cast<uint8_t*>(g) - code));
    mem_free(code);
    code = cut;
  }
  f->code = code;
  // Compiled glyphs fit one pitch only; scr_font_ready compares this value to know when to rebuild
  // them.
  f->stride = img_compile_stride();
  return 1;
}

bool scr_font_ready(FontDef* f) {
  if (!f) return false;
  if (f->code && f->stride == img_compile_stride()) return true;
  // Without source pixels nothing can be rebuilt, so such a font counts as ready with whatever
  // code it has.
  if (!f->source) return f->code != nullptr;
  return scr_font_build_glyphs(f) > 0;
}

int32_t scr_text_longest_line(const char* text) {
  int32_t longest = 0, line = 0;
  for (const char* p = text; p && *p; ++p) {
    // The count restarts before the line feed itself is added, so "ab\ncd" gives 3, not 2.
    if (*p == '\n') line = 0;
    ++line;
    longest = std::max(longest, line);
  }
  return longest;
}

void scr_int_to_text(int32_t value, char* output, int32_t base) {
  if (!output) return;
  output[0] = 0;
  if (base < 2 || base > 36) return;
  char digits[40];
  int n = 0;
  // Only base 10 shows a sign; other bases show the 32-bit pattern, so -1 in base 16 is
  // "ffffffff".
  bool negative = base == 10 && value < 0;
  uint32_t v = static_cast<uint32_t>(value);
  // Negating as unsigned also holds for the lowest value, whose magnitude does not fit an int32_t.
  if (negative) v = 0u - v;
  // Digits come out lowest first and are reversed below; the do loop makes zero give "0" rather
  // than an empty text.
  do {
    uint32_t d = v % static_cast<uint32_t>(base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= static_cast<uint32_t>(base);
  } while (v);
  char* out = output;
  if (negative) *out++ = '-';
  while (n) *out++ = digits[--n];
  *out = 0;
}

int scr_draw_font_string(FontDef* font, const char* text, int32_t x, int32_t y, uint32_t flags, int32_t skip,
                         int32_t* remaining, Bitmap* target, int32_t /*target_height*/) {
  if (!font || !text) return 0;
  // Compiled glyphs are needed only for the plane; drawing into a target reads the source pixels.
  if (!target && !scr_font_ready(font)) return 0;
  Clip clip = clip_for(target);
  int32_t cell_h = font->cell_h;
  const char* p = text;
  bool ran_out = false;
  if (skip >= 1) {
    // An empty line still takes up the part of it not scrolled off: skip 10 with cells 16 high
    // lowers remaining by 6.
    if (!*p) {
      if (remaining) *remaining = *remaining + skip - cell_h;
      return 0;
    }
    // Whole lines are dropped until skip is used up, including one only partly scrolled off. With
    // skip 20 and cells 16 high two lines go and skip ends at -12, so the third line starts 12
    // pixels below y.
    while (skip > 0) {
      const char* lf = std::strchr(p, '\n');
      skip -= cell_h;
      if (!lf) {
        ran_out = true;
        p += std::strlen(p);
        break;
      }
      p = lf + 1;
    }
  }
  int32_t overshoot = skip < 0 ? skip : 0;
  y -= overshoot;
  if (remaining) {
    *remaining = *remaining + overshoot - cell_h;
    // A line needs at least one pixel more than its own height; the same test stops the loop
    // below.
    if (*remaining < 1) return 0;
  }
  if (ran_out) return 0;
  // Both flags together take three pixels off.
  int32_t advance = font->cell_w - ((flags & TEXT_CONDENSED) ? 1 : 0) - ((flags & TEXT_NARROW) ? 2 : 0);
  auto line_start = [&](const char* line) {
    return (flags & TEXT_CENTER_X) ? x - line_length(line) * (advance / 2) : x;
  };
  // The block of lines from the first drawn one to the end is centred on y.
  if (flags & TEXT_CENTER_Y) {
    // Counted from p, after the skipping, so lines scrolled off do not weigh in the centring.
    int32_t lines = 1;
    for (const char* q = p; *q; ++q) lines += *q == '\n';
    y -= static_cast<int32_t>(int64_t{lines} * cell_h / 2);
  }
  int32_t pen = line_start(p);
  for (; *p; ++p) {
    if (*p == '\n') {
      if (remaining) {
        *remaining -= cell_h;
        if (*remaining < 1) break;
      }
      y += cell_h;
      pen = line_start(p + 1);
      continue;
    }
    uint8_t c = static_cast<uint8_t>(*p);
    // Clipping is by whole cells, never by part of one. The sums are 64-bit so that positions near
    // the integer limit do not wrap round into the clip.
    bool inside = pen >= clip.left && y >= clip.top && int64_t{pen} + advance < clip.right &&
                  int64_t{y} + cell_h < clip.bottom;
    if (inside) {
      if (target) {
        plat_text_hook();
        glyph_into(font, c, target, pen, y);
      } else if (font->glyphs[c]) {
        scr_draw_compiled_bitmap(pen, y, font->glyphs[c]);
      }
    }
    // The pen moves on for clipped characters and those without a glyph too, so the rest of the
    // line keeps its place.
    pen += advance;
  }
  return 0;
}

int scr_draw_string_cursor(FontDef* font, StringDef* string, int32_t x, int32_t y, uint32_t flags, int32_t skip,
                           int32_t* remaining, Bitmap* target, int32_t target_height) {
  if (!string || !string->text) return 0;
  char* text = string->text;
  int32_t at = string->cursor;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // A cursor past the text (or past the spare byte) shows no cursor.
  bool cursor = at >= 0 && at <= length && (at < length || string->capacity >= length + 2);
  if (!cursor) return scr_draw_font_string(font, text, x, y, flags, skip, remaining, target, target_height);
  // Without a clock the cursor stays on.
  bool blink_on = !vm_skill_total_time || !(*vm_skill_total_time & kBlinkBit);
  // The glyph is written into the string's own text for the time of the call, so the text must be
  // writable. At the end of the text it replaces the terminator, which then has to move one byte
  // on.
  char saved = text[at], saved_next = at == length ? text[at + 1] : 0;
  if (blink_on) {
    text[at] = static_cast<char>(kCursorGlyph);
    if (at == length) text[at + 1] = 0;
  }
  scr_draw_font_string(font, text, x, y, flags, skip, remaining, target, target_height);
  // Both bytes must be put back after drawing, or the cursor glyph would become part of the
  // string.
  text[at] = saved;
  if (at == length) text[at + 1] = saved_next;
  return 0;
}

void scr_draw_number(FontDef* font, int32_t value, int32_t length, int32_t x, int32_t y) {
  if (!font || length < 1) return;
  // Three glyphs are '0', '1' and the blank, so the number is shown in binary.
  int32_t base = font->glyph_count == 3 ? 2 : 10;
  constexpr int kPad = 35;
  char buffer[kPad + 40];
  std::memset(buffer, ' ', kPad);
  int64_t shown = value;
  if (font->glyph_count == 11 && shown < 0) {
    // No minus glyph: the magnitude (as unsigned for the lowest value).
    uint32_t magnitude = 0u - static_cast<uint32_t>(value);
    char digits[40];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    char* out = buffer + kPad;
    while (n) *out++ = digits[--n];
    *out = 0;
  } else {
    scr_int_to_text(static_cast<int32_t>(shown), buffer + kPad, base);
  }
  int32_t end = kPad + static_cast<int32_t>(std::strlen(buffer + kPad));
  // The last length characters are taken: 42 in length 5 gives three blanks and "42", while 12345
  // in length 3 gives "345".
  int32_t start = std::max(0, end - length);
  scr_draw_font_string(font, buffer + start, x, y, 0, 0, nullptr, nullptr, 0);
}

void scr_text_visible_lines(ScreenText* t) {
  if (!t || !t->dataview || !t->dataview->database || !t->strings) return;
  Database* db = t->dataview->database;
  if (t->viewpos < 0 || (t->viewpos >> 10) >= db->record_count) return;
  // One line per column of the record; a column that holds no STRING gives none.
  int32_t given = 0;
  // The bound by string_count keeps the writes below inside the strings array.
  for (int32_t column = 0; column < db->field_count && column < t->string_count; ++column) {
    StringDef* line = db_view_line(t->dataview, t->viewpos >> 10, column);
    t->strings[column] = line;
    if (!line) continue;
    // The index is fixed-point, counts from 1 and skips empty columns: if column 0 holds no line,
    // index 2 picks the line of column 2. Without a match current stays as it was.
    if (int64_t{++given} * FIXED_ONE == t->index) t->current = line;
  }
}

void scr_draw_text(ScreenText* t) {
  if (!t || !t->font) return;
  if (t->size_y < 0) t->size_y = 0;
  if (t->offset_y < 0) t->offset_y = 0;
  if (!t->strings) return;
  if (t->dataview) {
    scr_text_visible_lines(t);
  } else if (t->index >= FIXED_ONE && (t->index >> 10) <= t->string_count) {
    t->current = t->strings[(t->index >> 10) - 1];
  }
  int32_t remaining = t->size_y >> 10;
  int32_t offset = t->offset_y >> 10;
  bool decided = false;
  int32_t skip = 0;
  int64_t c = 0;
  for (int32_t i = 0; i < t->string_count && remaining >= 1; ++i) {
    StringDef* s = t->strings[i];
    if (!s || !s->text) continue;
    if (!decided) {
      // Finds the string in which the scroll offset falls: with cells 16 high, offset 40 and
      // strings of 2 and 3 lines, the first ends at 32, so the second is drawn with skip 8.
      int64_t d = c + int64_t{t->font->cell_h} * s->line_count;
      if (d >= offset) {
        skip = static_cast<int32_t>(offset - c);
        decided = true;
      }
      c = d;
    }
    if (!decided) continue;
    // The drawer lowers remaining as it goes, so the height used so far places each string below
    // the last.
    int32_t y = (t->obj.y >> 10) + (t->size_y >> 10) - remaining;
    scr_draw_string_cursor(t->font, s, t->obj.x >> 10, y, t->obj.flags, skip, &remaining, nullptr, 0);
    // Only the first string shown is partly scrolled off.
    skip = 0;
  }
}

void scr_draw_texts() {
  for (ScreenObject* s : scr_text_slots)
    if (s && s->type == SCREEN_TEXT) scr_draw_text(reinterpret_cast<ScreenText*>(s));
}
