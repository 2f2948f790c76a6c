// Renderer set-up, the view rectangle, projection, eye height, light and the
// frame, on a single box room.
#include <cmath>

#include "core/options.h"
#include "render_sw/palette.h"
#include "render_sw/pick.h"
#include "render_sw/screen.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// Each test opens a screen, writes skill cells or options, draws a frame and compares the
// renderer's globals or the plane's pixels with numbers worked out by hand. The fixture builds a
// square room 16 units wide and 8 high, and frame() stands the player at its centre, renders and
// ends the views. Tests that need the state between rendering and the end of the views make those
// calls themselves. Skills, options and renderer state are globals, so what one frame leaves
// behind is still there for the next.
class Setup : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    box = region("box", 0, 8 * U);
    room({vertex(0, 0), vertex(16 * U, 0), vertex(16 * U, 16 * U), vertex(0, 16 * U)}, box);
    level_link_world();
  }
  void TearDown() override {
    // The options are globals that outlive the fixture, so the values FieldOfViewOptionSetsTheArc
    // writes are put back here for the tests that follow.
    opt.fov_override = 0;
    opt.fov_degrees = 90;
    SwWorld::TearDown();
  }
  // One frame of the player at the box's centre.
  void frame(Fixed angle = 0, Fixed z = 3 * U) {
    place_player(8 * U, 8 * U, z, angle, box);
    sw_render_frame();
    sw_end_views();
  }
  Region* box = nullptr;
};

TEST_F(Setup, FieldOfViewOptionSetsTheArc) {
  open_screen(320, 200);
  struct Row {
    int degrees;
    Fixed arc;
  };
  // Degrees are held to 23..143 and then turned into 1/1024 radian, rounded to nearest: 90 gives
  // 1608.5 less a hair, so 1608, and 143 gives 2555.7, so 2556. 10 and 170 land on the same arcs
  // as the two limits.
  for (Row row : {Row{10, 411}, Row{23, 411}, Row{90, 1608}, Row{143, 2556}, Row{170, 2556}}) {
    opt.fov_override = 1;
    opt.fov_degrees = row.degrees;
    frame();
    EXPECT_EQ(*vm_skill_player_arc, row.arc) << row.degrees;
  }
}

TEST_F(Setup, ArcIsKeptInsideItsLimits) {
  open_screen(320, 200);
  struct Row {
    Fixed arc, kept, tan, inv;
  };
  // The arc is held to 409..2560 and halved as an integer before the tangent is taken. 409 halves
  // to 204, whose tangent is 206.7 in 1/1024ths, cut to 206; the inverse is 0x100000 / 206 = 5090.
  // Halving to 204.5 would give 207 instead.
  for (Row row : {Row{100, 409, 206, 5090}, Row{3000, 2560, 3081, 340},
                  Row{1024, 1024, static_cast<Fixed>(std::tan(0.5) * 1024), 0x100000 / 559}}) {
    *vm_skill_player_arc = row.arc;
    frame();
    EXPECT_EQ(*vm_skill_player_arc, row.kept);
    EXPECT_EQ(sw_setup.tan_half_arc, row.tan);
    EXPECT_EQ(sw_inv_tan_half_arc, row.inv);
  }
  // This reads what the last row left behind, tangent 559: 4 x 559 / 3 = 745. A row added after it
  // would change the expected number.
  EXPECT_EQ(sw_setup.vert_tan, (4 * 559 + 0) / 3) << "4 x tan x ASPECT / 1024, rounded, over 3";
}

TEST_F(Setup, SkipAngleKeepsTheViewOffTheQuarterMarks) {
  open_screen(320, 200);
  *vm_skill_skip_angle = 10;
  struct Row {
    Fixed angle, drawn;
  };
  // A turn is 6433 steps, so the quarter marks are near 0, 1608, 3216 and 4824. With a skip of 10,
  // an angle within 10 of a mark moves to the edge on its own side: 1605 to 1598, 1610 to 1618,
  // and 6430 to 6433 - 10 = 6423. Exactly on a mark it moves up, 3216 to 3226; 2000 is near none
  // and stays.
  for (Row row : {Row{1605, 1598}, Row{1610, 1618}, Row{3, 10}, Row{6430, 6423}, Row{3216, 3226}, Row{2000, 2000}}) {
    frame(row.angle);
    EXPECT_EQ(sw_setup.view_angle, row.drawn) << row.angle;
    // The sine comes from the shifted angle, not from the one the player was given, and is cut
    // toward zero.
    EXPECT_EQ(*vm_skill_player_sin, static_cast<Fixed>(std::sin(row.drawn / 1024.0) * 1024));
    EXPECT_EQ(*vm_skill_player_msin, -*vm_skill_player_sin);
  }
}

