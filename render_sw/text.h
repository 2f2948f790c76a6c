// Texts on the screen: TEXT objects, the bitmap-font drawer (centring,
// condensing, vertical scrolling, clipping), the blinking input cursor and
// the numbers of panel digits.
#pragma once
#include <cstdint>

struct Bitmap;
struct FontDef;
struct ScreenText;
struct StringDef;

constexpr uint32_t TEXT_CONDENSED = 0x02;  // one pixel less per character
constexpr uint32_t TEXT_CENTER_X = 0x04;
constexpr uint32_t TEXT_CENTER_Y = 0x08;
constexpr uint32_t TEXT_CENTER = 0x0C;
constexpr uint32_t TEXT_NARROW = 0x2000;   // two pixels less per character

// The 16 text slots (empty ones skipped).
void scr_draw_texts();
void scr_draw_text(ScreenText* text);
// A text bound to a DATAVIEW takes its lines from the view.
void scr_text_visible_lines(ScreenText* text);
// Draws the text with the font at (x, y): skip pixels scrolled off the top,
// remaining (optional) the height left, lowered per line. With a target the
// glyphs go into that bitmap (column-major, bottom-up) instead of the plane.
// Returns 0.
int scr_draw_font_string(FontDef* font, const char* text, int32_t x, int32_t y, uint32_t flags, int32_t skip,
                         int32_t* remaining, Bitmap* target, int32_t target_height);
// The same for a STRING, its cursor shown as glyph 127 while it blinks on.
int scr_draw_string_cursor(FontDef* font, StringDef* string, int32_t x, int32_t y, uint32_t flags, int32_t skip,
                           int32_t* remaining, Bitmap* target, int32_t target_height);
// A panel's digits: right-aligned in length characters.
void scr_draw_number(FontDef* font, int32_t value, int32_t length, int32_t x, int32_t y);
// Integer to text in base 2..36 (an empty text for another base); output
// holds at least 34 bytes.
void scr_int_to_text(int32_t value, char* output, int32_t base);
int32_t scr_text_line_count(const char* text);

// A font's glyphs are the cells of its source image counted along its rows of
// cells. Those of a digit font (3 or 11 glyphs) stand for '0', '1', ... with a
// blank last; every other font's glyph k stands for character k.
// The glyph of character c, or -1 when the font has none.
int32_t scr_font_glyph_of(const FontDef* font, uint8_t c);
// The character glyph k stands for.
int32_t scr_font_character_of(const FontDef* font, int32_t k);
// The column and row of glyph k's cell in the source image; the font has
// cells (cells_per_row above 0).
void scr_font_glyph_cell(const FontDef* font, int32_t k, int32_t* col, int32_t* row);
// Compiles every glyph of the font's source pixels into one code area (for
// the current pitch). 1, or -1 (reported) leaving the font without glyphs.
int scr_font_build_glyphs(FontDef* font);
// The font's glyphs for the plane's current pitch (rebuilt when it changed);
// false when the font has none.
bool scr_font_ready(FontDef* font);
// Every line after a line feed counts the line feed as one character.
int32_t scr_text_longest_line(const char* text);
