// A small screen game compiled from its script: a panel over a text, texts
// centred on their POS_Y, and the mouse pointer, drawn over whole frames as
// the frame loop draws them (the pointer step and the panels, then the 2D
// layers). The expected rows are worked out by hand below.
#include <memory>
#include <string>

#include "core/engine/tests/temp_folder.h"
#include "core/input/input.h"
#include "core/types.h"
#include "render_sw/pick.h"
#include "render_sw/tests/game/screen2d_fixture.h"
#include "render_sw/tests/game/tx_picture.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/sched.h"
#include "script/tests/script_text.h"
#include "world/records/world.h"

namespace {

// 128 glyphs of 8 x 8 in one row; every pixel of glyph k has colour k.
std::string tx_font() {
  std::string pixels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 128 * 8; ++x) pixels.push_back(char(x / 8));
  return "font\n1024 8\n" + pixels;
}

constexpr char kPanelColour = 3;

const char* kPointerScript = R"(
# A 16 x 16 panel at (40,140) on layer 1 covers part of an "E" on layer 0
# whenever it is drawn; it is drawn in full on its first two frames and again
# only while the pointer touches it.
BMAP back, <BACK.TX>;
FONT plain, FONT.TX, 8, 8;   /* 128 glyphs, colour = character code */
OVLY arrow_ovly, ARROW.TX;
OVERLAY arrow { OVLYS arrow_ovly; }
MSPRITE arrow;

PANEL board {
  PAN_MAP back;
  POS_X 40; POS_Y 140;
  LAYER 1;
  FLAGS VISIBLE;
}
TEXT under { FONT plain; POS_X 44; POS_Y 152; LAYER 0; FLAGS VISIBLE; STRING "E"; }

// Centred on POS_Y 60: three lines of 8 pixels from 48 down, one from 56.
TEXT stack { FONT plain; POS_X 100; POS_Y 60; FLAGS CENTER, VISIBLE; STRING "A\nB\nC"; }
TEXT one_line { FONT plain; POS_X 200; POS_Y 60; FLAGS CENTER_Y; FLAGS VISIBLE; STRING "E"; }
)";

class PointerGame : public Screen2D {
 protected:
  void SetUp() override {
    Screen2D::SetUp();
    in_folder_ = std::make_unique<InFolder>(folder_.dir());
    ASSERT_TRUE(in_folder_->ok());
    folder_.write("BACK.TX", tx_solid(16, 16, kPanelColour));
    folder_.write("ARROW.TX", tx_solid(4, 4, 7));
    folder_.write("FONT.TX", tx_font());
    ASSERT_EQ(compile_game_script(kPointerScript), "");
    pick_reset();
  }
  void TearDown() override {
    sched_reset();
    sched_clear_slots();
    pick_reset();
    *input_skill_mouse_mode = 0;
    Screen2D::TearDown();
    in_folder_.reset();
  }
  // The 2D part of a frame: the pointer step and the panels, then the layers.
  static void frame() {
    scr_draw_panels();
    scr_draw_layers();
  }
  // Row y from x0 on, n pixels: 'P' for the panel's colour, '.' for the
  // untouched plane, otherwise the character whose glyph colour it is.
  static std::string row(int y, int x0, int n) {
    std::string out;
    for (int x = x0; x < x0 + n; ++x) {
      uint8_t v = at(x, y);
      out.push_back(v == kSentinel ? '.' : v == kPanelColour ? 'P' : char(v));
    }
    return out;
  }
  TempFolder folder_;
  std::unique_ptr<InFolder> in_folder_;
};

TEST_F(PointerGame, APanelRedrawsOverTheTextOnlyWhileThePointerTouchesIt) {
  struct Case {
    const char* what;
    int mouse_mode;
    int x, y;      // MOUSE_X, MOUSE_Y
    bool covers;   // the panel is drawn again every frame
  };
  // The panel spans 40..56 both ways inclusive (its corner plus its size);
  // the pointer picture is 4 x 4, so a pointer at (36,136) touches it with its
  // far corner and one at (35,135) does not.
  const Case cases[] = {
      {"far right of and below the panel", 1024, 300, 190, false},
      {"above and left of the panel", 1024, 2, 2, false},
      {"no pointer", 0, 300, 190, false},
      {"over the panel", 1024, 48, 148, true},
      {"the pointer's far corner on the panel's corner", 1024, 36, 136, true},
      {"one pixel short of it", 1024, 35, 135, false},
      {"on the panel's far edge", 1024, 56, 150, true},
      {"one pixel past it", 1024, 57, 150, false},
  };
  const std::string shown = "PPPPEEEEEEEEPPPP", covered = "PPPPPPPPPPPPPPPP";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(kSentinel);
    pick_reset();
    *input_skill_mouse_mode = c.mouse_mode;
    *input_skill_mouse_x = c.x * FIXED_ONE;
    *input_skill_mouse_y = c.y * FIXED_ONE;
    // A panel that enters the screen draws whole on its first two frames.
    reinterpret_cast<Panel*>(sym_get_object("board", SYM_PANEL))->obj.flags &= ~SCREEN_DRAWN;
    frame();
    EXPECT_EQ(row(152, 40, 16), covered) << "first frame";
    for (int n = 0; n < 4; ++n) frame();
    EXPECT_EQ(row(152, 40, 16), c.covers ? covered : shown);
    EXPECT_EQ(row(156, 40, 16), "....EEEEEEEE....") << "below the panel the text shows";
  }
}

TEST_F(PointerGame, CentredTextsSitOnTheMiddleOfTheirLines) {
  frame();
  // "A\nB\nC", 24 pixels high, centred on 60: rows 48 to 71; each line of one
  // character starts half an advance left of POS_X 100.
  std::string column, single;
  for (int y = 46; y < 74; ++y) {
    column.push_back(row(y, 96, 1)[0]);
    single.push_back(row(y, 200, 1)[0]);
  }
  EXPECT_EQ(column, "..AAAAAAAABBBBBBBBCCCCCCCC..");
  EXPECT_EQ(row(48, 95, 10), ".AAAAAAAA.");
  // One line of 8 centred on 60: rows 56 to 63.
  EXPECT_EQ(single, "..........EEEEEEEE..........");
}

}  // namespace
