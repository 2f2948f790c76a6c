// The font drawer, TEXT objects, the cursor and number formatting.
#include "render_sw/tests/game/screen2d_fixture.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/records/world.h"

namespace {

// Columns x .. x + n - 1 of row y that are not the sentinel, as characters:
// each glyph shows its own colour (its character code).
std::string row_text(int y, int cell, int advance, int x0, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    uint8_t v = Screen2D::at(x0 + i * advance, y);
    out.push_back(v == kSentinel ? '.' : char(v));
  }
  (void)cell;
  return out;
}

}  // namespace

TEST_F(Screen2D, FontDrawerScrollsClipsAndCentres) {
  FontDef* f = font(8, 8);
  struct Case {
    const char* what;
    const char* text;
    int x, y;
    uint32_t flags;
    int skip, remaining;  // remaining -1: no counter
    int probe_x, probe_y;
    uint8_t expected;
  };
  const Case cases[] = {
      {"plain", "AB", 10, 10, 0, 0, -1, 18, 10, 'B'},
      {"SIZE 12: the first line is drawn", "A\nB", 10, 10, 0, 0, 12, 10, 10, 'A'},
      {"SIZE 12: the second is not", "A\nB", 10, 10, 0, 0, 12, 10, 18, kSentinel},
      {"skip 5: the first line goes, the second sits 3 lower", "A\nB", 10, 10, 0, 5, -1, 10, 13, 'B'},
      {"skip 5: nothing above it", "A\nB", 10, 10, 0, 5, -1, 10, 12, kSentinel},
      {"skip past the text draws nothing", "A\nB", 10, 10, 0, 20, -1, 10, 10, kSentinel},
      {"CENTER_X with advance 8 starts 12 left for 3", "ABC", 40, 10, TEXT_CENTER_X, 0, -1, 28, 10, 'A'},
      {"CENTER_Y centres one line", "A", 10, 20, TEXT_CENTER_Y, 0, -1, 10, 16, 'A'},
      {"CONDENSED advances 7", "AB", 10, 10, TEXT_CONDENSED, 0, -1, 17, 10, 'B'},
      {"NARROW advances 6", "AB", 10, 10, TEXT_NARROW, 0, -1, 16, 10, 'B'},
      {"a cell touching the right edge is not drawn", "A", 312, 10, 0, 0, -1, 312, 10, kSentinel},
      {"one pixel further in it is", "A", 311, 10, 0, 0, -1, 311, 10, 'A'},
      {"a cell above the screen is not drawn", "A", 10, -1, 0, 0, -1, 10, 0, kSentinel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(kSentinel);
    int32_t remaining = c.remaining;
    scr_draw_font_string(f, c.text, c.x, c.y, c.flags, c.skip, c.remaining < 0 ? nullptr : &remaining, nullptr, 0);
    EXPECT_EQ(at(c.probe_x, c.probe_y), c.expected);
  }
  // The remaining counter: lowered by a cell for the first line and one for each line feed.
  int32_t remaining = 100;
  scr_draw_font_string(f, "A\nB\nC", 0, 0, 0, 0, &remaining, nullptr, 0);
  EXPECT_EQ(remaining, 100 - 24);
  remaining = 20;
  scr_draw_font_string(f, "", 0, 0, 0, 3, &remaining, nullptr, 0);
  EXPECT_EQ(remaining, 20 + 3 - 8) << "an empty text with a skip";
}

TEST_F(Screen2D, RelativePanelsClipTextsToTheView) {
  FontDef* f = font(4, 4);
  *input_skill_screen_x = 100 * FIXED_ONE, *input_skill_screen_width = 50 * FIXED_ONE;
  scr_view_relative = 1;
  scr_draw_font_string(f, "AAAAAAAAAAAAAAAAAAAA", 90, 0, 0, 0, nullptr, nullptr, 0);
  scr_view_relative = 0;
  // Whole cells only: from x 102 up to the one that ends before x 150.
  EXPECT_EQ(row_text(0, 4, 4, 90, 20), "..." "AAAAAAAAAAA" "......");
  EXPECT_EQ(at(102, 0), 'A');
  EXPECT_EQ(at(101, 0), kSentinel);
}

TEST_F(Screen2D, CursorBlinksAtItsIndexAndNeverPastTheText) {
  FontDef* f = font(4, 4);
  StringDef* s = string("AB");
  struct Case {
    int32_t cursor;
    Fixed total_time;
    const char* shown;
  };
  const char cursor[] = {'A', 'B', 127, 0};
  const Case cases[] = {
      {2, 0, cursor},                    // at the end: glyph 127 after the text
      {0, 0, "\x7f" "B"},
      {2, 8 * FIXED_ONE, "AB"},          // the blink bit set: no cursor
      {3, 0, "AB"},                      // past the text: no cursor, nothing written
      {-1, 0, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    fill(kSentinel);
    s->cursor = c.cursor;
    *vm_skill_total_time = c.total_time;
    scr_draw_string_cursor(f, s, 0, 0, 0, 0, nullptr, nullptr, 0);
    std::string expected = c.shown;
    EXPECT_EQ(row_text(0, 4, 4, 0, int(expected.size()) + 1), expected + ".");
    EXPECT_STREQ(s->text, "AB");
    EXPECT_EQ(s->text[3], 0);
  }
}

TEST(ScreenText, IntegersToText) {
  struct Case {
    int32_t value, base;
    const char* text;
  };
  const Case cases[] = {{-255, 10, "-255"}, {255, 16, "ff"}, {7, 1, ""},        {7, 37, ""},
                        {0, 10, "0"},       {-1, 16, "ffffffff"}, {INT32_MIN, 10, "-2147483648"},
                        {35, 36, "z"},      {5, 2, "101"}};
  for (const Case& c : cases) {
    char out[40];
    std::memset(out, 'x', sizeof out);
    scr_int_to_text(c.value, out, c.base);
    EXPECT_STREQ(out, c.text) << c.value << " base " << c.base;
  }
  EXPECT_EQ(scr_text_line_count("a\nb\n"), 3);
  EXPECT_EQ(scr_text_longest_line("abc\nab"), 3);
  EXPECT_EQ(scr_text_longest_line("ab\nabc"), 4) << "a line after a line feed counts it";
  EXPECT_EQ(scr_text_longest_line(""), 0);
}

TEST_F(Screen2D, NumbersAreRightAlignedInTheirLength) {
  FontDef* plain = font(4, 4);
  FontDef* decimal = font(4, 4, 11);   // "0".."9" and the blank: colours 100..110
  FontDef* binary = font(4, 4, 3);     // "0", "1", blank: 100..102
  auto digits = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      uint8_t v = at(i * 4, 0);
      out.push_back(v == kSentinel ? '.' : v == 110 ? ' ' : char('0' + v - 100));
    }
    return out;
  };
  struct Case {
    FontDef* font;
    int32_t value, length;
    const char* shown;
  };
  const Case cases[] = {
      {decimal, 42, 5, "   42"}, {decimal, 1234567, 5, "34567"}, {decimal, -7, 2, " 7"},
      {decimal, INT32_MIN, 10, "2147483648"}, {decimal, 5, 0, ""}, {decimal, 5, 40, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fill(kSentinel);
    scr_draw_number(c.font, c.value, c.length, 0, 0);
    std::string expected = c.shown;
    if (c.length == 40) {
      // Longer than any number: the padding is limited to the buffer.
      EXPECT_EQ(at(34 * 4, 0), 110);
      EXPECT_EQ(at(35 * 4, 0), 105);
      continue;
    }
    EXPECT_EQ(digits(int(expected.size()) + 1), expected + ".");
  }
  fill(kSentinel);
  scr_draw_number(binary, 5, 3, 0, 0);
  EXPECT_EQ(at(0, 0), 101);
  EXPECT_EQ(at(4, 0), 100);
  EXPECT_EQ(at(8, 0), 101);
  fill(kSentinel);
  scr_draw_number(plain, -7, 2, 0, 0);
  EXPECT_EQ(at(0, 0), '-');
  EXPECT_EQ(at(4, 0), '7');
}

// A font whose cells fill several rows of its image: the compiled glyphs drawn
// on the screen and the copy into a bitmap take each character from the same
// cell, colour k for glyph k (100 + k for a digit font, whose blank is last).
TEST_F(Screen2D, GlyphsComeFromTheirCellAcrossRowsOfTheImage) {
  struct Case {
    const char* what;
    FontDef* font;
    const char* text;
    uint8_t colour;
  };
  const Case cases[] = {
      {"16 a row: A is cell 1 of row 4", font(4, 4, 128, 16), "A", 'A'},
      {"one a row: the last row", font(4, 4, 128, 1), "\x7f", 127},
      {"digits in one column: 9", font(4, 4, 11, 1), "9", 109},
      {"digits in one column: the blank", font(4, 4, 11, 1), " ", 110},
      {"binary digits two a row: 1", font(4, 4, 3, 2), "1", 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(kSentinel);
    scr_draw_font_string(c.font, c.text, 10, 10, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(at(10, 10), c.colour);
    EXPECT_EQ(at(13, 13), kSentinel) << "the cell's hole";
    Bitmap* target = bitmap(4, 4, [](int, int) { return 0; });
    scr_draw_font_string(c.font, c.text, 0, 0, 0, 0, nullptr, target, 4);
    EXPECT_EQ(target->pixels[0 * 4 + (4 - 1 - 0)], c.colour) << "top left";
    EXPECT_EQ(target->pixels[3 * 4 + 0], 0) << "the hole at the bottom right";
  }
}

TEST_F(Screen2D, TextObjectsPickTheirStringAndScroll) {
  FontDef* f = font(8, 8);
  StringDef* a = string("A\nA");
  StringDef* b = string("B");
  StringDef* slots[3] = {a, nullptr, b};
  ScreenText t{};
  obj_text_init(&t);
  t.obj.type = SCREEN_TEXT;
  t.font = f;
  t.strings = slots;
  t.string_count = 3;
  t.index = 3 * FIXED_ONE;
  t.obj.x = 10 * FIXED_ONE, t.obj.y = 20 * FIXED_ONE;
  scr_draw_text(&t);
  EXPECT_EQ(t.current, b);
  EXPECT_EQ(at(10, 20), 'A');
  EXPECT_EQ(at(10, 28), 'A');
  EXPECT_EQ(at(10, 36), 'B') << "the empty slot takes no room";
  // OFFSET_Y 5: the first line goes whole and the second sits 3 pixels below
  // POS_Y; SIZE_Y 12 leaves no room for the third string.
  fill(kSentinel);
  t.offset_y = 5 * FIXED_ONE;
  t.size_y = 12 * FIXED_ONE;
  scr_draw_text(&t);
  EXPECT_EQ(at(10, 23), 'A');
  EXPECT_EQ(at(10, 22), kSentinel);
  EXPECT_EQ(count_not(kSentinel), 8 * 8 - 1);
  // Negative sizes count as 0: nothing is drawn.
  fill(kSentinel);
  t.size_y = -5;
  t.offset_y = -5;
  scr_draw_text(&t);
  EXPECT_EQ(t.size_y, 0);
  EXPECT_EQ(t.offset_y, 0);
  EXPECT_EQ(count_not(kSentinel), 0);
}
