// Panels: every element kind against a golden plane, the redraw counters and
// the element edge cases.
#include <algorithm>

#include "core/clock.h"
#include "render_sw/tests/game/screen2d_fixture.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/records/world.h"

namespace {

// Elements live in test storage; the lists are cleared before it goes.
template <typename T>
T* add(std::vector<std::unique_ptr<T>>& store, T** list) {
  store.push_back(std::make_unique<T>());
  T* e = store.back().get();
  while (*list) list = &(*list)->next;
  *list = e;
  return e;
}

}  // namespace

class PanelDrawing : public Screen2D {
 protected:
  void SetUp() override {
    Screen2D::SetUp();
    obj_panel_init(&panel_);
    panel_.obj.type = SCREEN_PANEL;
    panel_.obj.flags = SCREEN_VISIBLE;
  }
  void TearDown() override {
    panel_ = Panel{};
    Screen2D::TearDown();
  }
  PanelRef value_ref(int32_t* cell) { return PanelRef{0, 0, cell, 0}; }
  // Draws one frame over a plane refilled with the sentinel; the pixels written.
  int frame() {
    fill(kSentinel);
    scr_draw_panel(&panel_);
    return count_not(kSentinel);
  }

  Panel panel_{};
  std::vector<std::unique_ptr<PanelDigits>> digits_;
  std::vector<std::unique_ptr<PanelBar>> bars_;
  std::vector<std::unique_ptr<PanelButton>> buttons_;
  std::vector<std::unique_ptr<PanelSlider>> sliders_;
  std::vector<std::unique_ptr<PanelMtext>> mtexts_;
  std::vector<std::unique_ptr<PanelPicture>> pictures_;
  std::vector<std::unique_ptr<PanelWindow>> windows_;
  Skill skill_{};
  Texture texture_{};
  TextureFrame texture_frames_[4]{};
};

TEST_F(PanelDrawing, EveryElementKindMatchesItsGoldenPlane) {
  panel_.map = bitmap(200, 120, [](int x, int y) { return 16 + (x / 10 + y / 10) % 8; });
  panel_.obj.x = 20 * FIXED_ONE, panel_.obj.y = 30 * FIXED_ONE;
  static int32_t score = 1234 * FIXED_ONE, level = 3 * FIXED_ONE, scroll = 40 * FIXED_ONE, side = 2 * FIXED_ONE;
  PanelDigits* d = add(digits_, &panel_.digits);
  *d = {nullptr, 4, 4, 0, FIXED_ONE, 6, value_ref(&score), font(4, 6, 11), 0};
  PanelBar* h = add(bars_, &panel_.bars);
  *h = {nullptr, 4, 14, 0, FIXED_ONE, 10, value_ref(&level), bitmap(30, 40, [](int, int y) { return 40 + y; }), 1, 0};
  PanelBar* v = add(bars_, &panel_.bars);
  *v = {nullptr, 40, 14, 0, 2 * FIXED_ONE, 8, value_ref(&level), bitmap(30, 12, [](int x, int) { return 80 + x; }), 0, 0};
  PanelButton* b = add(buttons_, &panel_.buttons);
  b->x = 80, b->y = 4;
  b->bitmap1 = solid(12, 8, 5);
  b->bitmap2 = bitmap(12, 8, [](int x, int y) { return (x + y) % 2 ? 6 : 0; });
  b->width = 12, b->height = 8;
  skill_ = {"s", 7 * FIXED_ONE, 0, 10 * FIXED_ONE, nullptr, 0};
  PanelSlider* s = add(sliders_, &panel_.sliders);
  s->x = 100, s->y = 4, s->length = 50;
  s->knob = solid(6, 10, 7);
  s->knob_width = 6, s->knob_height = 10, s->vertical = 1, s->skill = &skill_;
  s->travel = 40, s->scale = 40 * FIXED_ONE * FIXED_ONE / (10 * FIXED_ONE), s->position = -1;
  PanelMtext* m = add(mtexts_, &panel_.mtexts);
  m->x = 120, m->y = 60, m->font = font(5, 7), m->string = string("Go!");
  m->bitmap1 = solid(20, 9, 9), m->width = 20, m->height = 9, m->hovered = 1;
  PanelWindow* w = add(windows_, &panel_.windows);
  w->x = 4, w->y = 70, w->width = 40, w->height = 30;
  w->bitmap = bitmap(100, 50, [](int x, int y) { return 120 + (x * 3 + y) % 50; });
  w->bitmap_width = 100, w->bitmap_height = 50;
  w->ref_x = value_ref(&scroll), w->ref_y = value_ref(&scroll);
  texture_.sides = 2, texture_.cycles = 1;
  texture_.frames = texture_frames_;
  texture_frames_[0].bitmap = solid(10, 10, 200);
  texture_frames_[1].bitmap = bitmap(10, 10, [](int x, int y) { return x == y ? 201 : 0; });
  PanelPicture* p = add(pictures_, &panel_.pictures);
  p->x = 60, p->y = 70, p->texture = &texture_, p->ref = value_ref(&side), p->frame = 1;
  EXPECT_GT(frame(), 200 * 120 - 10);
  expect_golden("panel_elements_320");
  EXPECT_EQ(p->frame_index, 1) << "the reference picks side 2";
  EXPECT_EQ(s->position, 28);
  EXPECT_EQ(w->offset_x, 40);
  EXPECT_EQ(w->offset_y, 20) << "limited to the bitmap's height less the window's";
}

