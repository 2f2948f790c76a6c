// The software renderer's long-lived state: the tables and pools of a screen
// size, the camera and projection of the view being drawn, and the frame.
#include "render_sw/sw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_sw/capture.h"
#include "render_sw/draw.h"
#include "render_sw/marks.h"
#include "render_sw/model.h"
#include "render_sw/palette.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"

// Turns the script's skill cells and the current camera into projection, ray and light values,
// then runs the steps of a view in a fixed order. A successful sw_init comes first, since sw_view
// stays null without it and the frame functions then return at once. render_views loads a camera
// into sw_setup for each usable VIEW and last for the player; build_view then sets up, transforms,
// projects and scans before anything is drawn or marked. A ViewCache holds the inputs of the
// previous view, so that changes can be told from it, and sw_mark_views swaps in a second one.
// sw_end_views closes the frame and drops the redraw flags.
int32_t sw_screen_width = 0, sw_screen_height = 0, sw_pitch = 0;

SwPoint sw_view_point = {0, 0};

int sw_redraw = 0, sw_force_redraw = 0;
int sw_cam_moved = 0, sw_cam_turned = 0, sw_cam_raised = 0;
int sw_half_res = 0, sw_col_step = 1, sw_size_reported = 0;

uint8_t** sw_row_ptrs = nullptr;
int32_t* sw_col_x = nullptr;
int32_t* sw_row_dist = nullptr;
int32_t* sw_col_ray_x = nullptr;
int32_t* sw_col_ray_y = nullptr;
int32_t* sw_col_slope = nullptr;
const uint8_t** sw_col_sky = nullptr;
int32_t sw_reciprocal_table[SW_RECIPROCALS];

int32_t sw_inv_tan_half_arc = 0;
int32_t sw_view_rows = 0, sw_half_cols = 0, sw_half_rows = 0, sw_x_centre = 0, sw_y_centre = 0;
int32_t sw_y_scale = 0;
int64_t sw_y_scale_fine = 0;
int32_t sw_min_depth = 0, sw_max_scale = 0;
int32_t sw_x_step = 0, sw_y_step = 0, sw_x_step_col = 0, sw_x_scale = 0, sw_y_scale_inv = 0, sw_row_scale = 0;
int32_t sw_horizon_row = 0, sw_recip_base = 0;

Region sw_abyss;
int32_t sw_view_count = 0;

