// The mouse step over whole frames: synthetic SDL mouse events through the
// event pump and the input pass, a compiled script with panels and touchable
// textures over the hand-built level, observed in the script's print file.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <string>

#include "core/options.h"
#include "core/platform/plat_events.h"
#include "render_sw/panel.h"
#include "render_sw/pick.h"
#include "render_sw/screen.h"
#include "render_sw/tests/game/sw_world.h"
#include "render_sw/tests/game/tx_picture.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/sched.h"
#include "script/tests/script_text.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

const char* kScript = R"(
# A pointer, a panel of each element kind, two panels that take clicks, and
# textures for the post and the actor that tell when they are touched.
BMAP btn, <BTN.TX>;
BMAP knob, KNOB.TX;
BMAP lit, LIT.TX;
BMAP backing, BACK.TX;
BMAP solid, SOLID.TX;
OVLY arrow_ovly, ARROW.TX;
OVERLAY arrow { OVLYS arrow_ovly; }
MSPRITE arrow;

SKILL frame { VAL 0; }
SKILL level { MIN 0; MAX 90; VAL 0; }

ACTION start { PRINTFILE "out", 0; }
ACTION button_down { PRINT_STRING "down"; PRINT_VALUE frame; PRINT_STRING " "; }
ACTION button_up { PRINT_STRING "up"; PRINT_VALUE frame; PRINT_STRING " "; }
ACTION mtext_go { PRINT_STRING "mtext"; PRINT_VALUE frame; PRINT_STRING " "; }
ACTION panel_klick { PRINT_STRING "panel "; }
ACTION global_klick { PRINT_STRING "global "; }
ACTION touch_post { PRINT_STRING "t-post "; }
ACTION release_post { PRINT_STRING "r-post "; }
ACTION klick_post { PRINT_STRING "k-post "; }
ACTION touch_actor { PRINT_STRING "t-actor "; }
ACTION release_actor { PRINT_STRING "r-actor "; }

IF_START start;
IF_KLICK global_klick;

TEXTURE post_tex { BMAPS solid; IF_TOUCH touch_post; IF_RELEASE release_post; IF_KLICK klick_post; }
TEXTURE actor_tex { BMAPS solid; IF_TOUCH touch_actor; IF_RELEASE release_actor; }

PANEL hud {
  POS_X 20; POS_Y 20; FLAGS VISIBLE;
  BUTTON 0, 0, btn, NULL, button_down, button_up;
  VSLIDER 40, 0, 100, knob, level;   // a 10-pixel knob: 90 pixels of travel, one unit each
  MTEXT 60, 0, NULL, NULL, lit, NULL, mtext_go;
}
/* No PAN_MAP: its IF_KLICK does not take clicks between its buttons. */
PANEL loose {
  POS_X 200; POS_Y 20; FLAGS VISIBLE;
  BUTTON 0, 0, btn, NULL, NULL, NULL;
  BUTTON 30, 20, btn, NULL, NULL, NULL;
  IF_KLICK panel_klick;
}
PANEL mapped { POS_X 200; POS_Y 150; FLAGS VISIBLE; PAN_MAP backing; IF_KLICK panel_klick; }

// Shown from a panel slot only: it is not VISIBLE.
ACTION slot_down { PRINT_STRING "s-down"; PRINT_VALUE frame; PRINT_STRING " "; }
ACTION slot_up { PRINT_STRING "s-up"; PRINT_VALUE frame; PRINT_STRING " "; }
PANEL corner { POS_X 290; POS_Y 2; BUTTON 0, 0, btn, NULL, slot_down, slot_up; }
PANELS corner;

// A texture the script gives the post.
ACTION touch_lit { PRINT_STRING "t-lit "; }
TEXTURE lit_tex { BMAPS lit; IF_TOUCH touch_lit; }
ACTION retexture { SET MY.TEXTURE, lit_tex; }
)";

