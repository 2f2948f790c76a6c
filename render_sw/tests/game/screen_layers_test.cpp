// The clipped blit, overlays and the order of the 2D layers.
#include "render_sw/tests/game/screen2d_fixture.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "world/records/world.h"

// Draws blits, overlays, texts and listed objects on the fixture's plane and checks which pixels
// changed and which colour won. The tests steer the drawing through shared engine state: the view
// rectangle, the text and overlay slots, the text layer and the object list. Repeated draws refill
// the plane with the sentinel where leftover pixels would spoil the next count or check. Tests
// that hook their own records into slots or the list unhook them at the end, because those records
// don't outlive the test. The rectangle and counter helpers need no plane and are tested without
// the fixture.
TEST_F(Screen2D, BlitClipsToTheScreenOrTheView) {
  // The colours run from 1 to 7, so a drawn pixel can't be mistaken for the sentinel or for
  // transparent index 0.
  Bitmap* b = bitmap(64, 64, [](int x, int y) { return (x + y) % 7 + 1; });
  struct Case {
    const char* what;
    int x, y;
    uint32_t flags;
    int drawn;          // pixels written
    int first_x, first_y;  // plane position of picture pixel (cx, cy)
    int cx, cy;
  };
  // The view set in the loop spans columns 40 to 69 and rows 50 to 69. The picture at (0, 0) ends
  // at 63, which leaves 24 x 14 pixels; at (45, 52) the view's far edges cut it to 25 x 18.
  const Case cases[] = {
      {"the bottom edge keeps the top 10 rows", 10, 190, 0, 64 * 10, 10, 199, 0, 9},
      {"x = -5 loses the 5 leftmost columns", -5, 0, 0, 59 * 64, 0, 0, 5, 0},
      {"wholly outside draws nothing", 400, 0, 0, 0, 0, 0, 0, 0},
      {"the view clip", 0, 0, SCR_BLIT_VIEW_CLIP, 24 * 14, 40, 50, 40, 50},
      {"inside the view", 45, 52, SCR_BLIT_VIEW_CLIP, 25 * 18, 45, 52, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(kSentinel);
    *input_skill_screen_x = 40 * FIXED_ONE, *input_skill_screen_y = 50 * FIXED_ONE;
    *input_skill_screen_width = 30 * FIXED_ONE, *input_skill_screen_hgt = 20 * FIXED_ONE;
    scr_blit(c.x, c.y, b->pixels, b->height, b->width, b->height, c.flags);
    EXPECT_EQ(count_not(kSentinel), c.drawn);
    // A case that draws nothing has no pixel to look up: (0, 0) still holds the sentinel there,
    // not the pattern's 1.
    if (c.drawn) {
      // Checks that the right part survived the clip, not just the right amount. With x = -5,
      // plane column 0 must show picture column 5, so colour 5 % 7 + 1 = 6.
      EXPECT_EQ(at(c.first_x, c.first_y), (c.cx + c.cy) % 7 + 1);
    }
  }
}

TEST_F(Screen2D, TransparentBlitsKeepTheBackgroundAndOpaqueOnesMarkTheMask) {
  Bitmap* b = bitmap(2, 1, [](int x, int) { return x; });  // index 0, then 1
  scr_blit(0, 0, b->pixels, 1, 2, 1, SCR_BLIT_TRANSPARENT);
  EXPECT_EQ(at(0, 0), kSentinel);
  EXPECT_EQ(at(1, 0), 1);
  scr_blit(0, 0, b->pixels, 1, 2, 1, 0);
  EXPECT_EQ(at(0, 0), 0);
  // The mask may be absent, and then only the colours are checked. Where there is one, the opaque
  // blit marks the pixel of index 0 and leaves that of index 1 unmarked.
  if (uint8_t* mask = plat_video().mask) {
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 0);
  }
}