TEST_F(PanelDrawing, StillPanelsWriteNothingFromTheirThirdFrameAndMovedOnesRedrawWhole) {
  panel_.map = solid(40, 20, 3);
  static int32_t value = 5 * FIXED_ONE;
  PanelDigits* d = add(digits_, &panel_.digits);
  *d = {nullptr, 2, 2, 0, FIXED_ONE, 3, value_ref(&value), font(4, 4, 11), 0};
  EXPECT_EQ(frame(), 40 * 20);
  EXPECT_EQ(frame(), 40 * 20) << "a counter of 2 draws in the next frame too";
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(frame(), 0);
  // A changed value draws its digits twice, not the background.
  value = 6 * FIXED_ONE;
  int digits_only = frame();
  EXPECT_GT(digits_only, 0);
  EXPECT_LT(digits_only, 40 * 20);
  EXPECT_EQ(frame(), digits_only);
  EXPECT_EQ(frame(), 0);
  // Moved: everything again.
  panel_.obj.x += FIXED_ONE;
  EXPECT_EQ(frame(), 40 * 20);
  // REFRESH: every frame.
  panel_.obj.flags |= PANEL_REFRESH;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), 40 * 20);
}

TEST_F(PanelDrawing, SlidersWindowsBarsAndButtonsStayInsideTheirPictures) {
  // VSLIDER of length 100 with a 10-pixel knob: travel 90, the skill at MAX puts
  // the knob 90 pixels down, with length -100 at the top.
  skill_ = {"s", 10 * FIXED_ONE, 0, 10 * FIXED_ONE, nullptr, 0};
  PanelSlider* s = add(sliders_, &panel_.sliders);
  s->length = 100, s->knob = solid(4, 10, 7), s->knob_width = 4, s->knob_height = 10;
  s->vertical = 1, s->skill = &skill_, s->travel = 90;
  s->scale = int32_t(int64_t{90} * FIXED_ONE * FIXED_ONE / (10 * FIXED_ONE));
  frame();
  EXPECT_EQ(s->position, 90);
  EXPECT_EQ(at(0, 90), 7);
  EXPECT_EQ(at(0, 89), kSentinel);
  s->length = -100;
  frame();
  EXPECT_EQ(s->position, 0);
  s->scale = 0;  // a skill without a span
  skill_.val = 2147483647;
  frame();
  EXPECT_EQ(s->position, 90);
  panel_.sliders = nullptr;

  // WINDOW over a 320 x 200 bitmap, width 100, ref_x 500.0: columns 220 to 319.
  static int32_t far_x = 500 * FIXED_ONE, zero = 0;
  PanelWindow* w = add(windows_, &panel_.windows);
  w->width = 100, w->height = 10;
  w->bitmap = bitmap(320, 200, [](int x, int) { return x % 200 + 1; });
  w->bitmap_width = 320, w->bitmap_height = 200;
  w->ref_x = value_ref(&far_x), w->ref_y = value_ref(&zero);
  panel_.obj.x += FIXED_ONE;
  frame();
  EXPECT_EQ(w->offset_x, 220);
  EXPECT_EQ(at(1, 0), 220 % 200 + 1);  // the panel now stands at x 1
  EXPECT_EQ(at(100, 0), 319 % 200 + 1);
  EXPECT_EQ(at(101, 0), kSentinel);
  // Larger than its bitmap: only the bitmap shows.
  w->width = 400, w->height = 300;
  panel_.obj.x += FIXED_ONE;
  EXPECT_EQ(frame(), 318 * 200);  // at x 2, the screen cuts 2 columns
  panel_.windows = nullptr;

  // A bar as long as its bitmap or longer: offset 0, the bitmap's rows only.
  static int32_t level = 77 * FIXED_ONE;
  PanelBar* b = add(bars_, &panel_.bars);
  *b = {nullptr, 0, 0, 0, FIXED_ONE, 50, value_ref(&level), bitmap(8, 20, [](int, int y) { return 1 + y; }), 1, 0};
  panel_.obj.x += FIXED_ONE;
  EXPECT_EQ(frame(), 8 * 20);
  b->horizontal = 0;
  panel_.obj.x += FIXED_ONE;
  EXPECT_EQ(frame(), 8 * 20);
  // A shorter HBAR steps through the rows: 77 mod (20 - 5) = 2 rows down.
  b->horizontal = 1, b->length = 5;
  panel_.obj.x += FIXED_ONE;
  EXPECT_EQ(frame(), 8 * 5);
  EXPECT_EQ(at(5, 0), 1 + 2);  // the panel stands at x 5
  panel_.bars = nullptr;

  // A BUTTON with NULL for its second picture shows nothing until pressed, then
  // its first picture while the countdown runs.
  PanelButton* k = add(buttons_, &panel_.buttons);
  k->bitmap1 = solid(6, 6, 4), k->width = 6, k->height = 6;
  panel_.obj.x = 0;
  EXPECT_EQ(frame(), 0);
  k->countdown = 2;  // the mouse step presses it
  EXPECT_EQ(frame(), 36);
  EXPECT_EQ(frame(), 0) << "the countdown ran out: no picture";
  EXPECT_EQ(k->shown, nullptr);
  panel_.buttons = nullptr;
}