void push_button(bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = SDL_GetWindowID(plat_video().window);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.down = down;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

void pump() {
  while (plat_pump_events()) {
  }
}

struct Point {
  int32_t x, y;
};

class MouseStep : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    ASSERT_EQ(getcwd(saved_dir_, sizeof saved_dir_), saved_dir_);
    std::string pattern = testing::TempDir() + "pick_mouse_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    write("ARROW.TX", tx_solid(4, 4, 7));
    write("BTN.TX", tx_solid(10, 8, 5));
    write("KNOB.TX", tx_solid(6, 10, 6));
    write("LIT.TX", tx_solid(12, 6, 9));
    write("BACK.TX", tx_solid(40, 30, 3));
    write("SOLID.TX", tx_solid(16, 32, 90));
    opt.res_w = 320, opt.res_h = 200;
    opt.key_panel = 0;
    opt.mouse_look = 0;
    input_device_flags = 0x01;
    ASSERT_EQ(compile_game_script(kScript), "");
    build_level();
    obj_set_texture(post, texture("post_tex"), 0);
    obj_set_texture(actor, texture("actor_tex"), 0);
    open_screen(320, 200);
    place_player(2 * U, 8 * U, 3 * U, 0, a);
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = 320 * U;
    *input_skill_screen_hgt = 200 * U;
    *input_skill_mouse_mode = U;
    pump();
    input_reset_state();
    plat_mouse_reset();
    pick_reset();
    frame_skill_ = skill("frame");
    ASSERT_NE(frame_skill_, nullptr);
    ScriptAction* start = sched_start_action;
    sched_start_action = nullptr;
    vm_run_action(start);
  }
  void TearDown() override {
    vm_close_print_file();
    sched_reset();
    sched_clear_slots();
    pick_reset();
    input_device_flags = 0;
    SwWorld::TearDown();
    ASSERT_EQ(chdir(saved_dir_), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static void write(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static Texture* texture(const char* name) { return static_cast<Texture*>(sym_get_object(name, SYM_TEXTURE)); }
  static Skill* skill(const char* name) { return static_cast<Skill*>(sym_get_object(name, SYM_SKILL)); }
  static Panel* panel(const char* name) { return static_cast<Panel*>(sym_get_object(name, SYM_PANEL)); }

  // One frame as the frame loop runs it: the events, the input pass, one
  // tick, the view, then the mouse step with the panels and the 2D layers.
  void frame() {
    frame_skill_->val = ++frames_ * U;
    pump();
    ASSERT_EQ(input_frame(), 0);
    pick_frame_clicks = input_clicks;
    sched_run_frame();
    sw_render_frame();
    sw_end_views();
    scr_draw_panels();
    scr_draw_layers();
  }
  void point_at(Point p) {
    *input_skill_mouse_x = p.x * U;
    *input_skill_mouse_y = p.y * U;
  }
  // A click: one frame with the button going down, one with it going up.
  void click_at(Point p) {
    point_at(p);
    push_button(true);
    frame();
    push_button(false);
    frame();
  }
  std::string printed() {
    vm_close_print_file();
    std::string text = slurp_file("out0.TXT");
    return text;
  }
  static std::string slurp_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A screen point on the middle of the thing as the last view shows it.
  static Point middle_of(const WorldObject* o) {
    int32_t first = -1, last = -1;
    for (int32_t c = 0; c < sw_setup.view_cols; ++c)
      for (const DrawRecord* r = sw_col_first[c]; r; r = r->next)
        if (r->object == o && (r->kind & SW_KIND_THING_RECORD)) {
          if (first < 0) first = c;
          last = c;
        }
    if (first < 0) return {-1, -1};
    int32_t c = (first + last) / 2;
    for (const DrawRecord* r = sw_col_first[c]; r; r = r->next)
      if (r->object == o && (r->kind & SW_KIND_THING_RECORD))
        return {c, static_cast<int32_t>((r->rows[SW_THING_TOP] + r->rows[SW_THING_BOTTOM]) / 2 >> 10)};
    return {-1, -1};
  }

  Skill* frame_skill_ = nullptr;
  int32_t frames_ = 0;
  char saved_dir_[1024];
  std::string dir_;
};

TEST_F(MouseStep, ButtonPressAndReleaseRunInTheirFramesAndTheHeldLookStays) {
  PanelButton* button = panel("hud")->buttons;
  ASSERT_NE(button, nullptr);
  point_at({25, 24});
  frame();  // 1: over the button, nothing pressed
  EXPECT_EQ(button->countdown, 0);
  push_button(true);
  frame();  // 2: pressed; the action runs at the next tick
  EXPECT_EQ(button->shown, button->bitmap1->pixels) << "the pressed look";
  // Mouse steps of frames whose panels are not drawn: the count grows each
  // time and must stop at its top rather than wrap.
  for (int i = 0; i < 300; ++i) {
    pick_update_pointer();
    ASSERT_GT(button->countdown, 0) << "step " << i;
  }
  frame();  // 3: still held
  EXPECT_EQ(button->shown, button->bitmap1->pixels) << "held, the pressed look stays";
  push_button(false);
  frame();  // 4: released; the look counts down what the hold built up
  for (int i = 0; i < 130 && button->shown; ++i) frame();
  EXPECT_EQ(button->shown, nullptr) << "the pressed look ends";
  EXPECT_EQ(printed(), "down3.000 up5.000 ");
}

TEST_F(MouseStep, AButtonOfAPanelShownFromASlotTakesTheClick) {
  ASSERT_EQ(scr_panel_slots[0], &panel("corner")->obj);
  PanelButton* button = panel("corner")->buttons;
  ASSERT_NE(button, nullptr);
  point_at({295, 5});
  frame();  // 1
  push_button(true);
  frame();  // 2: pressed; the action runs at the next tick
  EXPECT_EQ(button->shown, button->bitmap1->pixels) << "the pressed look";
  push_button(false);
  frame();  // 3: released
  frame();  // 4
  EXPECT_EQ(printed(), "s-down3.000 s-up4.000 ");
}

TEST_F(MouseStep, AVisiblePanelInASlotTooIsDrawnOnceAFrame) {
  scr_panel_slots[1] = &panel("hud")->obj;
  PanelButton* button = panel("hud")->buttons;
  point_at({25, 24});
  frame();
  push_button(true);
  frame();
  EXPECT_EQ(button->shown, button->bitmap1->pixels) << "the pressed look shows";
  EXPECT_EQ(button->countdown, 1) << "counted down once";
  push_button(false);
  frame();
  frame();
  EXPECT_EQ(button->shown, nullptr);
  scr_panel_slots[1] = nullptr;
}

TEST_F(MouseStep, ATextureTheScriptSetsShowsOnTheThingAndTakesItsTouches) {
  frame();
  // The rows the post covers on screen in the column of its middle.
  auto height_on_screen = [&] {
    Point p = middle_of(post);
    for (const DrawRecord* r = p.x >= 0 ? sw_col_first[p.x] : nullptr; r; r = r->next)
      if (r->object == post && (r->kind & SW_KIND_THING_RECORD))
        return (r->rows[SW_THING_BOTTOM] - r->rows[SW_THING_TOP]) >> 10;
    return -1;
  };
  int32_t before = height_on_screen();
  ASSERT_GT(before, 0);
  vm_my = post;
  vm_run_action(static_cast<ScriptAction*>(sym_get_object("retexture", SYM_ACTION)));
  vm_my = nullptr;
  EXPECT_EQ(post->texture, texture("lit_tex"));
  frame();
  // The new picture is 6 rows high where the old one had 32, at the same scale.
  int32_t after = height_on_screen();
  EXPECT_NEAR(after, before * 6 / 32, 1);
  point_at(middle_of(post));
  frame();
  EXPECT_EQ(scr_touched_texture, texture("lit_tex"));
  EXPECT_EQ(printed(), "t-lit ");
}

TEST_F(MouseStep, DraggedSliderFollowsThePointerWithinItsRange) {
  Skill* level = skill("level");
  // The slider spans screen x 60..66 and y 20..120; the knob's centre follows.
  point_at({62, 25});
  frame();
  EXPECT_EQ(level->val, 0) << "no drag without the button";
  push_button(true);
  frame();
  EXPECT_EQ(level->val, 0);  // the knob's centre at 5 pixels down: the top
  struct Case {
    int32_t y;
    Fixed value;
  };
  for (Case c : {Case{65, 40 * U}, Case{115, 90 * U}, Case{119, 90 * U}, Case{21, 0}, Case{90, 65 * U}}) {
    point_at({62, c.y});
    frame();
    EXPECT_EQ(level->val, c.value) << "pointer at row " << c.y;
  }
  point_at({62, 190});  // off the slider: the value stays
  frame();
  EXPECT_EQ(level->val, 65 * U);
  push_button(false);
  frame();
  level->val = 500 * U;  // set out of range by the script: limited again
  point_at({62, 40});
  frame();
  EXPECT_EQ(level->val, 90 * U);
  EXPECT_EQ(printed(), "") << "a slider runs no action";
}

TEST_F(MouseStep, MouseTextHoverAndPress) {
  PanelMtext* m = panel("hud")->mtexts;
  ASSERT_NE(m, nullptr);
  const uint8_t* lit = m->bitmap2->pixels;
  point_at({85, 23});
  frame();
  EXPECT_EQ(m->shown, nullptr) << "hovering shows its first picture, and it has none";
  push_button(true);
  frame();  // the press defers the action
  frame();  // held: the pressed picture
  EXPECT_EQ(m->shown, lit);
  frame();
  EXPECT_EQ(m->shown, lit);
  push_button(false);
  frame();
  EXPECT_EQ(m->shown, nullptr);
  EXPECT_EQ(printed(), "mtext3.000 ");
}

TEST_F(MouseStep, ClickOrderOfPanelsTexturesViewAndGlobalAction) {
  frame();
  Point post_point = middle_of(post);
  ASSERT_GE(post_point.x, 0);
  click_at({215, 30});          // between the buttons of a panel without PAN_MAP
  click_at({210, 160});         // a panel with PAN_MAP
  click_at(post_point);         // a touched texture with IF_KLICK
  *vm_skill_touch_mode = 1023;  // textures no longer take clicks
  click_at(post_point);
  *input_skill_screen_hgt = 150 * U;
  click_at({160, 180});  // outside the view: the post is let go, the click runs nothing
  EXPECT_EQ(printed(), "global panel t-post k-post global r-post ");
}

TEST_F(MouseStep, ReleaseRunsBeforeTouchWhenThePointerMoves) {
  frame();
  Point post_point = middle_of(post), actor_point = middle_of(actor);
  ASSERT_GE(post_point.x, 0);
  ASSERT_GE(actor_point.x, 0);
  point_at(post_point);
  frame();
  frame();  // the same thing again: nothing new
  point_at(actor_point);
  frame();
  point_at({5, 199});  // the floor: no actions of its own
  frame();
  EXPECT_EQ(printed(), "t-post r-post t-actor r-actor ");
  EXPECT_EQ(scr_touched_texture, nullptr);
}

TEST_F(MouseStep, AnyPointerValueStaysOnTheScreen) {
  struct Case {
    Fixed x, y;
    Fixed want_x, want_y;
  };
  for (Case c : {Case{INT32_MIN, INT32_MAX, 0, 199 * U}, Case{-5, 5000 * U, 0, 199 * U},
                 Case{INT32_MAX, INT32_MIN, 319 * U, 0}, Case{100 * U + 77, 50 * U, 100 * U, 50 * U}}) {
    *input_skill_mouse_x = c.x;
    *input_skill_mouse_y = c.y;
    *vm_skill_touch_range = c.x;  // any range picks sanely
    frame();
    EXPECT_EQ(*input_skill_mouse_x, c.want_x);
    EXPECT_EQ(*input_skill_mouse_y, c.want_y);
  }
  *input_skill_mouse_mode = 0;
  frame();
  EXPECT_EQ(scr_pointer_current, nullptr) << "no pointer with MOUSE_MODE 0";
}

}  // namespace