namespace {

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

// What the previous view was set up with.
struct ViewCache {
  Fixed screen_width, screen_hgt, screen_x, screen_y;
  int32_t angle;
  Fixed x, y, z, tilt;
  Fixed proj_arc, proj_aspect;  // projection inputs
  Fixed raise_arc;              // the arc the eye height was taken with
  int32_t sky_shift;
};
// Compared and updated by sw_setup_view. sw_init zeroes it together with tick_cache, and
// sw_mark_views exchanges its contents for the length of the tick's views.
ViewCache cache;
// The camera and projection the marks of the last tick were taken with: the
// tick's views compare with their own last view, as drawn views do with
// theirs, so that half resolution and the write-backs follow the ticks alone.
ViewCache tick_cache;


// The PLAYER_ANGLE skill record, for its MIN and MAX.
const Skill* player_angle_skill = nullptr;

// Finds the record whose val is the very cell pointed to, by address and not by value. Gives null
// for a null cell or one outside world_skills, and the caller then applies no limits.
const Skill* skill_of_cell(const Fixed* cell) {
  if (!cell) return nullptr;
  for (const Skill* s = world_skills; s; s = s->next)
    if (&s->val == cell) return s;
  return nullptr;
}

template <typename T>
T* alloc_table(size_t count) {
  // The result goes unchecked here; sw_init tests its tables together after the last allocation.
  return static_cast<T*>(mem_alloc(count * sizeof(T)));
}

// top points back at the abyss itself, so following it never reaches null. The heights stay 0
// until set_view_values places them around the eye.
void init_abyss() {
  std::memset(&sw_abyss, 0, sizeof sw_abyss);
  sw_abyss.name = "abyss";
  sw_abyss.top = &sw_abyss;
  sw_abyss.clip_dist = WORLD_CLIP_DIST_INITIAL;
}

// Must run after sw_set_view_rect, whose view_x and view_y it reads. It fills the tables for the
// whole screen size, not just the view's rows and columns.
void rebuild_rect_tables() {
  const ScreenView& v = sw_screen;
  for (int32_t i = 0; i < sw_screen_height; ++i) {
    int32_t row = v.view_y + i;
    // Entries that would fall below the screen repeat its last row, so a write through them stays
    // inside the plane. With view_y 20 on a 200-row screen, entries 180 to 199 all point at row
    // 199.
    if (row >= sw_screen_height) row = sw_screen_height - 1;
    sw_row_ptrs[i] = v.pixels ? v.pixels + static_cast<size_t>(row) * v.pitch : nullptr;
  }
  for (int32_t i = 0; i < sw_screen_width + 2; ++i) sw_col_x[i] = v.view_x + i;
  plat_set_view_rect(v.view_x, v.view_y, v.view_width, v.view_height);
}

void fill_reciprocals() {
  // Entry i + 2000 holds 2^30 / (2i + 1), the reciprocal of i + 1/2 scaled by 2^29. The odd
  // divisor is never 0; i = 1 gives 357913941 and i = -1 gives -1073741824. The entry for i = 0 is
  // set to the largest value instead of following the formula.
  for (int32_t i = -2000; i <= 2000; ++i)
    sw_reciprocal_table[i + 2000] =
        i == 0 ? 0x7fffffff : fix_saturate32((int64_t{1} << 40) / ((2 * int64_t{i} + 1) * 1024));
}

// The drawing angle kept at least s away from every quarter-turn mark.
int32_t skip_quarter_marks(int32_t a, int64_t s) {
  // A margin of 0 or less turns the skipping off.
  if (s <= 0) return a;
  // Near a quarter turn sin or cos comes close to 0. With s = 10, an angle of 1600 drops back to
  // 1598, while 1608 itself moves on to 1618. The two ends of the turn are held to 10 and 6423.
  int64_t r = a;
  if (r < s) r = s;
  for (int64_t mark : {1608, 3216, 4824}) {
    if (r >= mark - s && r < mark) r = mark - s;
    else if (r >= mark && r < mark + s) r = mark + s;
  }
  if (r > 6433 - s) r = 6433 - s;
  return fix_saturate32(r);
}

void report_no_size(int32_t w, int32_t h) {
  // One message is enough: the size is tested for every view, so a lasting fault would otherwise
  // repeat without end.
  if (sw_size_reported) return;
  sw_size_reported = 1;
  msg_printf(
      "\r\nVizuzud: the view has no size (%dx%d) -- is there a VIDEO line, and did anything above it swallow it? "
      "Try -QSCERR.",
      w, h);
}

// Limits the arc to 409..2560 (about 23 to 143 degrees) and derives the tangent of its half and
// the reciprocal, both 22.10. Arc 1024 gives a half of 512, a tangent of 559 and a reciprocal of
// 0x100000 / 559 = 1875. The limits use ready values of the same calculation.
void set_projection() {
  Fixed arc = fix_cell(vm_skill_player_arc);
  if (arc < 409) {
    arc = 409;
    sw_setup.tan_half_arc = 206;
    sw_inv_tan_half_arc = 5090;
  } else if (arc > 2560) {
    arc = 2560;
    sw_setup.tan_half_arc = 3081;
    sw_inv_tan_half_arc = 340;
  } else {
    sw_setup.tan_half_arc = static_cast<int32_t>(std::tan((arc >> 1) / 1024.0) * 1024.0);
    sw_inv_tan_half_arc = 0x100000 / sw_setup.tan_half_arc;
  }
  // The limited arc goes back to the cell and into the cache alike, so the next comparison finds
  // them equal and does not start the projection again.
  fix_cell_set(vm_skill_player_arc, arc);
  cache.proj_arc = arc;
  if (vm_skill_aspect) {
    // Four thirds of the half-arc tangent, times the aspect. A tangent of 559 with aspect 1024
    // gives 2236 / 3 = 745.
    int64_t t = (4 * int64_t{sw_setup.tan_half_arc} * *vm_skill_aspect + 512) >> 10;
    sw_setup.vert_tan = fix_saturate32(t / 3);
    cache.proj_aspect = *vm_skill_aspect;
  } else {
    // A vert_tan of 0 makes sw_setup_view call this again for the next view, and set_view_values
    // divides by 10 in its place.
    sw_setup.vert_tan = 0;
    cache.proj_aspect = 0;
  }
  fill_reciprocals();
  // The ray tables depend on the tangent as well as on the angle. sw_setup_view therefore calls
  // this after its own angle test, which would otherwise reset the flag to 0.
  sw_cam_turned = 1;
}

void set_view_values() {
  sw_view_rows = sw_screen.view_height;
  sw_setup.view_cols = sw_screen.view_width;
  sw_half_cols = sw_setup.view_cols / 2;
  sw_half_rows = sw_view_rows / 2;
  // The centre is one column left of the half, as in sw_column_ray_steps: 320 columns give 159 x
  // 1024, and column 159 has ray step 0.
  sw_x_centre = (sw_half_cols - 1) * 1024;
  sw_y_centre = (sw_half_rows - 1) * 1024;
  sw_col_step = 1 << sw_half_res;

  // The eye stays a margin above the floor and below the ceiling; the floor
  // wins when the region is lower than both margins.
  const Region* r = sw_setup.cam_region;
  // A region flagged as ascending or descending gets a margin of about 0.35 units instead of 0.15.
  // With the floor at 0, the ceiling at 200 and both margins 153, the ceiling first lowers the eye
  // to 47 or less and the floor then lifts it to 153.
  Fixed floor_margin = (r->flags & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND)) ? 358 : 153;
  Fixed ceil_margin = (r->flags & (REGION_CEIL_ASCEND | REGION_CEIL_DESCEND)) ? 358 : 153;
  int64_t eye = sw_setup.cam_z;
  eye = std::min<int64_t>(eye, int64_t{fix_cell(vm_skill_ceil_hgt)} - ceil_margin);
  eye = std::max<int64_t>(eye, int64_t{fix_cell(vm_skill_floor_hgt)} + floor_margin);
  sw_setup.eye_z = fix_saturate32(eye);
  // 256 units below and above the eye, so the abyss moves with it in every view set up.
  sw_abyss.floor_hgt = fix_saturate32(eye - 262144);
  sw_abyss.ceil_hgt = fix_saturate32(eye + 262144);

