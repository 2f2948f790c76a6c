// The software renderer's set-up, the view being drawn and the frame.
//
// Heights, positions and distances are Fixed (22.10); angles are 1/1024
// radian with a full turn of 6433. Rows and columns of the view are counted
// from its top-left pixel; rows kept in 22.10 map to pixel rows by >> 10.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "render_sw/view.h"

struct PlatRenderer;
struct Region;
struct Vertex;

extern int32_t sw_screen_width, sw_screen_height, sw_pitch;

// The camera, the eye and the light of the view being drawn, and the
// projection values the OpenGL world reads, are in sw_setup (view.h).

// The camera's position as the world model's wall-order test takes it.
struct SwPoint {
  Fixed x, y;
};
extern SwPoint sw_view_point;

// Frame state (0 or 1).
extern int sw_redraw;        // the visible set must be recomputed: every view sets it
extern int sw_force_redraw;  // set by sw_init, cleared by sw_end_views
extern int sw_cam_moved, sw_cam_turned, sw_cam_raised;
extern int sw_half_res;      // half horizontal resolution in force
extern int sw_col_step;      // 1, or 2 under half resolution
extern int sw_size_reported;

// Per-view tables (allocated by sw_init for the screen size).
extern uint8_t** sw_row_ptrs;      // screen-height entries: start of view row i
extern int32_t* sw_col_x;          // screen width + 2 entries: view_x + i
extern int32_t* sw_row_dist;       // screen-height entries: distance factor of row i
extern int32_t* sw_col_ray_x;      // screen-width entries: floor ray per column
extern int32_t* sw_col_ray_y;
extern int32_t* sw_col_slope;      // screen width + 1 entries: running screen slope
extern const uint8_t** sw_col_sky; // screen-width entries: cached sky columns
constexpr int SW_RECIPROCALS = 4001;
extern int32_t sw_reciprocal_table[SW_RECIPROCALS];

// Projection values (beside those of sw_setup).
extern int32_t sw_inv_tan_half_arc;
extern int32_t sw_view_rows, sw_half_cols, sw_half_rows, sw_x_centre, sw_y_centre;
extern int32_t sw_y_scale;
extern int64_t sw_y_scale_fine;
extern int32_t sw_min_depth, sw_max_scale;
extern int32_t sw_x_step, sw_y_step, sw_x_step_col, sw_x_scale, sw_y_scale_inv, sw_row_scale;
extern int32_t sw_horizon_row, sw_recip_base;

// A region owned by the renderer that always encloses the eye; it stands on
// the far side of walls whose region stacks do not line up.
extern Region sw_abyss;
extern int32_t sw_view_count;  // VIEW objects drawn in this frame

// Where a view column looks, in steps of sw_x_step from the view's middle:
// every column looks along the ray of its left edge, and the middle (slope
// 0, column position sw_x_centre) is the left edge of column sw_half_cols - 1,
// for walls and things as for floors and ceilings.
inline int64_t sw_column_ray_steps(int32_t column) { return int64_t{column} + 1 - sw_half_cols; }

// The video mode the renderer asks of the platform and allocates every table
// and pool for the size; &sw_screen, or null when the platform refuses the
// size or memory runs out.
ScreenView* sw_init(int width, int height);
// Frees what sw_init allocated and forgets the lists built from it.
void sw_free();
// The view rectangle of input_view_rect into the record; the size is written
// back to SCREEN_WIDTH and SCREEN_HGT, SCREEN_X and SCREEN_Y keep the
// script's values. Gives the same record.
ScreenView* sw_set_view_rect(ScreenView* view);
// Camera, projection, half resolution and light of one view; 0 when the view
// is not drawn (no size, no camera region).
int sw_setup_view();
void sw_render_view();
// A frame's 3D work, the steps of the renderer's table: the frame begun (the
// screen filled with FRAME_COLOR when that is not 0), the views drawn (the
// VIEW objects of the script, then the player's view), and sw_end_views.
// sw_render_frame begins the frame and draws its views.
void sw_begin_frame();
void sw_draw_views();
void sw_render_frame();
// The software renderer's table (core/platform/plat_video.h): its frame steps.
const PlatRenderer& sw_renderer();
// The views of a frame at the tick's camera (the player's position, angle
// and region as the tick left them), built but not drawn: they mark what
// they see (DISTANCE, CLIPPED, VISIBLE and SEEN of objects, VISIBLE and SEEN
// of regions) and write back the skills a view writes (PLAYER_SIN,
// PLAYER_COS and PLAYER_MSIN, the clamps of PLAYER_ARC, LIGHT_DIST and the
// SCREEN_ rectangle, the view statistics, RENDER_MODE and the FLAGS word's
// CLIPPED) as drawing them would. Deterministic mode runs it at the start of
// every tick. Its half resolution and projection follow the last tick's
// views, not the drawn ones.
void sw_mark_views();
// End of the frame's 3D work.
void sw_end_views();
// 1 when walls and things can be drawn at the plane's pitch (320, 640, 800).
int sw_pitch_draws_walls(int32_t pitch);