TEST(ScreenHelpers, RectanglesIncludeBothEdgesAndCountersHalve) {
  EXPECT_EQ(scr_in_rect(10, 10, 0, 0, 10, 10), 1);
  EXPECT_EQ(scr_in_rect(0, 0, 0, 0, 10, 10), 1);
  EXPECT_EQ(scr_in_rect(11, 10, 0, 0, 10, 10), 0);
  EXPECT_EQ(scr_in_rect(5, -1, 0, 0, 10, 10), 0);
  // 2147483000 + 2000 doesn't fit in 32 signed bits, yet the point is only 647 from the left edge
  // and must count as inside.
  EXPECT_EQ(scr_in_rect(2147483647, 0, 2147483000, 0, 2000, 1), 1) << "no wrap-round at the top";
  // A counter of 2 gives two steps that report 1 before the 0, and a counter of 1 gives one.
  uint8_t counter = 2;
  EXPECT_EQ(scr_dirty_step(&counter), 1);
  EXPECT_EQ(scr_dirty_step(&counter), 1);
  EXPECT_EQ(scr_dirty_step(&counter), 0);
  counter = 1;
  EXPECT_EQ(scr_dirty_step(&counter), 1);
  EXPECT_EQ(scr_dirty_step(&counter), 0);
}

TEST_F(Screen2D, OverlaysAreClampedIntoTheScreen) {
  Overlay* o = overlay({ovly(solid(16, 8, 3))});
  // Far off to the right: a 16 pixel wide image is pulled back to x = 320 - 16 = 304 and covers
  // columns 304 to 319.
  o->obj.x = 1000 * FIXED_ONE;
  o->obj.y = 2 * FIXED_ONE;
  o->obj.flags = 0x10;  // ABSPOS
  scr_overlay_start(o);
  scr_draw_overlay(o);
  EXPECT_EQ(count_not(kSentinel), 16 * 8);
  EXPECT_EQ(at(319, 2), 3);
  EXPECT_EQ(at(304, 9), 3);
  EXPECT_EQ(at(303, 2), kSentinel);

  // Relative to the view without ABSPOS, where the view lies: a view that
  // would reach past the plane's right edge lies against it.
  fill(kSentinel);
  o->obj.x = 0, o->obj.flags = 0;
  *input_skill_screen_x = 20 * FIXED_ONE;
  *input_skill_screen_width = 200 * FIXED_ONE;
  scr_draw_overlay(o);
  EXPECT_EQ(at(20, 2), 3);
  EXPECT_EQ(at(19, 2), kSentinel);
  fill(kSentinel);
  *input_skill_screen_x = 150 * FIXED_ONE;
  // A view 200 wide at x = 150 would end at 350, so it is taken to lie at 320 - 200 = 120. The
  // shift holds for the drawing only; the skill variable must still read 150 afterwards.
  scr_draw_overlay(o);
  EXPECT_EQ(at(120, 2), 3);
  EXPECT_EQ(at(119, 2), kSentinel);
  EXPECT_EQ(*input_skill_screen_x, 150 * FIXED_ONE);
  *input_skill_screen_width = 320 * FIXED_ONE;
  *input_skill_screen_x = 0;

  // Larger than the screen: skipped, never drawn at a negative clamp.
  fill(kSentinel);
  // Clamping 330 pixels into 320 would put the left edge at -10.
  Overlay* wide = overlay({ovly(solid(330, 4, 5))});
  scr_overlay_start(wide);
  scr_draw_overlay(wide);
  EXPECT_EQ(count_not(kSentinel), 0);
}