TEST_F(Setup, AnglesWrapIntoOneTurn) {
  open_screen(320, 200);
  for (Fixed angle : {-1, -6433, -823425, -2147483647, 6433, 2147483647}) {
    frame(angle);
    EXPECT_GE(sw_setup.cam_angle, 0) << angle;
    EXPECT_LT(sw_setup.cam_angle, 6433) << angle;
    // C++ gives the remainder the sign of the angle, hence the second step: -1 leaves -1, then
    // 6432. A whole turn either way, -6433 or 6433, gives 0 and not 6433.
    EXPECT_EQ(sw_setup.cam_angle, static_cast<Fixed>(((int64_t{angle} % 6433) + 6433) % 6433));
  }
}

TEST_F(Setup, EyeStaysInsideTheRegion) {
  open_screen(320, 200);
  struct Row {
    Fixed floor, ceil;
    uint32_t flags;
    Fixed z, eye;
  };
  // The eye keeps 153 from a level floor or ceiling, and 358 from one that slopes. In the last row
  // the room is only 200 high, so both margins cannot hold: the floor's wins, leaving the eye 47
  // below the ceiling.
  for (Row row : {Row{0, 8 * U, 0, 50, 153}, Row{0, 8 * U, 0, 9 * U, 8 * U - 153},
                  Row{0, 8 * U, REGION_FLOOR_ASCEND, 0, 358}, Row{0, 8 * U, REGION_CEIL_DESCEND, 8 * U, 8 * U - 358},
                  Row{0, 200, 0, 100, 153}}) {
    box->floor_hgt = row.floor;
    box->ceil_hgt = row.ceil;
    // All rows share one box, so these bits come off before the row's own go on; otherwise
    // CEIL_DESCEND from the fourth row would still hold in the fifth.
    box->flags = (box->flags & ~REGION_LIFTED & ~REGION_CEIL_DESCEND & ~REGION_FLOOR_DESCEND) | row.flags;
    frame(0, row.z);
    EXPECT_EQ(sw_setup.eye_z, row.eye) << row.z;
    // The abyss has no fixed heights: its floor and ceiling move with the eye, equally far below
    // and above it.
    EXPECT_EQ(sw_abyss.floor_hgt, row.eye - 262144);
    EXPECT_EQ(sw_abyss.ceil_hgt, row.eye + 262144);
  }
}

TEST_F(Setup, ProjectionTables) {
  open_screen(320, 200);
  frame();
  EXPECT_EQ(sw_setup.view_cols, 320);
  EXPECT_EQ(sw_view_rows, 200);
  EXPECT_EQ(sw_x_centre, 159 * 1024);
  EXPECT_EQ(sw_setup.horizon, 512 * 200);
  EXPECT_EQ(sw_horizon_row, 100);
  EXPECT_EQ(sw_y_scale_fine, (int64_t{200} << 30) / sw_setup.vert_tan);
  // The neighbours fit 2^39 / (1024n + 512) for entry 2000 + n: n = 1 divides by 1536, n = -1 by
  // -512. Entry 2000 itself does not follow this, which would give 2^30; it holds the largest
  // int32.
  EXPECT_EQ(sw_reciprocal_table[2000], 0x7fffffff);
  EXPECT_EQ(sw_reciprocal_table[2001], static_cast<int32_t>((int64_t{1} << 39) / 1536));
  EXPECT_EQ(sw_reciprocal_table[1999], static_cast<int32_t>((int64_t{1} << 39) / -512));
  // Every column has its slope, and one more past the last.
  for (int i = 0; i <= 320; ++i)
    ASSERT_EQ(sw_col_slope[i], -(sw_setup.tan_half_arc << 19) + i * sw_x_step) << i;
  EXPECT_EQ(sw_row_ptrs[5], plat_plane_pixels() + 5 * plat_plane_pitch());
  EXPECT_EQ(sw_col_x[321], 321);
}