  // At least 10, because vert_tan is 0 without an aspect cell and the divisions below need a
  // divisor. With 200 rows and vt = 745, sw_y_scale is 281496, about 275 in 22.10; the fine value
  // carries ten more bits and gives a sw_min_depth of 274.
  int64_t vt = max64(sw_setup.vert_tan, 10);
  sw_y_scale = fix_saturate32((int64_t{sw_view_rows} << 20) / vt);
  sw_y_scale_fine = (int64_t{sw_view_rows} << 30) / vt;
  sw_min_depth = fix_saturate32(sw_y_scale_fine >> 20);
  sw_max_scale = fix_saturate32((sw_y_scale_fine << 10) / max64(sw_min_depth, 102));
  // The tangent spread over half the columns, with 19 extra fraction bits. A tangent of 559 over
  // 160 columns gives a step of 1831731, and its reciprocal sw_x_scale becomes 300129, about 293
  // columns per unit of slope.
  sw_x_step = fix_saturate32((int64_t{sw_setup.tan_half_arc} << 19) / max64(sw_half_cols, 1));
  sw_y_step = fix_saturate32((int64_t{sw_setup.tan_half_arc} << 19) / max64(sw_half_rows, 1));
  sw_x_step_col = sw_x_step << sw_half_res;
  sw_x_scale = fix_saturate32((int64_t{1} << 39) / max64(sw_x_step, 1));
  sw_y_scale_inv = fix_saturate32((int64_t{1} << 39) / max64(sw_y_step, 1));
  sw_row_scale = fix_saturate32((int64_t{1} << 39) / max64(sw_y_scale, 1));
  // A 22.10 row: tilt 0 puts it in the middle, 102400 for 200 rows, and a positive tilt moves it
  // up. It may lie outside the view; sw_horizon_row is its clamped pixel row, and a row added to
  // sw_recip_base gives the reciprocal entry for its distance from that row.
  sw_setup.horizon = fix_saturate32((512 - int64_t{sw_setup.cam_tilt}) * sw_view_rows);
  sw_horizon_row = static_cast<int32_t>(clamp64(sw_setup.horizon >> 10, 0, sw_view_rows - 1));
  sw_recip_base = 2000 - sw_horizon_row;

  // k falls by sw_row_scale per row and changes sign at the horizon, so rows below it hold
  // negative factors. With 200 rows, tilt 0 and sw_row_scale 1952979, row 0 gets 2814, row 100 has
  // k = 0 and gets the largest value, and row 101 gets -281496.
  int64_t k = (int64_t{sw_row_scale} * sw_setup.horizon + 512) >> 10;
  for (int32_t i = 0; i < sw_view_rows; ++i) {
    sw_row_dist[i] = k != 0 ? fix_saturate32((int64_t{1} << 39) / k) : 0x7fffffff;
    k -= sw_row_scale;
  }
}