TEST_F(PanelDrawing, PictureFramesRunTheClockAndStayInTheTable) {
  texture_.sides = 2, texture_.cycles = 2;
  texture_.frames = texture_frames_;
  for (int i = 0; i < 4; ++i) {
    texture_frames_[i].bitmap = solid(2, 2, uint8_t(10 + i));
    texture_frames_[i].delay = 2;
  }
  static int32_t side = 1 * FIXED_ONE;
  PanelPicture* p = add(pictures_, &panel_.pictures);
  p->texture = &texture_, p->ref = value_ref(&side);
  *vm_skill_time_fac = FIXED_ONE;
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    scr_anim_step(p);
    seen.push_back(p->frame_index);
  }
  // Each frame lasts its delay of 2 ticks; side 1 runs frames 0 and 1.
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 0, 0, 1}));
  side = 2 * FIXED_ONE;
  scr_anim_step(p);
  EXPECT_GE(p->frame_index, 2);
  side = 40 * FIXED_ONE;  // past SIDES: the last side
  scr_anim_step(p);
  EXPECT_LE(p->frame_index, 3);
  texture_.cycles = 1;
  texture_.sides = 9;  // more sides than the table holds
  side = 9 * FIXED_ONE;
  scr_anim_step(p);
  EXPECT_LE(p->frame_index, 8);
  panel_.pictures = nullptr;
}

// A picture whose texture has RANDOM draws its cycle times from the drawing
// side's own numbers: however often it is drawn, the tick's RANDOM goes on
// from the seed as if no picture were on the screen.
TEST_F(PanelDrawing, RandomPictureClocksLeaveTheTicksNumbersAlone) {
  texture_.sides = 1, texture_.cycles = 2, texture_.random = 2 * FIXED_ONE;
  texture_.frames = texture_frames_;
  for (int i = 0; i < 2; ++i) {
    texture_frames_[i].bitmap = solid(2, 2, uint8_t(10 + i));
    texture_frames_[i].delay = 1;
  }
  static int32_t side = 1 * FIXED_ONE;
  PanelPicture* p = add(pictures_, &panel_.pictures);
  p->texture = &texture_, p->ref = value_ref(&side);
  *vm_skill_time_fac = FIXED_ONE;
  rng_seed(1);
  std::vector<Fixed> times;
  for (int i = 0; i < 40; ++i) {
    scr_anim_step(p);
    times.push_back(p->time_factor);
  }
  EXPECT_EQ(rng_next(), 16838) << "the first number after seed 1";
  EXPECT_NE(std::count(times.begin(), times.end(), times[0]), 40) << "the cycle times still vary";
  texture_.random = 0;
  panel_.pictures = nullptr;
}

TEST_F(Screen2D, TextsWithEveryFlagMatchTheirGoldenPlane) {
  FontDef* f = font(6, 8);
  StringDef* lines = string("Top\nMiddle\nBottom");
  StringDef* edit = string("Edit");
  edit->cursor = 2;
  *vm_skill_total_time = 0;
  scr_draw_font_string(f, "Centred", 160, 20, TEXT_CENTER, 0, nullptr, nullptr, 0);
  scr_draw_font_string(f, "Condensed", 10, 40, TEXT_CONDENSED, 0, nullptr, nullptr, 0);
  scr_draw_font_string(f, "Narrow", 10, 50, TEXT_NARROW, 0, nullptr, nullptr, 0);
  int32_t remaining = 14;
  scr_draw_font_string(f, lines->text, 10, 70, 0, 5, &remaining, nullptr, 0);
  scr_draw_string_cursor(f, edit, 10, 100, 0, 0, nullptr, nullptr, 0);
  Overlay* o = overlay({ovly(bitmap(64, 64, [](int x, int y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) < 900 ? 50 + x / 8 : 0; }))});
  o->obj.x = 200 * FIXED_ONE, o->obj.y = 100 * FIXED_ONE, o->obj.flags = 0x10;
  scr_overlay_start(o);
  scr_draw_overlay(o);
  expect_golden("texts_overlay_320");
}