TEST_F(Setup, ViewRectangleStaysInThePlane) {
  open_screen(320, 200);
  struct Row {
    Fixed w, h, x, y;
    int vx, vy, vw, vh;
  };
  // A size of 0 means the whole plane, a larger one is cut to it, and a negative one becomes an
  // empty view. The corner is limited after the size, so that the view fits: x 300 with width 100
  // becomes 320 - 100 = 220, and the empty view may sit at 320,200.
  for (Row row : {Row{0, 0, 0, 0, 0, 0, 320, 200}, Row{400 * U, 300 * U, 0, 0, 0, 0, 320, 200},
                  Row{100 * U, 50 * U, 10 * U, 20 * U, 10, 20, 100, 50},
                  Row{100 * U, 50 * U, 300 * U, 190 * U, 220, 150, 100, 50},
                  Row{100 * U, 50 * U, -5 * U, -2147483647, 0, 0, 100, 50},
                  Row{100 * U, 50 * U, 500 * U, -30 * U, 220, 0, 100, 50},
                  Row{-5, -5, 2147483647, 2147483647, 320, 200, 0, 0}}) {
    *input_skill_screen_width = row.w;
    *input_skill_screen_hgt = row.h;
    *input_skill_screen_x = row.x;
    *input_skill_screen_y = row.y;
    frame();
    EXPECT_EQ(sw_screen.view_x, row.vx);
    EXPECT_EQ(sw_screen.view_y, row.vy);
    EXPECT_EQ(sw_screen.view_width, row.vw);
    EXPECT_EQ(sw_screen.view_height, row.vh);
    EXPECT_LE(sw_screen.view_x + sw_screen.view_width, 320);
    EXPECT_LE(sw_screen.view_y + sw_screen.view_height, 200);
    EXPECT_EQ(*input_skill_screen_x, row.x) << "the script's value is kept";
    EXPECT_EQ(*input_skill_screen_y, row.y) << "the script's value is kept";
    // The pointer meets the view where it is drawn.
    if (row.vw < 2 || row.vh < 2) continue;
    // Probes one pixel outside, on the first, on the last and one past the last, on both axes. The
    // view is half open: at x 10 and width 100, columns 10 to 109 are inside and 110 is out.
    for (int dx : {-1, 0, row.vw - 1, row.vw})
      for (int dy : {-1, 0, row.vh - 1, row.vh}) {
        scr_pointer_x = (row.vx + dx) * U;
        scr_pointer_y = (row.vy + dy) * U;
        bool inside = dx >= 0 && dx < row.vw && dy >= 0 && dy < row.vh;
        EXPECT_EQ(pick_outside_view(), inside ? 0 : 1) << row.vx + dx << "," << row.vy + dy;
      }
  }
  scr_pointer_x = scr_pointer_y = 0;
}

TEST_F(Setup, NoSizeIsReportedOnceAndALaterSizeDraws) {
  open_screen(320, 200);
  *input_skill_screen_width = 1 * U;
  testing::internal::CaptureStderr();
  frame();
  frame();
  std::string console = testing::internal::GetCapturedStderr();
  // The whole text is compared after two frames, so a second report would fail. One column is
  // already too narrow to draw, while a width of 0, set next, asks for the full screen.
  EXPECT_EQ(console,
            "\r\nVizuzud: the view has no size (1x200) -- is there a VIDEO line, and did anything above it swallow "
            "it? Try -QSCERR.");
  *input_skill_screen_width = 0;
  frame();
  EXPECT_EQ(sw_screen.view_width, 320);
  EXPECT_NE(sw_col_first[100], nullptr) << "the view is drawn again";
}

TEST_F(Setup, LightDistanceAndPlayerLight) {
  open_screen(320, 200);
  *vm_skill_light_dist = 500;
  frame();
  // The raised distance is written back to the script's cell, and the near light below is computed
  // from 1024, not 500.
  EXPECT_EQ(*vm_skill_light_dist, 1024);
  EXPECT_EQ(sw_setup.light.near, static_cast<int32_t>((sw_y_scale_fine << 10) / 1024));
  // Divisors that reach 0: the light is flat.
  *vm_skill_ambient = 2048;
  *vm_skill_player_light = -1024;
  *vm_skill_dark_dist = 2048;  // k = -2048 = -2 x LIGHT_DIST
  frame();
  EXPECT_EQ(sw_setup.light.slope, 0);
  EXPECT_EQ(sw_setup.light.base, 960 - 2048);
  EXPECT_EQ(sw_setup.sky_shift, 2);
  // Nothing is compared here: with all three cells at an extreme, the frame only has to finish.
  for (Fixed v : {-2147483647, 2147483647}) {
    *vm_skill_player_light = v;
    *vm_skill_dark_dist = v;
    *vm_skill_ambient = v;
    frame();
  }
}