void set_angle_tables() {
  // The adjusted angle is kept apart in view_angle; cam_angle stays as it was, so the test for a
  // turn is not disturbed.
  int32_t a = skip_quarter_marks(sw_setup.cam_angle, fix_cell(vm_skill_skip_angle));
  sw_setup.view_angle = a;
  sw_setup.sin = static_cast<int32_t>(std::sin(a / 1024.0) * 1024.0);
  sw_setup.cos = static_cast<int32_t>(std::cos(a / 1024.0) * 1024.0);
  fix_cell_set(vm_skill_player_sin, sw_setup.sin);
  fix_cell_set(vm_skill_player_cos, sw_setup.cos);
  fix_cell_set(vm_skill_player_msin, -sw_setup.sin);
  // The change of the ray over one column step, at right angles to the view direction. The rays
  // point backwards: the middle column gets (-cos, -sin). At angle 0 with a step of 1831731, the
  // next column gets (-1024, 3). sw_x_step must be current, so set_view_values runs before this.
  int64_t ra = (-int64_t{sw_setup.sin} * sw_x_step + 512) >> 10;
  int64_t rb = (int64_t{sw_setup.cos} * sw_x_step + 512) >> 10;
  for (int32_t i = 0; i < sw_setup.view_cols; ++i) {
    int64_t d = sw_column_ray_steps(i);
    sw_col_ray_x[i] = fix_saturate32(((d * ra) >> 19) - sw_setup.cos);
    sw_col_ray_y[i] = fix_saturate32(((d * rb) >> 19) - sw_setup.sin);
  }
  // One entry past the last column: the texture step of a column reads it.
  for (int32_t i = 0; i <= sw_setup.view_cols; ++i)
    sw_col_slope[i] = fix_saturate32(-(int64_t{sw_setup.tan_half_arc} << 19) + int64_t{i} * sw_x_step);
}

void set_light() {
  sw_setup.sky_shift = std::max<Fixed>(fix_cell(vm_skill_ambient) >> 10, 0);
  // A cached sky column holds for one shift, angle and rectangle; null entries mark it as not yet
  // chosen.
  if (sw_setup.sky_shift != cache.sky_shift || sw_redraw || sw_cam_turned) {
    for (int32_t i = 0; i < sw_setup.view_cols; ++i) sw_col_sky[i] = nullptr;
    cache.sky_shift = sw_setup.sky_shift;
  }
  Fixed light_dist = fix_cell(vm_skill_light_dist);
  // One unit at least, written back to the cell. This also keeps the division for near away from
  // 0.
  if (light_dist < 1024) {
    light_dist = 1024;
    fix_cell_set(vm_skill_light_dist, light_dist);
  }
  int64_t near = (sw_y_scale_fine << 10) / light_dist;
  sw_setup.light.near = fix_saturate32(near);
  // The flat light used without PLAYER_LIGHT; 960 is also what the formula below gives for a slope
  // of 0, 15360 >> 4.
  int64_t base = 960, slope = 0;
  if (vm_skill_player_light) {
    int64_t player_light = *vm_skill_player_light;
    // The scale is taken at LIGHT_DIST (near) and at k + 2 x LIGHT_DIST (far), and the light
    // changes linearly between them. With LIGHT_DIST and PLAYER_LIGHT 1024, DARK_DIST 8192 and a
    // fine scale of 288252838, far is 28825283, slope 62 and base (1704 + 15360) >> 4 = 1066.
    int64_t k = (int64_t{fix_cell(vm_skill_dark_dist)} * player_light + 512) >> 10;
    int64_t divisor = k + 2 * int64_t{light_dist};
    // A negative DARK_DIST or PLAYER_LIGHT can bring either divisor to 0: the
    // light is then flat, as without PLAYER_LIGHT.
    if (divisor != 0) {
      int64_t far = (sw_y_scale_fine << 10) / divisor;
      if (near - far != 0) {
        slope = fix_saturate32(((player_light * 15360) << 10) / (near - far));
        // far is a 64-bit value here, so its product with the slope may need more than 64 bits
        // before the shift.
        __int128 product = (static_cast<__int128>(slope) * far) >> 20;
        int64_t shifted = fix_saturate32_wide(product);
        base = (shifted + 15360) >> 4;
      }
    }
  }
  sw_setup.light.slope = fix_saturate32(slope);
  // AMBIENT is taken off the base alone, so it moves the level by the same amount at every
  // distance.
  sw_setup.light.base = fix_saturate32(clamp64(base, INT32_MIN, INT32_MAX) - fix_cell(vm_skill_ambient));
}