TEST_F(Screen2D, OverlayStartPicksAFrameWithinTheTable) {
  OverlayImage* a = ovly(solid(2, 2, 1));
  OverlayImage* b = ovly(solid(2, 2, 2));
  OverlayImage* c = ovly(solid(2, 2, 3));
  struct Case {
    Fixed side;
    uint8_t frame;
    uint8_t colour;
  };
  // SIDE 0 or below and SIDE past the table stay inside it.
  const Case cases[] = {{1 * FIXED_ONE, 0, 1}, {3 * FIXED_ONE, 2, 3}, {0, 0, 1}, {-5 * FIXED_ONE, 0, 1},
                        {300 * FIXED_ONE, 2, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.side);
    // Three sides with one image each, so side n shows frame n - 1: side 3 gives frame 2, and side
    // 300 stops there as well.
    Overlay* o = overlay({a, b, c}, 3);
    o->obj.flags = 0x10;
    o->frames[0].delay = 5;
    o->side = k.side;
    *vm_skill_time_fac = 2 * FIXED_ONE;
    scr_overlay_start(o);
    EXPECT_EQ(o->frame, k.frame);
    // The frame's delay of 5 times the time factor of 2, which is why both are set before the
    // start.
    EXPECT_EQ(o->frame_time, 10 * FIXED_ONE);
    EXPECT_EQ(o->obj.flags & 0x40004, 0x40004u);
    fill(kSentinel);
    scr_draw_overlay(o);
    EXPECT_EQ(at(0, 0), k.colour);
    o->frame = 200;  // as a save game might leave it
    fill(kSentinel);
    scr_draw_overlay(o);
    // Frame 200 is drawn as the last one in the table, image c in colour 3.
    EXPECT_EQ(at(0, 0), 3);
  }
}

TEST_F(Screen2D, TextLayerPlacesTheTextsAmongTheOverlaySlots) {
  // A text and overlays on the same pixel: what is drawn last shows.
  FontDef* f = font(4, 4);
  ScreenText text{};
  obj_text_init(&text);
  text.obj.type = SCREEN_TEXT;
  text.font = f;
  StringDef* s = string("A");
  text.strings = &s;
  // The slot points at a text on this test's stack, so it has to be emptied before the function
  // returns.
  scr_text_slots[0] = &text.obj;
  Overlay* first = overlay({ovly(solid(4, 4, 1))});
  Overlay* third = overlay({ovly(solid(4, 4, 3))});
  first->obj.flags = third->obj.flags = 0x10;
  scr_overlay_slots[0] = first;
  scr_overlay_slots[2] = third;
  struct Case {
    Fixed text_layer;
    uint8_t shown;
  };
  // The font paints a glyph in its own character code, so 'A' on the plane means the text came
  // last. At layer 2 the overlay in slot 2 still covers it; at layer 3 the text lies on top.
  const Case cases[] = {{0, 3}, {3 * FIXED_ONE, 'A'}, {2 * FIXED_ONE, 3}, {20 * FIXED_ONE, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_layer);
    *vm_skill_text_layer = c.text_layer;
    fill(kSentinel);
    scr_draw_layers();
    EXPECT_EQ(at(0, 0), c.shown);
  }
  // TEXT_LAYER 20: the slots draw no text at all.
  scr_overlay_slots[0] = scr_overlay_slots[2] = nullptr;
  // The text layer is still 20 from the last pass. With the overlays gone, an untouched plane
  // proves that the text was left out and not merely covered.
  fill(kSentinel);
  scr_draw_layers();
  EXPECT_EQ(count_not(kSentinel), 0);
  scr_text_slots[0] = nullptr;
}

TEST_F(Screen2D, ListedObjectsDrawWhenVisibleAndKeepTheDrawnFlag) {
  Overlay* o = overlay({ovly(solid(2, 2, 9))});
  o->obj.flags = 0x10;
  scr_object_list = &o->obj;
  scr_draw_objects();
  EXPECT_EQ(count_not(kSentinel), 0);
  EXPECT_EQ(o->obj.flags & SCREEN_DRAWN, 0u);
  // The same object now draws, and the drawing itself sets the drawn flag.
  o->obj.flags |= SCREEN_VISIBLE;
  scr_draw_objects();
  EXPECT_EQ(at(1, 1), 9);
  EXPECT_NE(o->obj.flags & SCREEN_DRAWN, 0u);
  o->obj.flags &= ~SCREEN_VISIBLE;
  // Only the flag is checked here, since the plane still holds the pixels of the previous draw.
  // Passing over a hidden object must clear the flag again.
  scr_draw_objects();
  EXPECT_EQ(o->obj.flags & SCREEN_DRAWN, 0u);
  // The overlay is freed with the fixture, so the global list must let go of it first.
  scr_object_list = nullptr;
}