TEST_F(Setup, FrameColourFillsTheWholePlane) {
  open_screen(320, 200);
  *input_skill_screen_width = 100 * U;
  *input_skill_screen_hgt = 50 * U;
  uint8_t* plane = plat_plane_pixels();
  // 7 marks bytes no one has written, so a pixel still holding it was left alone.
  std::memset(plane, 7, 320 * 200);
  frame();
  EXPECT_EQ(plane[199 * 320 + 319], 7) << "FRAME_COLOR 0 leaves the plane alone";
  *vm_skill_frame_color = 5 * U;
  frame();
  EXPECT_EQ(plane[199 * 320 + 319], 5);
  EXPECT_EQ(plane[0], 0) << "the view's top row is cleared";
  // Row 1, column 150 lies right of the 100 wide view, and below the top row, which is cleared
  // rather than given the frame colour.
  EXPECT_EQ(plane[1 * 320 + 150], 5) << "outside the view";
}

TEST_F(Setup, FloorModeZeroClearsTheView) {
  open_screen(320, 200);
  uint8_t* plane = plat_plane_pixels();
  std::memset(plane, 7, 320 * 200);
  *vm_skill_floor_mode = 0;
  frame();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(plane[y * 320 + x], 0) << x << "," << y;
}

TEST_F(Setup, StillCameraWithMotionBlurDrawsAtFullResolution) {
  open_screen(320, 200);
  *vm_skill_motion_blur = 1024;
  frame();
  frame();
  EXPECT_EQ(sw_half_res, 0);
  // frame() would put the player back at the same spot, so the move of one unit is made by hand.
  // Any later frame() call moves the camera back first.
  place_player(9 * U, 8 * U, 3 * U, 0, box);
  sw_render_frame();
  EXPECT_EQ(sw_half_res, 1);
  EXPECT_EQ(sw_col_step, 2);
  for (WallEntry* e = sw_entry_list; e; e = e->link) {
    EXPECT_EQ(e->first_col % 2, 0);
    EXPECT_EQ(e->end_col % 2, 0);
  }
  for (int x = 1; x < 320; x += 2) ASSERT_EQ(sw_col_first[x], nullptr);
  sw_end_views();
  // The first of these two frames still moves, from 9 units back to 8; only the second sees a
  // still camera and returns to full resolution.
  frame(0, 3 * U);
  frame(0, 3 * U);
  EXPECT_EQ(sw_half_res, 0);
}

TEST_F(Setup, ListsAreRebuiltAfterViewsThatDrewNothing) {
  open_screen(320, 200);
  *vm_skill_render_mode = 0;
  frame();
  EXPECT_EQ(sw_col_first[100], nullptr);
  *vm_skill_render_mode = 512;
  frame();
  EXPECT_NE(sw_col_first[100], nullptr) << "a still camera after RENDER_MODE 0 still builds its lists";
  // A new level: the lists of the old pools are gone.
  open_screen(320, 200);
  EXPECT_EQ(sw_entry_list, nullptr);
  EXPECT_EQ(sw_col_first[100], nullptr);
  frame();
  EXPECT_NE(sw_col_first[100], nullptr);
}

TEST_F(Setup, NoCameraRegionDrawsNothing) {
  open_screen(320, 200);
  place_player(8 * U, 8 * U, 3 * U, 0, nullptr);
  sw_render_frame();
  sw_end_views();
  EXPECT_EQ(sw_col_first[100], nullptr);
  // The camera region is still null from above; without a map the call has only to return.
  world_has_map = 0;
  sw_render_frame();
}

TEST_F(Setup, EndOfViewsClampsRenderModeAndClearsFlags) {
  open_screen(320, 200);
  *vm_skill_render_mode = 2048;
  qsc_global_flags |= OBJ_CLIPPED;
  place_player(8 * U, 8 * U, 3 * U, 0, box);
  sw_render_frame();
  // Must be read before sw_end_views(), which sets the flag back to 0.
  EXPECT_EQ(sw_redraw, 1) << "every view is built anew";
  sw_end_views();
  EXPECT_EQ(*vm_skill_render_mode, 512);
  EXPECT_EQ(sw_redraw, 0);
  EXPECT_EQ(sw_force_redraw, 0);
  EXPECT_EQ(qsc_global_flags & OBJ_CLIPPED, 0u);
}

TEST_F(Setup, ViewObjectsDrawWithTheirGeniusAndRestoreTheSkills) {
  open_screen(320, 200);
  add_view_object(4 * U, 4 * U, box, 2 * U, 800, 80 * U, 60 * U, 10 * U, 10 * U);
  place_player(8 * U, 8 * U, 3 * U, 0, box);
  sw_render_frame();
  EXPECT_EQ(sw_view_count, 1);
  // The script's cell and the renderer's rectangle are separate, so each is checked to be the
  // player's again once the object's view is done.
  EXPECT_EQ(*input_skill_screen_width, 320 * U) << "restored";
  EXPECT_EQ(sw_screen.view_width, 320) << "the player's view follows";
  sw_end_views();
}