// What the end of the frame's views resets for the scripts: RENDER_MODE above
// 512 comes back to 512 and the FLAGS word loses CLIPPED.
void end_of_views() {
  if (vm_skill_render_mode && *vm_skill_render_mode > 512) *vm_skill_render_mode = 512;
  qsc_global_flags &= ~OBJ_CLIPPED;
}

}  // namespace

// These are the pitches span_select_column_table can fill its table for; the two lists have to
// change together.
int sw_pitch_draws_walls(int32_t pitch) { return pitch == 320 || pitch == 640 || pitch == 800; }

// Calling it again first frees the earlier tables, so a failure leaves no view at all instead of
// the old one.
ScreenView* sw_init(int width, int height) {
  if (sw_view || sw_row_ptrs) sw_free();
  if (width <= 0 || height <= 0) return nullptr;
  // The resolution comes first, because the plane's pixels and pitch are read from the platform
  // further down.
  if (plat_set_resolution(width, height) != 0) return nullptr;
  int32_t nexus = std::max<int32_t>(qsc_nexus, 1);
  sw_row_ptrs = alloc_table<uint8_t*>(height);
  sw_col_x = alloc_table<int32_t>(width + 2);
  sw_row_dist = alloc_table<int32_t>(height);
  sw_col_ray_x = alloc_table<int32_t>(width);
  sw_col_ray_y = alloc_table<int32_t>(width);
  sw_col_slope = alloc_table<int32_t>(width + 1);
  sw_col_sky = alloc_table<const uint8_t*>(width);
  int lists = sw_lists_alloc(nexus, width, height);
  int shades = pal_shade_area_alloc();
  // Checked once for every allocation, since sw_free gives back whatever part of them succeeded.
  if (!sw_row_ptrs || !sw_col_x || !sw_row_dist || !sw_col_ray_x || !sw_col_ray_y || !sw_col_slope ||
      !sw_col_sky || !lists || !shades) {
    sw_free();
    return nullptr;
  }
  init_abyss();
  sw_screen_width = width;
  sw_screen_height = height;
  sw_screen = {};
  sw_screen.pixels = plat_plane_pixels();
  sw_screen.pitch = plat_plane_pitch();
  sw_screen.width = width;
  sw_screen.height = height;
  sw_pitch = sw_screen.pitch;
  sw_draw_init(sw_pitch);
  // Makes the first view take its rectangle, angle and projection even where they happen to equal
  // the zeroed cache.
  sw_force_redraw = 1;
  sw_half_res = 0;
  sw_col_step = 1;
  cache = {};
  tick_cache = {};
  player_angle_skill = skill_of_cell(input_skill_player_angle);
  sw_set_view_rect(&sw_screen);
  rebuild_rect_tables();
  // Copied after sw_set_view_rect, so that the frame cells receive the size it wrote back and not
  // the script's raw one.
  fix_cell_set(vm_skill_frame_x, fix_cell(input_skill_screen_x));
  fix_cell_set(vm_skill_frame_y, fix_cell(input_skill_screen_y));
  fix_cell_set(vm_skill_frame_width, fix_cell(input_skill_screen_width));
  fix_cell_set(vm_skill_frame_hgt, fix_cell(input_skill_screen_hgt));
  // Set last: a non-null sw_view tells the frame functions that the tables exist.
  sw_view = &sw_screen;
  return &sw_screen;
}

// Also serves a half-finished sw_init. Clearing sw_view stops the frame functions, and clearing
// cam_region drops a pointer into the world.
void sw_free() {
  sw_row_ptrs = mem_free(sw_row_ptrs);
  sw_col_x = mem_free(sw_col_x);
  sw_row_dist = mem_free(sw_row_dist);
  sw_col_ray_x = mem_free(sw_col_ray_x);
  sw_col_ray_y = mem_free(sw_col_ray_y);
  sw_col_slope = mem_free(sw_col_slope);
  sw_col_sky = mem_free(sw_col_sky);
  sw_lists_free();
  pal_shade_area_free();
  sw_view = nullptr;
  sw_setup.cam_region = nullptr;
  player_angle_skill = nullptr;
  sw_screen = {};
  sw_screen_width = sw_screen_height = 0;
}

