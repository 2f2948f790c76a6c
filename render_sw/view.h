// The view being drawn as both renderers see it: where it lies in the plane,
// its camera and eye, the projection values the OpenGL camera is made from,
// its light, and the light level of each kind of surface under that light.
// The software renderer's set-up builds it once per view (sw_setup_view);
// the OpenGL world pass then reads the frame's last view from it, so that
// both renderers show one picture from one state.
//
// Heights and positions are Fixed (22.10); angles are 1/1024 radian with a
// full turn of 6433.
#pragma once
#include <cstdint>

#include "core/types.h"

struct Region;
struct Texture;
struct WorldObject;

// The one view record through which every drawer reaches the plane.
struct ScreenView {
  int32_t width;        // screen width at sw_init, then the view width
  int32_t height;       // screen height at sw_init, then the view height
  int32_t view_x, view_y;
  int32_t view_width, view_height;
  int32_t pitch;        // bytes per plane row
  uint8_t* pixels;      // the plane
  int32_t flags;
};

extern ScreenView sw_screen;
extern ScreenView* sw_view;  // &sw_screen while a level is loaded, else null

// The light of a view. Light is counted in levels darker than the palette's
// own colours (level 0); the base is in 64ths of a level, so that an AMBIENT
// of 1.0 is 16 levels.
struct ViewLight {
  int32_t base;   // the view's light, less the global AMBIENT
  int32_t slope;  // scale x slope >> 20 comes off the 22.10 light: nearer is brighter
  int32_t near;   // the scale at LIGHT_DIST: nearer than that no brighter
};

struct ViewSetup {
  // The camera, set by the frame before each view.
  Fixed cam_x, cam_y;
  Fixed cam_z;         // the eye height asked for
  int32_t cam_angle;   // kept in 0..6432 by the set-up
  int32_t cam_tilt;    // 0 puts the horizon on the view's middle row, 512 on its top row
  Region* cam_region;  // the region that holds the camera
  // Set up from it.
  Fixed eye_z;           // cam_z kept inside the camera region
  int32_t view_angle;    // the angle drawn: the camera's, kept off the quarter turns by SKIP_ANGLE
  int32_t sin, cos;      // of view_angle, x 1024 truncated
  int32_t tan_half_arc;  // tan(PLAYER_ARC / 2) x 1024
  int32_t vert_tan;      // the vertical tangent x 1024 that ASPECT gives; 0 without ASPECT
  int32_t view_cols;     // columns of the view
  int32_t horizon;       // the horizon's row, 22.10
  int32_t sky_shift;     // max(AMBIENT >> 10, 0): columns the sky is shifted by
  ViewLight light;
};

extern ViewSetup sw_setup;

// The light level of each kind of surface before its fall-off with the
// distance: the view's base less the light the surface brings and its
// region's AMBIENT, in whole levels (rounded down: a surface brighter than
// the palette's own colours has a negative level). Both renderers light
// every surface of a kind through the function of that kind.
//
// A wall's side: its first side's light (facing its RIGHT region) or its
// second side's, and the region on that side.
int64_t sw_wall_level(const ViewLight& light, const WorldObject* wall, int second_side, const Region* near);
// A region's floor or ceiling and what is laid on one (a light map, the
// patch an INVISIBLE wall shows in the OpenGL world), under texture t.
int64_t sw_flat_level(const ViewLight& light, const Texture* t, const Region* region);
// A thing or actor shown as a picture. `own` is the light it brings: its
// texture's AMBIENT in the OpenGL world, 0 in the software renderer, whose
// records light a thing by its side light and a thing has none.
int64_t sw_thing_level(const ViewLight& light, int32_t own, const Region* region);
// A model. `own` as for things for a model standing in the world; the
// player's model brings its texture's AMBIENT in both renderers.
int64_t sw_model_level(const ViewLight& light, int32_t own, const Region* region);
// An ATTACH texture laid over a wall's side: a picture takes the wall's
// level there, whatever light it brings itself, and after the fall-off it is
// drawn no brighter than the palette's own colours (SW_DECAL_BRIGHTEST) and
// no darker than SW_DECAL_DARKEST; a light map brings no level of its own (its
// texels' levels darken the wall as drawn under it).
int64_t sw_decal_level(const ViewLight& light, const Texture* attached, const WorldObject* wall, int second_side,
                       const Region* near);
constexpr int64_t SW_DECAL_BRIGHTEST = 0, SW_DECAL_DARKEST = 15;
// The 22.10 light at a scale of a wall, thing or model whose level is
// `level`: darker with the distance, as bright as at the near scale.
int64_t sw_light_at_scale(const ViewLight& light, int64_t level, int64_t scale);