TEST_F(Setup, InitFailsCleanlyWhenMemoryRunsOut) {
  // Each pass lets one more allocation through before failing, so every point where sw_init() can
  // run out is tried in turn until it succeeds. A failed pass must leave no half-built view or row
  // table.
  for (int n = 0; n < 20; ++n) {
    mem_fail_after(n);
    ScreenView* v = sw_init(320, 200);
    // Failing is switched off before the checks, which may allocate themselves.
    mem_fail_after(-1);
    if (v) break;
    EXPECT_EQ(sw_view, nullptr);
    EXPECT_EQ(sw_row_ptrs, nullptr);
  }
  msg_error_count = 0;
}

// Any value of the skills the view reads: no write outside the plane, no trap,
// no signed overflow (the sanitizer build checks the last two).
TEST_F(Setup, ExtremeSkillsAreSafe) {
  open_screen(320, 200);
  Fixed* cells[] = {input_skill_screen_x, input_skill_screen_y, input_skill_screen_width, input_skill_screen_hgt,
                    vm_skill_player_arc,  input_skill_player_tilt, vm_skill_skip_angle,   vm_skill_aspect,
                    vm_skill_light_dist,  vm_skill_dark_dist,      vm_skill_player_light, vm_skill_ambient,
                    vm_skill_motion_blur};
  for (Fixed* cell : cells)
    for (Fixed v : {INT32_MIN, INT32_MIN + 1, -1, 1, INT32_MAX}) {
      // Saved for each value because a frame may rewrite the cell, as it does with the arc.
      // Restoring it keeps one cell extreme at a time: 13 cells, 5 values and 3 angles make 195
      // frames.
      Fixed saved = *cell;
      *cell = v;
      for (Fixed angle : {INT32_MIN, 0, INT32_MAX}) frame(angle, v);
      *cell = saved;
    }
  EXPECT_LE(sw_screen.view_x + sw_screen.view_width, 320);
}

// With colour ranges walls are lit: one darker than level 15 is filled with
// colour 1; without ranges everything is unlit.
TEST_F(Setup, DarkWallsAreFilledWithColourOne) {
  // Static, since TearDown runs after the test body's locals are gone while the walls still have
  // this texture. Every texel is 9, so the centre pixel's colour tells the shading whichever texel
  // it shows.
  static uint8_t texels[8 * 8];
  std::memset(texels, 9, sizeof texels);
  static Bitmap bitmap;
  bitmap = Bitmap{};
  bitmap.width = bitmap.height = 8;
  bitmap.pixels = texels;
  static TextureFrame entry;
  entry = TextureFrame{1, &bitmap, 0, 0};
  static Texture texture;
  texture = Texture{};
  obj_texture_init(&texture);
  texture.frames = &entry;
  for (WorldObject* o = world_objects; o; o = o->next) obj_set_texture(o, &texture, 0);
  open_screen(320, 200);
  uint8_t* plane = plat_plane_pixels();
  frame();
  EXPECT_EQ(plane[100 * 320 + 160], 9) << "no palette: unlit";
  // The lighting tables are the base palette's: a fade toward a palette
  // without ranges leaves the walls lit.
  static Palette palette, fading_to;
  palette = Palette{};
  palette.range_count = 1;
  fading_to = Palette{};
  Palette* saved[2] = {pal_base, pal_current};
  pal_base = &palette;
  pal_current = &fading_to;
  box->ambient = -64 * 20;
  frame();
  EXPECT_EQ(plane[100 * 320 + 160], 1);
  box->ambient = 64 * 40;
  frame();
  EXPECT_EQ(plane[100 * 320 + 160], 9) << "bright: never above ALBEDO's levels, here level 0";
  pal_base = saved[0];
  pal_current = saved[1];
}

TEST_F(Setup, PitchDecidesWhetherWallsAreDrawn) {
  // The accepted pitches are particular values and not a range: 321 lies between 320 and 640 and
  // is refused.
  for (int32_t pitch : {320, 640, 800}) EXPECT_TRUE(sw_pitch_draws_walls(pitch));
  for (int32_t pitch : {0, 321, 1024, 1920}) EXPECT_FALSE(sw_pitch_draws_walls(pitch));
}

}  // namespace