ScreenView* sw_set_view_rect(ScreenView* view) {
  ViewRect r = input_view_rect();
  fix_cell_set(input_skill_screen_width, fix_saturate32(input_view_side(input_skill_screen_width, plat_plane_width())));
  fix_cell_set(input_skill_screen_hgt, fix_saturate32(input_view_side(input_skill_screen_hgt, plat_plane_height())));
  view->view_x = r.x;
  view->view_y = r.y;
  // width and height of the record now hold the view's size as well; the screen's own size remains
  // in sw_screen_width and sw_screen_height.
  view->view_width = view->width = r.width;
  view->view_height = view->height = r.height;
  view->flags = 0;
  return view;
}

int sw_setup_view() {
  if (!sw_view) {
    report_no_size(0, 0);
    return 0;
  }
  // Degrees become 1/1024 radian, rounded, about 17.87 to the degree: 90 gives 1608. The range
  // 23..143 gives 411..2556, inside the limits of set_projection, which then leaves the arc alone.
  if (opt.fov_override) {
    uint64_t degrees = static_cast<uint64_t>(clamp64(opt.fov_degrees, 23, 143));
    fix_cell_set(vm_skill_player_arc, static_cast<Fixed>((degrees * 17872201u + 500000u) / 1000000u));
  }
  // The cache takes the cells after sw_set_view_rect has written the size back, so an adjusted
  // size does not count as a change next time. Views of different rectangles in one frame pass
  // through here at each switch.
  if (sw_force_redraw || fix_cell(input_skill_screen_width) != cache.screen_width ||
      fix_cell(input_skill_screen_hgt) != cache.screen_hgt || fix_cell(input_skill_screen_x) != cache.screen_x ||
      fix_cell(input_skill_screen_y) != cache.screen_y) {
    sw_set_view_rect(sw_view);
    sw_redraw = 1;
    cache.screen_width = fix_cell(input_skill_screen_width);
    cache.screen_hgt = fix_cell(input_skill_screen_hgt);
    cache.screen_x = fix_cell(input_skill_screen_x);
    cache.screen_y = fix_cell(input_skill_screen_y);
    sw_half_res = 0;
    rebuild_rect_tables();
  }
  // The size is checked after the rectangle is taken, so that a view that
  // gets a size later is drawn from then on.
  if (sw_screen.view_width < 2 || sw_screen.view_height < 2) {
    report_no_size(sw_screen.view_width, sw_screen.view_height);
    return 0;
  }
  // set_view_values reads the region's flags without a test, so a view without a region must end
  // here.
  if (!sw_setup.cam_region) return 0;

  if (sw_setup.cam_angle != cache.angle || sw_force_redraw) {
    // The second addition and remainder bring negative angles into 0..6432, as -100 becomes 6333.
    // The cache keeps this reduced and limited angle, so a cell left outside that range counts as
    // turned in each view.
    int64_t a = ((int64_t{sw_setup.cam_angle} % 6433) + 6433) % 6433;
    if (player_angle_skill) {
      // A MIN or MAX of 0 means no limit on that side.
      if (player_angle_skill->min != 0 && a < player_angle_skill->min) a = player_angle_skill->min;
      if (player_angle_skill->max != 0 && a > player_angle_skill->max) a = player_angle_skill->max;
    }
    sw_setup.cam_angle = fix_saturate32(a);
    cache.angle = sw_setup.cam_angle;
    sw_cam_turned = 1;
  } else {
    sw_cam_turned = 0;
  }

  if (sw_force_redraw || fix_cell(vm_skill_player_arc) != cache.proj_arc || sw_setup.vert_tan == 0 ||
      fix_cell(vm_skill_aspect) != cache.proj_aspect)
    set_projection();

  if (sw_setup.cam_x != cache.x || sw_setup.cam_y != cache.y) {
    cache.x = sw_setup.cam_x;
    cache.y = sw_setup.cam_y;
    sw_cam_moved = 1;
  } else {
    sw_cam_moved = 0;
  }
  if (sw_setup.cam_z != cache.z || sw_setup.cam_tilt != cache.tilt ||
      fix_cell(vm_skill_player_arc) != cache.raise_arc) {
    cache.z = sw_setup.cam_z;
    cache.tilt = sw_setup.cam_tilt;
    cache.raise_arc = fix_cell(vm_skill_player_arc);
    sw_cam_raised = 1;
  } else {
    sw_cam_raised = 0;
  }

  // Half resolution is for a moving view. BLUR_MODE below 1 looks at the camera alone, from 1 to
  // 1023 the mouse must rest too, and from 1024 on the view never counts as still. MOTION_BLUR
  // must then be at least 512.
  Fixed blur = fix_cell(vm_skill_blur_mode);
  bool still = !sw_cam_moved && !sw_cam_turned && blur < 1024 &&
               (blur < 1 || (fix_cell(input_skill_mickey_x) == 0 && fix_cell(input_skill_mickey_y) == 0));
  int half = still ? 0 : fix_cell(vm_skill_motion_blur) >= 512 ? 1 : 0;
  bool switched = half != sw_half_res;
  sw_half_res = half;
  if (switched) sw_redraw = 1;

  // The order matters: set_angle_tables needs the column step computed here, and set_light the
  // fine vertical scale.
  if (switched || sw_redraw || sw_cam_raised) set_view_values();
  if (sw_redraw || sw_cam_turned) set_angle_tables();
  sw_view_point = {sw_setup.cam_x, sw_setup.cam_y};
  move_start_x = sw_setup.cam_x;
  move_start_y = sw_setup.cam_y;
  set_light();
  return 1;
}

namespace {

// Steps 1 to 8 of a view: set-up, statistics, the transform, the regions'
// marks and the rebuilt lists; false when the view is not drawn. Every view
// is built anew from the world as it stands, so that whatever changed a
// record since the last view (a script's store, a mover, a texture's frame,
// the floor and ceiling the eye is kept between) is seen without its writer
// having to say so; a view of the largest scenes is built in well under a
// millisecond.
bool build_view() {
  // Set before sw_setup_view, which reads it to decide whether the view values, the ray tables and
  // the sky cache are rebuilt.
  sw_redraw = 1;
  int drawn = sw_setup_view();
  // The statistics are cleared even when the view is not drawn, so no figures of an earlier view
  // remain.
  for (Fixed* cell : {vm_skill_visibles, vm_skill_time_vertices, vm_skill_betweens, vm_skill_time_render,
                      vm_skill_time_draw, vm_skill_time_slices, vm_skill_time_clipping, vm_skill_max_dist})
    fix_cell_set(cell, 0);
  if (!drawn || fix_cell(vm_skill_render_mode) <= 0) return false;
  sw_transform_vertices(world_vertices);
  // The old marks go before the camera's region is marked; in the other order the mask could take
  // the new ones away.
  for (Region* r = world_regions; r; r = r->next) sw_keep_region_flags(r, 0xF9FFFB1Fu);
  sw_set_region_flags(sw_setup.cam_region, REGION_SEEN | REGION_VISIBLE);
  sw_rows_reset();
  sw_project_walls();
  sw_scan_columns();
  // Summed after the scan, because its parts were zeroed above and are filled by the steps
  // between.
  fix_cell_set(vm_skill_time_render,
               fix_cell(vm_skill_time_slices) + fix_cell(vm_skill_time_clipping) + fix_cell(vm_skill_time_vertices));
  return true;
}

// One view: drawn, or only built and marked as drawing it would mark it.
void render_view(bool draw) {
  if (!build_view()) return;
  if (!draw) {
    // The same conditions as in the drawing path below, so a marked view touches the same regions
    // and objects as a drawn one.
    if (fix_cell(vm_skill_floor_mode) > 0) sw_mark_flat_regions();
    if (sw_pitch_draws_walls(sw_pitch)) sw_mark_segments();
    fix_cell_set(vm_skill_time_draw, 0);
    return;
  }
  if (fix_cell(vm_skill_floor_mode) > 0)
    sw_draw_flats();
  else sw_clear_view_rows();
  if (sw_pitch_draws_walls(sw_pitch)) sw_draw_segments();
  // After the walls, whose skipped columns it fills, and before the player model, which is drawn
  // over the finished view.
  if (sw_half_res) sw_halfres_fill();
  sw_clear_top_row();
  if (sw_pitch_draws_walls(sw_pitch)) sw_draw_player_model();
  fix_cell_set(vm_skill_time_draw, 0);
}

// The VIEW objects of the script, then the player's view.
void render_views(bool draw) {
  sw_view_count = 0;
  for (View* v = world_views; v; v = v->next) {
    // A VIEW without a size or without an object to look from is passed over and not counted.
    if (!(v->flags & VIEW_VISIBLE) || v->size_x <= 0 || v->size_y <= 0 || !v->genius) continue;
    // The view set-up reads its rectangle and eye limits from these shared cells, so a VIEW
    // borrows them and puts them back. The rest of the camera is not saved, as the player's is
    // loaded afresh after the loop.
    Fixed saved[6] = {fix_cell(input_skill_screen_width), fix_cell(input_skill_screen_hgt),
                      fix_cell(input_skill_screen_x),     fix_cell(input_skill_screen_y),
                      fix_cell(vm_skill_ceil_hgt),        fix_cell(vm_skill_floor_hgt)};
    Region* saved_region = sw_setup.cam_region;
    fix_cell_set(input_skill_screen_width, v->size_x);
    fix_cell_set(input_skill_screen_hgt, v->size_y);
    fix_cell_set(input_skill_screen_x, v->pos_x);
    fix_cell_set(input_skill_screen_y, v->pos_y);
    const WorldObject* g = v->genius;
    sw_setup.cam_x = g->vertex1 ? g->vertex1->x : 0;
    sw_setup.cam_y = g->vertex1 ? g->vertex1->y : 0;
    sw_setup.cam_z = fix_saturate32(int64_t{g->height} + (g->vertex1 ? g->vertex1->z : 0) + g->skill[2]);
    sw_setup.cam_tilt = 0;
    sw_setup.cam_region = g->region;
    sw_setup.cam_angle = g->angle;
    // Comes before render_view, because the eye is kept between FLOOR_HGT and CEIL_HGT and these
    // must belong to the region of this VIEW.
    world_update_floor_ceil(sw_setup.cam_region);
    render_view(draw);
    ++sw_view_count;
    fix_cell_set(input_skill_screen_width, saved[0]);
    fix_cell_set(input_skill_screen_hgt, saved[1]);
    fix_cell_set(input_skill_screen_x, saved[2]);
    fix_cell_set(input_skill_screen_y, saved[3]);
    fix_cell_set(vm_skill_ceil_hgt, saved[4]);
    fix_cell_set(vm_skill_floor_hgt, saved[5]);
    sw_setup.cam_region = saved_region;
  }
  // The player's view comes last, so PLAYER_SIN, PLAYER_COS and sw_setup are left with the
  // player's values and not those of a VIEW.
  sw_setup.cam_x = fix_cell(vm_skill_player_x);
  sw_setup.cam_y = fix_cell(vm_skill_player_y);
  sw_setup.cam_z = fix_cell(vm_skill_player_z);
  sw_setup.cam_tilt = fix_cell(input_skill_player_tilt);
  sw_setup.cam_angle = fix_cell(input_skill_player_angle);
  sw_setup.cam_region = world_player_region;
  render_view(draw);
}

}  // namespace

void sw_render_view() { render_view(true); }

void sw_begin_frame() {
  if (!sw_view) return;
  Fixed frame_color = fix_cell(vm_skill_frame_color);
  if (frame_color != 0 && sw_screen.pixels)
    for (int32_t y = 0; y < sw_screen_height; ++y)
      std::memset(sw_screen.pixels + static_cast<size_t>(y) * sw_pitch, static_cast<uint8_t>(frame_color >> 10),
                  sw_screen_width);
}

void sw_draw_views() {
  if (!sw_view || !world_has_map) return;
  render_views(true);
  capture_copy_view();
}

void sw_render_frame() {
  sw_begin_frame();
  sw_draw_views();
}

const PlatRenderer& sw_renderer() {
  // Built on the first call and shared afterwards, so the reference stays valid for the whole run.
  static const PlatRenderer renderer = [] {
    PlatRenderer r{};
    r.begin_frame = sw_begin_frame;
    r.draw_world = sw_draw_views;
    r.end_frame = sw_end_views;
    return r;
  }();
  return renderer;
}

void sw_mark_views() {
  if (!sw_view || !world_has_map) return;
  // The drawn views' cache is set aside and put back, so that ticks and frames do not see each
  // other's camera as movement. The end calls end_of_views and not sw_end_views, which leaves
  // sw_force_redraw standing for the next drawn frame.
  ViewCache drawn = cache;
  cache = tick_cache;
  render_views(false);
  tick_cache = cache;
  cache = drawn;
  end_of_views();
}

void sw_end_views() {
  end_of_views();
  sw_redraw = 0;
  sw_force_redraw = 0;
}

